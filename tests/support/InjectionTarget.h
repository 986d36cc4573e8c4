#pragma once

#include "CommandProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

// How a target finds the accessibility bus.
enum class Bus {
    AlwaysOn, // joins the bus whatever the desktop says
    AsTold,   // joins it when the desktop says assistive tools run, as applications do
    Off,      // cannot reach it at all
};

// The injection_target process (tests/app) and its line protocol.
class InjectionTarget : public CommandProcess
{
public:
    explicit InjectionTarget(QString program) : m_program(std::move(program)) {}

    bool start(const QStringList &arguments = {}, Bus bus = Bus::AlwaysOn)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        if (bus == Bus::AlwaysOn)
            env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (bus == Bus::Off) {
            env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return CommandProcess::start(m_program, arguments, env);
    }

    QString value(const QByteArray &field)
    {
        const QByteArray answer = command("value " + field);
        return QJsonDocument::fromJson("[" + answer.mid(6) + "]").array().at(0).toString();
    }

    QJsonObject clipboard()
    {
        return QJsonDocument::fromJson(command("clipboard").mid(10)).object();
    }

private:
    QString m_program;
};
