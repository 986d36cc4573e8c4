// One dictation through the whole application: a right-Super tap under a
// private X server, speech from the virtual microphone of the test session's
// sound server, the local recognition service, and the text in an AT-SPI
// text field of another process. The service's deterministic recognizer
// names the audio it received, so the field must hold exactly what was
// recorded.
#include "AwaitTask.h"
#include "DebugLogText.h"
#include "InjectionTarget.h"
#include "MicrophoneFeeder.h"
#include "RecognizedPcm.h"
#include "ServiceProcess.h"
#include "SpokenAudio.h"
#include "TestEnvironment.h"
#include "app/AppDelegate.h"
#include "platform/AccessibilityBus.h"
#include "platform/FocusedTextField.h"
#include "shared/PhoneMask.h"
#include "shared/SettingsKeys.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The PCM of a WAV file as the recorder writes it (canonical 44-byte header).
QByteArray wavData(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().mid(44) : QByteArray();
}

} // namespace

class TestDictationEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_fixtures;
    QByteArray m_speech; // 48 kHz 16-bit mono
    Display *m_display = nullptr;

    void tap(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XFlush(m_display);
        QTest::qWait(40);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PARLINO_VIRTUAL_MIC_FIFO") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        QString error;
        m_speech = spokenAudio(QStringLiteral("cmn"), QStringLiteral("下午三点开会。"), m_fixtures.path(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_speech.size() > 96000); // over a second of speech
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
    }

    void cleanupTestCase()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    void aTapRecordsSpeechAndTheFieldGetsItsText()
    {
        ServiceProcess service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        QVERIFY(QCoro::waitFor(AccessibilityBus::enableForApplications()));

        InjectionTarget target(QStringLiteral(INJECTION_TARGET));
        QVERIFY(target.start());
        QCOMPARE(target.command("focus line"), QByteArray("ok"));
        const std::shared_ptr<FocusedTextField> focus = FocusedTextField::create();
        QVERIFY(QTest::qWaitFor([&] { return QCoro::waitFor(focus->focusedElement()).element != nullptr; }, 10000));

        AppDelegate app;
        app.settings().setValue(SettingsKeys::proxyServerBase, service.httpBase());
        // Signed in as a user does: a code by SMS (the service's console), the token in the keyring.
        const QString phone = QStringLiteral("13700009001");
        QVERIFY(awaitTask(app.authManager().sendCode(phone)));
        const QString code = service.waitForLine(QStringLiteral("parlino-service SMS code for ") + maskedPhone(phone)
                                                 + QStringLiteral(": "));
        QVERIFY(awaitTask(app.authManager().login(phone, code)));
        QVERIFY(app.authManager().isLoggedIn());
        app.startRecordingPipeline();
        app.setupEscHandling();
        QVERIFY(app.dictationHotKey().isListening());

        MicrophoneFeeder microphone(qgetenv("PARLINO_VIRTUAL_MIC_FIFO"));
        QVERIFY(microphone.isOpen());
        tap(XK_Super_R);
        const bool started = QTest::qWaitFor([&] { return app.audioRecorder().isRecording(); }, 15000);
        if (!started) {
            for (const QString &line : debugLogText().split(QLatin1Char('\n')).mid(0, 80))
                qWarning().noquote() << line;
        }
        QVERIFY(started);
        microphone.play(m_speech);
        QTRY_VERIFY_WITH_TIMEOUT(microphone.isIdle(), 15000);
        QTest::qWait(300); // the tail of the speech through the sound server
        tap(XK_Super_R);
        QTRY_VERIFY_WITH_TIMEOUT(!app.dictation().isRecording(), 15000);

        const std::optional<QString> recording = app.dictation().lastRecordingAudioPath();
        QVERIFY(started);
        const QByteArray pcm = wavData(*recording);
        QVERIFY(pcm.size() > 32000); // over a second of speech at 16 kHz
        QTRY_COMPARE_WITH_TIMEOUT(target.value("line"), recognizedPcmText(pcm), 30000);
        QCOMPARE(app.historyStore().records().first().text, recognizedPcmText(pcm));
    }
};

PARLINO_TEST_MAIN_IMPL(TestDictationEndToEnd, QGuiApplication)
#include "tst_dictation_e2e.moc"
