/*
 * Launches a GTK test program on X11, with or without the accessibility bridge, and turns each
 * answer line into an optional string through the base class's command().
 */
#pragma once

#include "CommandProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <optional>

// The gtk_target process (tests/app) and its line protocol.
class GtkTarget : public CommandProcess
{
public:
    explicit GtkTarget(QString program) : m_program(std::move(program)) {}

    bool start(bool onBus, const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        // NO_AT_BRIDGE keeps GTK from loading its accessibility bridge.
        if (!onBus)
            env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        return CommandProcess::start(m_program, arguments, env);
    }

    // The JSON value after the answer's first word; none for null or no answer.
    std::optional<QString> ask(const QByteArray &line)
    {
        const QByteArray answer = command(line);
        // fromJson() needs an array or object outermost, hence the brackets: value "ab" becomes
        // ["ab"]. An empty answer gives [], whose at(0) is undefined, so the result is nullopt.
        const QJsonValue value = QJsonDocument::fromJson("[" + answer.mid(answer.indexOf(' ') + 1) + "]").array().at(0);
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    }

    QString value() { return ask("value").value_or(QStringLiteral("<no answer>")); }
    std::optional<QString> clipboard() { return ask("clipboard"); }

private:
    QString m_program;
};
