// A window with the text fields dictation meets: a line edit, a text area, a
// password field, a combo box that cannot be edited and a field that ignores
// programmatic writes (it changes only through the keyboard, paste shortcut
// included), plus a few labels of known text. "-pastedelay <ms>" makes that
// field handle the paste shortcut so much later, as a slow application does;
// "-labels <n>" adds so many small labels, a window with much to look
// through. Driven over standard input, one command per line; every command
// is answered with one line on standard output:
//   focus <field>        give <field> the keyboard focus          -> ok
//   value <field>        its text                                  -> value <JSON string>
//   copytext <text>      put text on the clipboard                 -> ok
//   copyimage            put a 16×16 red image on the clipboard    -> ok
//   copylarge <MB>       put that many megabytes of text there     -> ok
//   clipboard            what the clipboard holds                  -> clipboard <JSON object>
//                        (text, imageWidth, imageRed, hint: the clipboard managers' hint)
//   lastkey              the last shortcut the ignoring field got  -> lastkey <keys, e.g. Ctrl+V>
//   unfocus              the window keeps the keyboard but no widget has the focus -> ok
//   freeze <ms>          stop answering anyone (the accessibility bus too) for so long -> ok
//   clear <field>        empty a text field, the ignoring one too  -> ok
//   changed <field>      when its text last changed, in nanoseconds of the monotonic clock
//                        (std::chrono::steady_clock, the same in every process) -> changed <ns>
// Fields: line, area, password, combo, ignoring, and button (a push button: no text field at all).
// "ready" is written once the window is shown.
#include "StdinCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QGridLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

// Accepts text only from the keyboard: programmatic changes, such as an
// accessibility write, are undone at once.
class IgnoringLineEdit : public QLineEdit
{
public:
    IgnoringLineEdit()
    {
        connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (m_typing || text == m_accepted)
                return;
            const QSignalBlocker blocker(this);
            setText(m_accepted);
        });
    }

    QString lastKey; // the last key with its modifiers, e.g. "Ctrl+V"
    int pasteDelayMs = 0;

    void clearAccepted()
    {
        m_typing = true;
        clear();
        m_typing = false;
        m_accepted.clear();
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift)
            lastKey = QKeySequence(event->keyCombination()).toString();
        if (event->matches(QKeySequence::Paste) && pasteDelayMs > 0) {
            // A slow application gets round to the paste later.
            QTimer::singleShot(pasteDelayMs, this, [this] {
                m_typing = true;
                paste();
                m_typing = false;
                m_accepted = text();
            });
            return;
        }
        m_typing = true;
        QLineEdit::keyPressEvent(event);
        m_typing = false;
        m_accepted = text();
    }

private:
    bool m_typing = false;
    QString m_accepted;
};

