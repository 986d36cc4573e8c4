// A small chat application for the Ask AI desktop test. Its question field
// takes the keyboard only, as in an application that is not on the
// accessibility bus: Ctrl+N starts a new conversation, Ctrl+V pastes the
// clipboard's text, Return sends the question into the transcript. A second
// window ("other") has a field of the same kind.
//
// Every event is appended as one line to the file named by --events:
//   ready <pid>                   the chat window is shown
//   <window> new                  Ctrl+N (window: chat or other)
//   <window> pasted <json text>   Ctrl+V
//   <window> sent <json text>     Return, with the field's text
//   <window> key <keys>           any other key, e.g. "Ctrl+Shift+V" or "A"
//   clipboard <json object>       answer to the command "clipboard"
//   page <url>                    a page it was started with (as a browser is)
// With --commands it reads commands from standard input, one a line:
//   copy <text>    puts text, with a note in a format of its own, on the clipboard
//   clipboard      reports the clipboard's text and note
// --steal-after new|paste: right after that key the other window comes up
// and takes the keyboard, as if the user had switched windows.
// --class <name>: the window class (default ParlinoAskAIChat).
#include "StdinCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>

namespace {

const QString noteFormat = QStringLiteral("application/x-parlino-note");

QByteArray jsonString(const QString &text)
{
    QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

class EventLog
{
public:
    explicit EventLog(const QString &path) : m_file(path) { m_file.open(QIODevice::Append); }

    void write(const QByteArray &line)
    {
        m_file.write(line + '\n');
        m_file.flush();
    }

private:
    QFile m_file;
};

// A one-line field that only the keyboard edits.
class QuestionField : public QWidget
{
public:
    QuestionField(QByteArray name, EventLog &log) : m_name(std::move(name)), m_log(log)
    {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(560, 44);
    }

    std::function<void(const QString &)> onSent;
    std::function<void()> onNew;
    std::function<void(const QByteArray &)> afterKey; // "new", "paste"

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const QKeyCombination keys = event->keyCombination();
        if (keys == QKeyCombination(Qt::ControlModifier, Qt::Key_N)) {
            m_text.clear();
            m_log.write(m_name + " new");
            if (onNew)
                onNew();
            after("new");
        } else if (keys == QKeyCombination(Qt::ControlModifier, Qt::Key_V)) {
            const QString pasted = QGuiApplication::clipboard()->text();
            m_text += pasted;
            m_log.write(m_name + " pasted " + jsonString(pasted));
            after("paste");
        } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_log.write(m_name + " sent " + jsonString(m_text));
            if (onSent)
                onSent(m_text);
            m_text.clear();
        } else if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift) {
            m_log.write(m_name + " key " + QKeySequence(keys).toString().toUtf8());
            m_text += event->text();
        }
        update();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), hasFocus() ? QColor(255, 255, 240) : QColor(235, 235, 235));
        painter.setPen(QColor(120, 120, 120));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         m_text.isEmpty() ? QStringLiteral("输入问题…") : m_text);
    }

    void focusInEvent(QFocusEvent *) override { update(); }
    void focusOutEvent(QFocusEvent *) override { update(); }

private:
    void after(const QByteArray &key)
    {
        if (afterKey)
            afterKey(key);
    }

    QByteArray m_name;
    EventLog &m_log;
    QString m_text;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 13));

    QCommandLineParser parser;
    const QCommandLineOption eventsOption(QStringLiteral("events"), QStringLiteral("event file"), QStringLiteral("path"));
    const QCommandLineOption commandsOption(QStringLiteral("commands"), QStringLiteral("read standard input"));
    const QCommandLineOption stealOption(QStringLiteral("steal-after"), QStringLiteral("new or paste"),
                                         QStringLiteral("key"));
    const QCommandLineOption classOption(QStringLiteral("class"), QStringLiteral("window class"), QStringLiteral("name"),
                                         QStringLiteral("ParlinoAskAIChat"));
    parser.addOptions({eventsOption, commandsOption, stealOption, classOption});
    parser.process(app);
    // The window class by which the desktop entry finds this application.
    QApplication::setApplicationName(parser.value(classOption));
    EventLog log(parser.value(eventsOption));

    const QByteArray stealAfter = parser.value(stealOption).toUtf8();

    QWidget chat;
    chat.setWindowTitle(QStringLiteral("Ask AI chat"));
    auto *layout = new QVBoxLayout(&chat);
    auto *transcript = new QLabel(QStringLiteral("（新对话）"));
    transcript->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    transcript->setMinimumHeight(160);
    auto *field = new QuestionField("chat", log);
    layout->addWidget(transcript);
    layout->addWidget(field);
    chat.resize(620, 260);
    chat.move(60, 60);

    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    auto *otherLayout = new QVBoxLayout(&other);
    auto *otherField = new QuestionField("other", log);
    otherLayout->addWidget(new QLabel(QStringLiteral("另一个窗口 / another window")));
    otherLayout->addWidget(otherField);
    other.resize(620, 140);
    other.move(300, 420);

    field->onNew = [transcript] { transcript->setText(QStringLiteral("（新对话）")); };
    field->onSent = [transcript](const QString &text) {
        transcript->setText(transcript->text() + QStringLiteral("\n我: ") + text);
    };
    field->afterKey = [&](const QByteArray &key) {
        if (key != stealAfter)
            return;
        other.show();
        other.raise();
        other.activateWindow();
        otherField->setFocus();
    };

    chat.show();
    chat.activateWindow();
    field->setFocus();

    std::optional<StdinCommands> commands;
    if (parser.isSet(commandsOption))
        commands.emplace([&](const QByteArray &command) {
            if (command.startsWith("copy ")) {
                auto *data = new QMimeData;
                data->setText(QString::fromUtf8(command.mid(5)));
                data->setData(noteFormat, "keep me");
                QGuiApplication::clipboard()->setMimeData(data);
            } else if (command == "clipboard") {
                const QMimeData *data = QGuiApplication::clipboard()->mimeData();
                const QJsonObject state {
                    {QStringLiteral("text"), data ? data->text() : QString()},
                    {QStringLiteral("note"), data ? QString::fromUtf8(data->data(noteFormat)) : QString()},
                };
                log.write("clipboard " + QJsonDocument(state).toJson(QJsonDocument::Compact));
            }
        });
    QTimer::singleShot(0, &app, [&] {
        log.write("ready " + QByteArray::number(QCoreApplication::applicationPid()));
        for (const QString &page : parser.positionalArguments())
            log.write("page " + page.toUtf8());
    });
    return app.exec();
}
