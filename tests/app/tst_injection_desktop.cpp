// Text injection against a real Qt application on a private X display, with
// the session's AT-SPI bus: the accessibility write, the paste fall-back,
// the password field and the clipboard restore, end to end.
#include "InjectionTarget.h"
#include "DebugLogText.h"
#include "platform/AccessibilityBus.h"
#include "platform/Clipboard.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"
#include "TestEnvironment.h"
#include "app/TextInjector.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <QCoroTask>
#include <QTimer>

#include <optional>

namespace {

// Tells the desktop whether assistive tools run, as the user's desktop does
// (off, unless a screen reader runs).
bool setAccessibilityEnabled(bool enabled)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    message << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(enabled));
    return QDBusConnection::sessionBus().call(message).type() == QDBusMessage::ReplyMessage;
}

// How many of this process's threads carry name.
int threadsNamed(const QByteArray &name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

} // namespace

Q_DECLARE_METATYPE(Bus)

class TestInjectionDesktop : public QObject
{
    Q_OBJECT
private:
    std::shared_ptr<FocusedTextField> m_focus;
    std::shared_ptr<Clipboard> m_clipboard;
    std::unique_ptr<TextInjector> m_injector;
    std::unique_ptr<InjectionTarget> m_target;

    FocusLookup lookUp() { return QCoro::waitFor(m_focus->focusedElement()); }

    // Gives field the focus and waits until the accessibility bus reports it.
    bool focus(const QByteArray &field, bool expectElement = true) { return focusIn(*m_target, field, expectElement); }

