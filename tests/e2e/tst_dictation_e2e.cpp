// Dictations through the whole application: a right-Super tap under a
// private X server, speech from the virtual microphone of the test session's
// sound server, the local recognition service, and the text in the front
// window of another process: an AT-SPI text field, a push button (no field:
// the text stays on the clipboard), and xterm (off the accessibility bus,
// pasting the primary selection). The service's deterministic recognizer
// names the audio it received, so the target must hold exactly what was
// recorded.
#include "AwaitTask.h"
#include "CatTerminal.h"
#include "DebugLogText.h"
#include "InjectionTarget.h"
#include "MicrophoneFeeder.h"
#include "../app/PillSettle.h"
#include "RecognizedPcm.h"
#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "app/AppDelegate.h"
#include "platform/AccessibilityBus.h"
#include "platform/FocusedTextField.h"
#include "shared/PhoneMask.h"
#include "shared/SettingsKeys.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// Last: Xlib defines macros (Status, Bool) that clash with names above;
// DictationInput's X input takes them away again.
#include <X11/Xutil.h>
#include "DictationInput.h"

namespace {

// The top-level window of the given WM_CLASS instance, once it is mapped; 0 until then.
Window mappedWindowOfClass(Display *display, const QByteArray &instance)
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XClassHint hint {};
        if (!XGetClassHint(display, children[i], &hint))
            continue;
        XWindowAttributes attributes {};
        if (instance == hint.res_name && XGetWindowAttributes(display, children[i], &attributes)
            && attributes.map_state == IsViewable)
            found = children[i];
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

class TestDictationEndToEnd : public QObject
{
    Q_OBJECT

    DictationInput m_input;

