// Text injection against a real Qt application on a private X display, with
// the session's AT-SPI bus: the accessibility write, the paste fall-back,
// the password field and the clipboard restore, end to end.
#include "platform/Clipboard.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"
#include "TestEnvironment.h"
#include "app/TextInjector.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <QCoroTask>

namespace {

// The injection_target process and its line protocol.
class Target
{
public:
    bool start(const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(INJECTION_TARGET), arguments);
        return process.waitForStarted() && readLine(10000) == "ready";
    }

    ~Target()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished();
    }

    // Sends one command and waits for its answer while our event loop keeps
    // running (the target may ask us for the clipboard meanwhile).
    QByteArray command(const QByteArray &line)
    {
        process.write(line + '\n');
        return readLine(5000);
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

    QProcess process;

private:
    QByteArray readLine(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < timeoutMs && process.state() == QProcess::Running)
            QTest::qWait(5);
        return process.readLine().trimmed();
    }
};

} // namespace

class TestInjectionDesktop : public QObject
{
    Q_OBJECT
private:
    std::shared_ptr<FocusedTextField> m_focus;
    std::shared_ptr<Clipboard> m_clipboard;
    std::unique_ptr<TextInjector> m_injector;
    std::unique_ptr<Target> m_target;

    // Gives field the focus and waits until the accessibility bus reports it.
    bool focus(const QByteArray &field, bool expectElement = true) { return focusIn(*m_target, field, expectElement); }

    bool focusIn(Target &target, const QByteArray &field, bool expectElement = true)
    {
        if (target.command("focus " + field) != "ok")
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            FocusLookup lookup = m_focus->focusedElement();
            if (lookup.element && expectElement == !lookup.element->isPassword()) {
                if (lookup.element->value() == target.value(field) || !expectElement)
                    return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

    // The target copies text; we wait until our side of the clipboard sees it.
    bool targetCopies(const QString &text)
    {
        if (m_target->command("copytext " + text.toUtf8()) != "ok")
            return false;
        return QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == text; }, 5000);
    }

    TextInjector::Outcome inject(const QString &text)
    {
        return QCoro::waitFor(m_injector->injectText(text));
    }

private slots:
    void initTestCase()
    {
        m_focus = FocusedTextField::create();
        m_clipboard = Clipboard::create();
        m_injector = std::make_unique<TextInjector>(m_focus, m_clipboard, KeySynthesizer::create());
        m_target = std::make_unique<Target>();
        QVERIFY2(m_target->start(), "the injection target did not start");
    }

    void cleanupTestCase()
    {
        m_target.reset();
    }

    void textLandsThroughAccessibility_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("role");
        QTest::newRow("line edit") << QByteArray("line") << QStringLiteral("AXTextField");
        QTest::newRow("text area") << QByteArray("area") << QStringLiteral("AXTextArea");
    }

    void textLandsThroughAccessibility()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, role);
        QVERIFY(targetCopies(QStringLiteral("untouched")));
        QVERIFY(focus(field));
        QCOMPARE(m_focus->focusedElement().element->role().value_or(QString()), role);

        const QString text = QStringLiteral("明天上午十点 review the 计划");
        QCOMPARE(inject(text), TextInjector::Outcome::Inserted);
        QCOMPARE(m_target->value(field), text);
        QCOMPARE(m_target->clipboard().value(QStringLiteral("text")).toString(), QStringLiteral("untouched"));
    }

    void fieldThatIgnoresWritesGetsThePaste()
    {
        QVERIFY(targetCopies(QStringLiteral("what the user copied")));
        QVERIFY(focus("ignoring"));
        const QString text = QStringLiteral("粘贴进来的文字 pasted");
        QCOMPARE(inject(text), TextInjector::Outcome::Pasted);
        QVERIFY(m_injector->foundTextElement());
        QCOMPARE(m_target->value("ignoring"), text);
        QTRY_COMPARE(m_target->clipboard().value(QStringLiteral("text")).toString(),
                     QStringLiteral("what the user copied"));
    }

    void pasteShortcut_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<TextInjector::Outcome>("outcome");
        QTest::addColumn<QString>("keys");
        QTest::newRow("an application gets Ctrl+V")
            << QStringList() << TextInjector::Outcome::Pasted << QStringLiteral("Ctrl+V");
        // A line edit takes no Ctrl+Shift+V: the text stays on the clipboard, as it should.
        QTest::newRow("a terminal gets Ctrl+Shift+V")
            << QStringList {QStringLiteral("-name"), QStringLiteral("gnome-terminal-server")}
            << TextInjector::Outcome::LeftOnClipboard << QStringLiteral("Ctrl+Shift+V");
    }

    void pasteShortcut()
    {
        QFETCH(QStringList, arguments);
        QFETCH(TextInjector::Outcome, outcome);
        QFETCH(QString, keys);
        Target window;
        QVERIFY(window.start(arguments));
        QVERIFY(focusIn(window, "ignoring"));
        QCOMPARE(inject(QStringLiteral("快捷键 shortcut")), outcome);
        QCOMPARE(window.command("lastkey"), "lastkey " + keys.toUtf8());
        if (outcome == TextInjector::Outcome::LeftOnClipboard)
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("快捷键 shortcut"));
    }

    void imageOnTheClipboardComesBack()
    {
        QCOMPARE(m_target->command("copyimage"), QByteArray("ok"));
        QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
        QVERIFY(focus("ignoring"));
        QCOMPARE(inject(QStringLiteral(" 图片之后")), TextInjector::Outcome::Pasted);
        // The target learns of the new owner through an X event that may come
        // after our question: ask until it has.
        QTRY_COMPARE(m_target->clipboard().value(QStringLiteral("imageWidth")).toInt(), 16);
        QVERIFY(m_target->clipboard().value(QStringLiteral("imageRed")).toBool());
    }

    void passwordFieldGetsNothing()
    {
        QVERIFY(targetCopies(QStringLiteral("secret stays")));
        QVERIFY(focus("password", false));
        QCOMPARE(inject(QStringLiteral("不该出现")), TextInjector::Outcome::NoTarget);
        QVERIFY(!m_injector->gotFocusedElement());
        QCOMPARE(m_target->value("password"), QString());
        QCOMPARE(m_target->clipboard().value(QStringLiteral("text")).toString(), QStringLiteral("secret stays"));
    }
};

PARLINO_TEST_MAIN_IMPL(TestInjectionDesktop, QGuiApplication)
#include "tst_injection_desktop.moc"