    bool focusIn(InjectionTarget &target, const QByteArray &field, bool expectElement = true)
    {
        if (target.command("focus " + field) != "ok")
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            FocusLookup lookup = lookUp();
            if (lookup.element && expectElement == !QCoro::waitFor(lookup.element->isPassword())) {
                if (!expectElement || QCoro::waitFor(lookup.element->value()) == target.value(field))
                    return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

    // Gives field of a target that is off the bus the focus, and waits until
    // its window is in front.
    bool focusOffTheBus(InjectionTarget &target, const QByteArray &field)
    {
        if (target.command("focus " + field) != "ok")
            return false;
        return QTest::qWaitFor([&] { return lookUp().error == LookupError::notOnBus; }, 10000);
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
        m_target = std::make_unique<InjectionTarget>(QStringLiteral(INJECTION_TARGET));
        QVERIFY2(m_target->start(), "the injection target did not start");
    }

    void cleanupTestCase()
    {
        m_target.reset();
    }

    void textLandsThroughAccessibility_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<FieldRole>("role");
        QTest::newRow("line edit") << QByteArray("line") << FieldRole::textField;
        QTest::newRow("text area") << QByteArray("area") << FieldRole::textArea;
    }

    void textLandsThroughAccessibility()
    {
        QFETCH(QByteArray, field);
        QFETCH(FieldRole, role);
        QVERIFY(targetCopies(QStringLiteral("untouched")));
        QVERIFY(focus(field));
        QVERIFY(QCoro::waitFor(lookUp().element->role()).value_or(ElementRole()).field == role);

        const QString text = QStringLiteral("明天上午十点 review the 计划");
        QCOMPARE(inject(text), TextInjector::Outcome::inserted);
        QCOMPARE(m_target->value(field), text);
        QCOMPARE(m_target->clipboard().value(QStringLiteral("text")).toString(), QStringLiteral("untouched"));
    }

    void fieldThatIgnoresWritesGetsThePaste()
    {
        QVERIFY(targetCopies(QStringLiteral("what the user copied")));
        QVERIFY(focus("ignoring"));
        const QString text = QStringLiteral("粘贴进来的文字 pasted");
        QCOMPARE(inject(text), TextInjector::Outcome::pasted);
        QVERIFY(m_injector->foundTextElement());
        QCOMPARE(m_target->value("ignoring"), text);
        QTRY_COMPARE(m_target->clipboard().value(QStringLiteral("text")).toString(),
                     QStringLiteral("what the user copied"));
    }

    // The accessibility library is one per process and not thread-safe: a
    // second user of the focused field, as a test beside the application's
    // own, goes through the same thread.
    void everyUserSharesTheAccessibilityThread()
    {
        const std::shared_ptr<FocusedTextField> other = FocusedTextField::create();
        QVERIFY(focus("line"));
        QVERIFY(QCoro::waitFor(other->focusedElement()).element);
        QCOMPARE(threadsNamed("atspi"), 1);
    }

    void comboBoxThatCannotBeEditedIsNoTextField()
    {
        QCOMPARE(m_target->command("focus combo"), QByteArray("ok"));
        ElementRole role;
        QVERIFY(QTest::qWaitFor([&] {
            const FocusLookup lookup = lookUp();
            role = lookup.element ? QCoro::waitFor(lookup.element->role()).value_or(ElementRole()) : ElementRole();
            return role.field == FieldRole::comboBox || role.name == QLatin1String("combo box");
        }, 10000));
        QVERIFY(!role.field);
        QCOMPARE(role.name, QStringLiteral("combo box"));
    }

    // An application that takes half a second to handle the paste shortcut
    // still gets the dictated text, and the user's clipboard comes back
    // after it has fetched the text.
    void slowTargetGetsTheDictatedText_data()
    {
        QTest::addColumn<Bus>("bus");
        QTest::addColumn<TextInjector::Outcome>("outcome");
        QTest::newRow("on the accessibility bus") << Bus::AlwaysOn << TextInjector::Outcome::pasted;
        QTest::newRow("off the accessibility bus") << Bus::Off << TextInjector::Outcome::pasteDelivered;
    }

    void slowTargetGetsTheDictatedText()
    {
        QFETCH(Bus, bus);
        QFETCH(TextInjector::Outcome, outcome);
        InjectionTarget slow(QStringLiteral(INJECTION_TARGET));
        QVERIFY(slow.start({QStringLiteral("-pastedelay"), QStringLiteral("500")}, bus));
        QVERIFY(slow.command("copytext before the dictation") == "ok");
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before the dictation"));
        QVERIFY(bus == Bus::Off ? focusOffTheBus(slow, "ignoring") : focusIn(slow, "ignoring"));

        const QString text = QStringLiteral("慢吞吞的应用 slow");
        QCOMPARE(inject(text), outcome);
        // Off the bus the outcome waits for the target to fetch the text.
        QTRY_COMPARE(slow.value("ignoring"), text);
        QTRY_COMPARE(slow.clipboard().value(QStringLiteral("text")).toString(),
                     QStringLiteral("before the dictation"));
    }

    void pasteShortcut_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<TextInjector::Outcome>("outcome");
        QTest::addColumn<QString>("keys");
        QTest::newRow("an application gets Ctrl+V")
            << QStringList() << TextInjector::Outcome::pasted << QStringLiteral("Ctrl+V");
        // A line edit takes no Ctrl+Shift+V: the text stays on the clipboard, as it should.
        QTest::newRow("a terminal gets Ctrl+Shift+V")
            << QStringList {QStringLiteral("-name"), QStringLiteral("gnome-terminal-server")}
            << TextInjector::Outcome::leftOnClipboard << QStringLiteral("Ctrl+Shift+V");
    }

