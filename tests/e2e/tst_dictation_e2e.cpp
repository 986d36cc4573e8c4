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
#include "TestEnvironment.h"
#include "app/AppDelegate.h"
#include "platform/AccessibilityBus.h"
#include "platform/FocusedTextField.h"
#include "shared/PhoneMask.h"
#include "shared/SettingsKeys.h"

#include <QGuiApplication>
#include <QtTest>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "DictationInput.h"

class TestDictationEndToEnd : public QObject
{
    Q_OBJECT

    DictationInput m_input;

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

        const std::optional<QString> recording = app.dictation().lastRecordingAudioPath();
        QVERIFY(recording);
        const QByteArray pcm = wavData(*recording);
        QVERIFY(pcm.size() > 32000); // over a second of speech at 16 kHz
        QTRY_COMPARE_WITH_TIMEOUT(target.value("line"), recognizedPcmText(pcm), 30000);
        QCOMPARE(app.historyStore().records().first().text, recognizedPcmText(pcm));
    }
};

PARLINO_TEST_MAIN_IMPL(TestDictationEndToEnd, QGuiApplication)
#include "tst_dictation_e2e.moc"
