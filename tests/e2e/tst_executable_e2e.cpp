// A first session with the program itself: parlinoonline runs as its own
// process on a private X server with a window manager. The user logs in
// through its login window with the SMS code the local service prints, goes
// back to their editor, taps right Super, speaks into the virtual microphone
// of the test session's sound server and taps again: the text lands in an
// AT-SPI text field of a third process. The service's deterministic
// recognizer names the audio it received, so the field and the new history
// record must hold exactly the text of the kept recording.
#include "DebugLogText.h"
#include "InjectionTarget.h"
#include "MicrophoneFeeder.h"
#include "RecognizedPcm.h"
#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "account/KeychainHelper.h"
#include "platform/AccessibilityBus.h"
#include "shared/AppPaths.h"
#include "shared/PhoneMask.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "AccessibleControls.h"
#include "DictationInput.h"
#include "X11Windows.h"

namespace {

// The records of the application's history file, newest first.
QJsonArray historyFile()
{
    QFile file(AppPaths::applicationSupportDir() + QStringLiteral("/history.json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
}

void printLog()
{
    for (const QString &line : debugLogText().split(QLatin1Char('\n')).mid(0, 120))
        qWarning().noquote() << line;
}

} // namespace

class TestExecutableEndToEnd : public QObject
{
    Q_OBJECT

    DictationInput m_input;
    ServiceProcess m_service;
    QProcess m_app;

    // The application's control role/name, once it shows and takes clicks
    // (a button is enabled only once its form is complete, which on a loaded
    // machine comes a while after the keys).
    std::optional<AccessibleControls::Control> waitForControl(AtspiRole role, const QString &name)
    {
        std::optional<AccessibleControls::Control> found;
        if (!QTest::qWaitFor(
                [&] {
                    found = AccessibleControls::find(m_app.processId(), role, name);
                    return found && found->enabled;
                },
                30000)) {
            qWarning().noquote() << "no control" << name;
            return std::nullopt;
        }
        return found;
    }

    // Clicks the text field; false when it never shows.
    bool click(AtspiRole role, const QString &name)
    {
        const auto found = waitForControl(role, name);
        if (found)
            m_input.clickAt(found->place.center());
        return found.has_value();
    }

    // Clicks the button until it acts: it is then disabled while its request
    // runs, or goes. A user clicks again when a click did nothing; on a loaded
    // machine a click can land where the window was a moment before.
    bool press(const QString &name)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto found = waitForControl(ATSPI_ROLE_PUSH_BUTTON, name);
            if (!found)
                return false;
            m_input.clickAt(found->place.center());
            if (QTest::qWaitFor(
                    [&] {
                        const auto now = AccessibleControls::find(m_app.processId(), ATSPI_ROLE_PUSH_BUTTON, name);
                        return !now || !now->enabled;
                    },
                    5000))
                return true;
            qWarning().noquote() << name << "did not act on the click";
        }
        return false;
    }