    // The pill and the desktop around it, once its change of look has played.
    static void savePill(OverlayWindowController &overlay, const QString &name)
    {
        const QString dir = QStringLiteral(PARLINO_ARTIFACT_DIR);
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(settlePill(overlay));
        const QRect pill = overlay.pillRect().translated(overlay.frame().topLeft()).adjusted(-60, -40, 60, 40);
        const QImage image =
            QGuiApplication::primaryScreen()->grabWindow(0, pill.x(), pill.y(), pill.width(), pill.height()).toImage();
        QVERIFY(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // Signs in as a user does: a code by SMS (the service's console), the
    // token in the keyring; then the hot keys and Escape.
    void signInAndStart(AppDelegate &app, ServiceProcess &service)
    {
        app.settings().setValue(SettingsKeys::proxyServerBase, service.httpBase());
        const QString phone = QStringLiteral("13700009001");
        QVERIFY(awaitTask(app.authManager().sendCode(phone)));
        const QString code = service.waitForLine(QStringLiteral("parlino-service SMS code for ") + maskedPhone(phone)
                                                 + QStringLiteral(": "));
        QVERIFY(awaitTask(app.authManager().login(phone, code)));
        QVERIFY(app.authManager().isLoggedIn());
        app.startRecordingPipeline([] {}); // signed in: no dictation asks for the login window
        app.setupEscHandling();
        QVERIFY(app.dictationHotKey().isListening());
    }

    // Taps the dictation key, speaks the sentence, taps again; text gets
    // what the service makes of the recording.
    void dictate(AppDelegate &app, QString &text)
    {
        MicrophoneFeeder microphone(qgetenv("PARLINO_VIRTUAL_MIC_FIFO"));
        QVERIFY(microphone.isOpen());
        m_input.tapDictationKey();
        const bool started = QTest::qWaitFor([&] { return app.audioRecorder().isRecording(); }, 15000);
        if (!started) {
            for (const QString &line : debugLogText().split(QLatin1Char('\n')).mid(0, 80))
                qWarning().noquote() << line;
        }
        QVERIFY(started);
        microphone.play(m_input.speech());
        QTRY_VERIFY_WITH_TIMEOUT(microphone.isIdle(), 15000);
        QTest::qWait(300); // the tail of the speech through the sound server
        m_input.tapDictationKey();
        QTRY_VERIFY_WITH_TIMEOUT(!app.dictation().isRecording(), 15000);

        // In the recordings once its record is on disk.
        QCOMPARE(app.historyStore().saveNow(), QString());
        const std::optional<QString> recording = app.dictation().lastRecordingAudioPath();
        QVERIFY(recording);
        const QByteArray pcm = wavData(*recording);
        QVERIFY(pcm.size() > 32000); // over a second of speech at 16 kHz
        text = recognizedPcmText(pcm);
    }

    // The injection target on the accessibility bus, its focus on one of its
    // controls ("focus line", "focus button"), once the bus reports it.
    static void focusTarget(InjectionTarget &target, const QByteArray &focusCommand)
    {
        QVERIFY(QCoro::waitFor(AccessibilityBus::enableForApplications()));
        QVERIFY(target.start());
        QCOMPARE(target.command(focusCommand), QByteArray("ok"));
        const std::shared_ptr<FocusedTextField> focus = FocusedTextField::create();
        QVERIFY(QTest::qWaitFor([&] { return QCoro::waitFor(focus->focusedElement()).element != nullptr; }, 10000));
    }

    // Signs in, then a dictation; text gets what the service makes of it.
    void signInAndDictate(AppDelegate &app, ServiceProcess &service, QString &text)
    {
        signInAndStart(app, service);
        if (!QTest::currentTestFailed())
            dictate(app, text);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PARLINO_VIRTUAL_MIC_FIFO") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        const QString error = m_input.prepare();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void aTapRecordsSpeechAndTheFieldGetsItsText()
    {
        ServiceProcess service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        InjectionTarget target(QStringLiteral(INJECTION_TARGET));
        focusTarget(target, "focus line");
        if (QTest::currentTestFailed())
            return;

        AppDelegate app(AppDelegate::systemPlatform());
        QString text;
        signInAndDictate(app, service, text);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(target.value("line"), text, 30000);
        QCOMPARE(app.historyStore().records().first().text, text);
    }

    // A push button has the focus: no field to put the text in, and nothing
    // is pasted. The text goes on the clipboard, and the pill says so.
    void aFocusedButtonLeavesTheTextOnTheClipboard()
    {
        ServiceProcess service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        InjectionTarget target(QStringLiteral(INJECTION_TARGET));
        focusTarget(target, "focus button");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(target.command("copytext what the user copied"), QByteArray("ok"));

        AppDelegate app(AppDelegate::systemPlatform());
        QString text;
        signInAndDictate(app, service, text);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(app.overlayWindow().viewModel()->state(), OverlayState::noTarget(text), 30000);
        savePill(app.overlayWindow(), QStringLiteral("button-no-target"));
        QCOMPARE(target.clipboard().value(QStringLiteral("text")).toString(), text);
        QTest::qWait(2500); // longer than a paste's wait for a fetch: nothing puts the old clipboard back
        QCOMPARE(target.clipboard().value(QStringLiteral("text")).toString(), text);
        QCOMPARE(app.historyStore().records().first().text, text);
    }

    // xterm is not on the accessibility bus and pastes the primary selection
    // with Shift+Insert; Ctrl+Shift+V would type a ^V (0x16) into it.
    void xtermGetsThePastedText()
    {
        ServiceProcess service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        CatTerminal xterm({QStringLiteral("-geometry"), QStringLiteral("80x10+40+40")});
        QVERIFY2(xterm.process.waitForStarted(), "xterm (Debian package xterm) is not installed");
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const auto closeDisplay = qScopeGuard([&] { XCloseDisplay(display); });
        Window window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = mappedWindowOfClass(display, "xterm")) != 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(xterm.ready(), 15000);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);

        AppDelegate app(AppDelegate::systemPlatform());
        QString text;
        signInAndDictate(app, service, text);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(xterm.received(), text, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(app.overlayWindow().viewModel()->state(), OverlayState::success(text), 10000);
    }
};

PARLINO_TEST_MAIN_IMPL(TestDictationEndToEnd, QGuiApplication)
#include "tst_dictation_e2e.moc"