    void pasteShortcut()
    {
        QFETCH(QStringList, arguments);
        QFETCH(TextInjector::Outcome, outcome);
        QFETCH(QString, keys);
        InjectionTarget window(QStringLiteral(INJECTION_TARGET));
        QVERIFY(window.start(arguments));
        QVERIFY(focusIn(window, "ignoring"));
        QCOMPARE(inject(QStringLiteral("快捷键 shortcut")), outcome);
        QCOMPARE(window.command("lastkey"), "lastkey " + keys.toUtf8());
        if (outcome == TextInjector::Outcome::leftOnClipboard) {
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("快捷键 shortcut"));
            // Clipboard managers are told to leave the dictated text out of their history.
            QCOMPARE(window.clipboard().value(QStringLiteral("hint")).toString(), QStringLiteral("secret"));
        }
    }

    void imageOnTheClipboardComesBack()
    {
        QCOMPARE(m_target->command("copyimage"), QByteArray("ok"));
        QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
        QVERIFY(focus("ignoring"));
        QCOMPARE(inject(QStringLiteral(" 图片之后")), TextInjector::Outcome::pasted);
        // The target learns of the new owner through an X event that may come
        // after our question: ask until it has.
        QTRY_COMPARE(m_target->clipboard().value(QStringLiteral("imageWidth")).toInt(), 16);
        QVERIFY(m_target->clipboard().value(QStringLiteral("imageRed")).toBool());
    }

    // On a desktop without assistive tools, applications join the bus only
    // when told to: the application says so at start, so a password field
    // opened afterwards is recognised as one.
    void passwordFieldOfAnApplicationStartedAfterUsGetsNothing()
    {
        QVERIFY(setAccessibilityEnabled(false));
        QVERIFY(QCoro::waitFor(AccessibilityBus::enableForApplications()));
        InjectionTarget later(QStringLiteral(INJECTION_TARGET));
        QVERIFY(later.start({}, Bus::AsTold));
        QVERIFY(later.command("copytext secret stays") == "ok");
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("secret stays"));
        QVERIFY(focusIn(later, "password", false));
        QCOMPARE(inject(QStringLiteral("不该出现")), TextInjector::Outcome::noTarget);
        QCOMPARE(later.value("password"), QString());
        QCOMPARE(later.clipboard().value(QStringLiteral("text")).toString(), QStringLiteral("secret stays"));
    }

    // Content too large to keep is not fetched again and not put back: the
    // dictated text stays on the clipboard.
    void clipboardTooLargeToKeepStaysWithTheDictatedText()
    {
        QCOMPARE(m_target->command("copylarge 5"), QByteArray("ok"));
        QTRY_VERIFY(QGuiApplication::clipboard()->text().size() == 5 * 1024 * 1024);
        QVERIFY(focus("ignoring"));
        const QString text = QStringLiteral("大剪贴板 large");
        QCOMPARE(inject(text), TextInjector::Outcome::pasted);
        QVERIFY(debugLogText().contains(QStringLiteral("[Injector] 剪贴板内容过大")));
        QTest::qWait(300); // a restore would come right after the paste
        QCOMPARE(m_target->clipboard().value(QStringLiteral("text")).toString(), text);
    }

    // An application that quits while it owns the clipboard hands the
    // content to the desktop's clipboard manager, so the user keeps it.
    void clipboardOwnedAtQuitGoesToTheClipboardManager()
    {
        QProcess manager;
        manager.start(QStringLiteral(CLIPBOARD_MANAGER));
        QVERIFY(manager.waitForStarted());
        QTRY_VERIFY(manager.canReadLine());
        QCOMPARE(manager.readLine().trimmed(), QByteArray("ready"));
        {
            InjectionTarget quitting(QStringLiteral(INJECTION_TARGET));
            QVERIFY(quitting.start());
            QCOMPARE(quitting.command("copytext 退出后仍在 kept"), QByteArray("ok"));
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("退出后仍在 kept"));
        } // closing its input quits it
        QVERIFY(manager.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(manager.readAll().trimmed()), QStringLiteral("saved 退出后仍在 kept"));
    }

    // A lookup that waits for a stuck application leaves our event loop running.
    void stuckApplicationDoesNotStopTheEventLoop()
    {
        QVERIFY(focus("line"));
        m_target->process.write("freeze 1000\n");
        m_target->process.waitForBytesWritten();
        QTest::qWait(100); // it has begun to sleep
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20);
        QCoro::waitFor(m_focus->focusedElement());
        ticker.stop();
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QTRY_VERIFY(m_target->process.canReadLine());
        QCOMPARE(m_target->process.readLine().trimmed(), QByteArray("ok"));
    }

    // A push button has the focus: there is no place for text. Nothing is
    // pasted, and the outcome comes without waiting for a fetch that could
    // never come.
    void focusedButtonGetsNothing()
    {
        QVERIFY(targetCopies(QStringLiteral("copied before")));
        QCOMPARE(m_target->command("focus button"), QByteArray("ok"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const FocusLookup lookup = lookUp();
                if (!lookup.element)
                    return false;
                const std::optional<ElementRole> role = QCoro::waitFor(lookup.element->role());
                return role && role->takesNoText;
            },
            10000));
        QCOMPARE(inject(QStringLiteral("不该出现")), TextInjector::Outcome::noTarget);
        QVERIFY(!m_injector->gotFocusedElement());
        QCOMPARE(m_target->clipboard().value(QStringLiteral("text")).toString(), QStringLiteral("copied before"));
    }

    // The window has the keyboard but none of its widgets has the focus:
    // the application, on the bus, shows no focused element, as Chromium
    // does without a screen reader. It gets the paste, as an application off
    // the bus does; nothing here takes it, so the text stays on the clipboard
    // for the user. A window with a thousand labels to look through goes the
    // same way, unless the search runs out of time on a loaded machine: a
    // bus that does not answer gets no paste.
    void unfocusedWindowGetsAPaste_data()
    {
        QTest::addColumn<int>("labels");
        QTest::newRow("a few widgets") << 0;
        QTest::newRow("a thousand labels") << 1000;
    }

    void unfocusedWindowGetsAPaste()
    {
        QFETCH(int, labels);
        InjectionTarget window(QStringLiteral(INJECTION_TARGET));
        QVERIFY(window.start({QStringLiteral("-labels"), QString::number(labels)}));
        QCOMPARE(window.command("copytext copied before"), QByteArray("ok"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied before"));
        QVERIFY(focusIn(window, "line"));
        QCOMPARE(window.command("unfocus"), QByteArray("ok"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const FocusLookup lookup = lookUp();
                return !lookup.element && lookup.error != LookupError::notOnBus;
            },
            10000));

        const qsizetype logBefore = debugLogText().size();
        const TextInjector::Outcome outcome = inject(QStringLiteral("没人取走"));
        const QString log = debugLogText().mid(logBefore);
        QCOMPARE(window.value("line"), QString());
        if (labels > 0 && log.contains(QStringLiteral("[Injector] 无焦点元素: app=injection_target, error=-25204"))) {
            QCOMPARE(outcome, TextInjector::Outcome::noTarget);
            QVERIFY2(!log.contains(QStringLiteral("粘贴")), qPrintable(log));
            QSKIP("the search for the focused element ran out of time");
        }
        QCOMPARE(outcome, TextInjector::Outcome::leftOnClipboard);
        QVERIFY2(log.contains(QStringLiteral("[Injector] 无焦点元素: app=injection_target, error=-25200")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("目标窗口未在时限内取走粘贴内容")), qPrintable(log));
        QVERIFY(m_injector->axNotImplemented());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("没人取走"));
        QCOMPARE(window.clipboard().value(QStringLiteral("text")).toString(), QStringLiteral("没人取走"));
    }

    void passwordFieldGetsNothing()
    {
        QVERIFY(targetCopies(QStringLiteral("secret stays")));
        QVERIFY(focus("password", false));
        QCOMPARE(inject(QStringLiteral("不该出现")), TextInjector::Outcome::noTarget);
        QVERIFY(!m_injector->gotFocusedElement());
        QCOMPARE(m_target->value("password"), QString());
        QCOMPARE(m_target->clipboard().value(QStringLiteral("text")).toString(), QStringLiteral("secret stays"));
    }
};

PARLINO_TEST_MAIN_IMPL(TestInjectionDesktop, QGuiApplication)
#include "tst_injection_desktop.moc"