    // Through the login window, as the user does: the phone number, "获取",
    // the code that the service's SMS stand-in prints, "开始探索".
    void logIn(const QString &phone)
    {
        // This desktop has no tray host: the notice that says so stands in
        // front of the login window until the user answers it.
        QVERIFY(press(QStringLiteral("好")));
        QVERIFY(click(ATSPI_ROLE_TEXT, QStringLiteral("手机号")));
        m_input.typeDigits(phone);
        QVERIFY(press(QStringLiteral("获取")));
        const QString code = m_service.waitForLine(
            QStringLiteral("parlino-service SMS code for ") + maskedPhone(phone) + QStringLiteral(": "), 20000);
        QVERIFY2(!code.isEmpty(), "the service sent no code");
        // The code field has the keyboard focus once the code is out.
        QTRY_VERIFY_WITH_TIMEOUT(AccessibleControls::find(m_app.processId(), ATSPI_ROLE_TEXT, QStringLiteral("验证码"))
                                     .value_or(AccessibleControls::Control {})
                                     .focused,
                                 20000);
        m_input.typeDigits(code);
        QVERIFY(press(QStringLiteral("开始探索")));
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().contains(QStringLiteral("[Auth] 登录成功: ")), 20000);
        const KeychainHelper::ReadResult stored = KeychainHelper::read(QStringLiteral("jwt_token"));
        QVERIFY(stored && stored.value().has_value()); // the token is in the keyring for the next launch
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PARLINO_VIRTUAL_MIC_FIFO") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        const QString error = m_input.prepare();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        KeychainHelper::remove(QStringLiteral("jwt_token"));
        // The first-run guide was finished earlier: the login leads to the main window.
        Settings settings;
        settings.setValue(SettingsKeys::onboardingCompleted, true);
    }

    void cleanupTestCase()
    {
        KeychainHelper::remove(QStringLiteral("jwt_token"));
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
    }

    void logInThenDictateIntoAnotherProgram()
    {
        QVERIFY(QCoro::waitFor(AccessibilityBus::enableForApplications()));
        InjectionTarget target(QStringLiteral(INJECTION_TARGET));
        QVERIFY(target.start());
        QCOMPARE(target.command("focus line"), QByteArray("ok"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), m_service.httpBase());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(QStringLiteral(PARLINOONLINE), {});
        QVERIFY(m_app.waitForStarted(20000));

        // Nobody is logged in: the login window asks for the phone number.
        logIn(QStringLiteral("13700009002"));
        const bool listening =
            QTest::qWaitFor([] { return debugLogText().contains(QStringLiteral("[HotKey] 全局监听已启动 (")); }, 30000);
        if (!listening)
            printLog();
        QVERIFY(listening);

        // The login window gives way to the main window, in front. The user
        // goes back to their editor, whose field then has the keyboard focus.
        QTRY_VERIFY_WITH_TIMEOUT(
            !AccessibleControls::find(m_app.processId(), ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("开始探索"))
                && X11Windows::isActive("塔维"),
            30000);
        QVERIFY(X11Windows::activate("Injection target"));
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::isActive("Injection target"), 20000);
        QCOMPARE(target.command("focus line"), QByteArray("ok"));

        MicrophoneFeeder microphone(qgetenv("PARLINO_VIRTUAL_MIC_FIFO"));
        QVERIFY(microphone.isOpen());
        m_input.tapDictationKey();
        const bool started =
            QTest::qWaitFor([] { return debugLogText().contains(QStringLiteral("[App] 录音启动耗时: ")); }, 20000);
        if (!started)
            printLog();
        QVERIFY(started);
        microphone.play(m_input.speech());
        QTRY_VERIFY_WITH_TIMEOUT(microphone.isIdle(), 15000);
        QTest::qWait(300); // the tail of the speech through the sound server
        m_input.tapDictationKey();
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().contains(QStringLiteral("[App] 停止录音，开始处理")), 20000);

        // The one new history record, with the recording the application kept.
        const bool recorded = QTest::qWaitFor([] { return historyFile().size() == 1; }, 30000);
        if (!recorded)
            printLog();
        QVERIFY(recorded);
        const QJsonObject record = historyFile().first().toObject();
        QCOMPARE(record.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        QVERIFY(record.value(QStringLiteral("duration")).toDouble() > 1.0);
        const QString audioPath = record.value(QStringLiteral("audioFilePath")).toString();
        QCOMPARE(QFileInfo(audioPath).absolutePath(),
                 QDir(AppPaths::applicationSupportDir() + QStringLiteral("/recordings")).absolutePath());
        const QByteArray pcm = wavData(audioPath);
        QVERIFY(pcm.size() > 32000); // over a second of speech at 16 kHz
        const QString expected = recognizedPcmText(pcm);
        QCOMPARE(record.value(QStringLiteral("text")).toString(), expected);
        const bool typed = QTest::qWaitFor([&] { return target.value("line") == expected; }, 30000);
        if (!typed)
            printLog();
        QCOMPARE(target.value("line"), expected);

        // The end of the desktop session: a clean shutdown.
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(30000));
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        QVERIFY(debugLogText().contains(QStringLiteral("[App] ParlinoOnline 已退出")));
        QCOMPARE(historyFile().size(), 1);
    }
};

PARLINO_TEST_MAIN_IMPL(TestExecutableEndToEnd, QGuiApplication)
#include "tst_executable_e2e.moc"