void reply(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray jsonString(const QString &text)
{
    QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const qsizetype delayAt = arguments.indexOf(QStringLiteral("-pastedelay"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Injection target"));
    auto *layout = new QVBoxLayout(&window);
    QFont big(QStringLiteral("Noto Sans CJK SC"));
    big.setPixelSize(22);
    for (const char *text : {"屏幕文字识别测试", "Dictation lands in this window", "会议改到下午三点半"}) {
        auto *label = new QLabel(QString::fromUtf8(text));
        label->setFont(big);
        layout->addWidget(label);
    }
    auto *form = new QFormLayout;
    auto *line = new QLineEdit;
    auto *area = new QPlainTextEdit;
    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("一"), QStringLiteral("two")});
    auto *ignoring = new IgnoringLineEdit;
    if (delayAt >= 0 && delayAt + 1 < arguments.size())
        ignoring->pasteDelayMs = arguments.at(delayAt + 1).toInt();
    line->setAccessibleName(QStringLiteral("line"));
    area->setAccessibleName(QStringLiteral("area"));
    password->setAccessibleName(QStringLiteral("password"));
    combo->setAccessibleName(QStringLiteral("combo"));
    ignoring->setAccessibleName(QStringLiteral("ignoring"));
    form->addRow(QStringLiteral("Line"), line);
    form->addRow(QStringLiteral("Area"), area);
    form->addRow(QStringLiteral("Password"), password);
    form->addRow(QStringLiteral("Combo"), combo);
    form->addRow(QStringLiteral("Ignoring"), ignoring);
    auto *button = new QPushButton(QStringLiteral("OK"));
    button->setAccessibleName(QStringLiteral("button"));
    form->addRow(QStringLiteral("Button"), button);
    layout->addLayout(form);
    const qsizetype labelsAt = arguments.indexOf(QStringLiteral("-labels"));
    if (labelsAt >= 0 && labelsAt + 1 < arguments.size()) {
        auto *grid = new QGridLayout;
        const int count = arguments.at(labelsAt + 1).toInt();
        for (int i = 0; i < count; ++i)
            grid->addWidget(new QLabel(QString::number(i)), i / 50, i % 50);
        layout->addLayout(grid);
    }
    window.resize(700, 520);
    window.move(40, 40);
    window.show();
    window.activateWindow();

    const QHash<QByteArray, QWidget *> fields {
        {"line", line}, {"area", area}, {"password", password}, {"combo", combo}, {"ignoring", ignoring},
        {"button", button}};
    // When each text field last changed; a write the ignoring field undoes
    // counts too, so read it only for a field that keeps what it is given.
    QHash<QByteArray, qint64> changedAt;
    auto stamp = [&changedAt](const QByteArray &field) {
        return [&changedAt, field] {
            changedAt[field] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
        };
    };
    QObject::connect(line, &QLineEdit::textChanged, &window, stamp("line"));
    QObject::connect(area, &QPlainTextEdit::textChanged, &window, stamp("area"));
    QObject::connect(ignoring, &QLineEdit::textChanged, &window, stamp("ignoring"));
    auto textOf = [&](QWidget *w) {
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            return edit->text();
        if (auto *box = qobject_cast<QComboBox *>(w))
            return box->currentText();
        if (auto *push = qobject_cast<QPushButton *>(w))
            return push->text();
        return static_cast<QPlainTextEdit *>(w)->toPlainText();
    };

    const StdinCommands input([&](const QByteArray &command) {
        const qsizetype space = command.indexOf(' ');
        const QByteArray verb = space < 0 ? command : command.left(space);
        const QByteArray argument = space < 0 ? QByteArray() : command.mid(space + 1);
        if (verb == "focus" && fields.contains(argument)) {
            window.activateWindow();
            fields[argument]->setFocus(Qt::OtherFocusReason);
            reply("ok");
        } else if (verb == "unfocus") {
            window.activateWindow();
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus();
            reply("ok");
        } else if (verb == "value" && fields.contains(argument)) {
            reply("value " + jsonString(textOf(fields[argument])));
        } else if (verb == "copytext") {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(argument));
            reply("ok");
        } else if (verb == "copyimage") {
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(Qt::red);
            QGuiApplication::clipboard()->setImage(image);
            reply("ok");
        } else if (verb == "copylarge") {
            QGuiApplication::clipboard()->setText(QString(argument.toInt() * 1024 * 1024, QLatin1Char('x')));
            reply("ok");
        } else if (verb == "clipboard") {
            const QMimeData *data = QGuiApplication::clipboard()->mimeData();
            const QImage image = data && data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
            QJsonObject state {
                {QStringLiteral("text"), data && data->hasText() ? data->text() : QString()},
                {QStringLiteral("imageWidth"), image.width()},
                {QStringLiteral("imageRed"), !image.isNull() && image.pixelColor(3, 3) == QColor(Qt::red)},
                {QStringLiteral("hint"),
                 data ? QString::fromLatin1(data->data(QStringLiteral("x-kde-passwordManagerHint"))) : QString()},
            };
            reply("clipboard " + QJsonDocument(state).toJson(QJsonDocument::Compact));
        } else if (verb == "freeze") {
            QThread::msleep(ulong(argument.toInt()));
            reply("ok");
        } else if (verb == "clear" && fields.contains(argument)) {
            if (argument == "ignoring")
                ignoring->clearAccepted();
            else if (auto *edit = qobject_cast<QLineEdit *>(fields[argument]))
                edit->clear();
            else if (auto *text = qobject_cast<QPlainTextEdit *>(fields[argument]))
                text->clear();
            reply("ok");
        } else if (verb == "changed" && changedAt.contains(argument)) {
            reply("changed " + QByteArray::number(changedAt.value(argument)));
        } else if (verb == "lastkey") {
            reply("lastkey " + ignoring->lastKey.toUtf8());
        } else {
            reply("unknown");
        }
    });
    QTimer::singleShot(0, &app, [] { reply("ready"); });
    return app.exec();
}
