// The first-run guide with the program itself, several rounds in one run: in
// each, parlinoonline starts from a fresh home on a private X server with a
// window manager, the user logs in, and goes through every page of the guide
// with real pointer and key events. The session's sound server has a second
// microphone that hears a tone while the default one is silent: picking it on
// the microphone test must move the meter and leave the system default alone.
// A dictation lands in the usage page's box, 进入塔维 opens the main window,
// and the application then quits cleanly. Rounds: PARLINO_GUIDE_ROUNDS (3).
#include "MicrophoneFeeder.h"
#include "StoredHistory.h"
#include "RecognizedPcm.h"
#include "ServiceProcess.h"
#include "SoundServerTools.h"
#include "TestEnvironment.h"
#include "account/KeychainHelper.h"
#include "platform/AccessibilityBus.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "AppUser.h"
#include "X11Windows.h"

namespace {

// Pixels of the screen area as dark as the text colour: the meter's bars
// take it when they rise, and are pale at rest.
int darkPixels(QRect area)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    XImage *image = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(), uint(area.width()),
                              uint(area.height()), AllPlanes, ZPixmap);
    int dark = 0;
    for (int y = 0; image && y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const unsigned long pixel = image->f.get_pixel(image, x, y);
            if (((pixel >> 16) & 0xff) < 60 && ((pixel >> 8) & 0xff) < 60 && (pixel & 0xff) < 60)
                ++dark;
        }
    }
    if (image)
        image->f.destroy_image(image);
    XCloseDisplay(display);
    return dark;
}

void printLog()
{
    const QStringList lines = debugLogText().split(QLatin1Char('\n'));
    for (const QString &line : lines.mid(std::max<qsizetype>(0, lines.size() - 120)))
        qWarning().noquote() << line;
}

} // namespace

class TestGuideEndToEnd : public QObject
{
    Q_OBJECT

    DictationInput m_input;
    ServiceProcess m_service;
    QProcess m_app;
    AppUser m_user{m_input, m_app};
    QTemporaryDir m_folder;
    QString m_secondModule;
    std::unique_ptr<MicrophoneFeeder> m_defaultMic;
    std::unique_ptr<MicrophoneFeeder> m_secondMic;

    void round(int number)
    {
        qInfo("round %d", number);
        QFile::remove(DebugLog::filePath());
        KeychainHelper::remove(QStringLiteral("jwt_token"));
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = home.filePath(QString::fromLatin1(name));
            QVERIFY(QDir().mkpath(folder));
            environment.insert(QString::fromLatin1(name), folder);
        }
        QVERIFY(m_user.start(QStringLiteral(PARLINOONLINE), m_service.httpBase(), environment));
        const auto stopApp = qScopeGuard([this] {
            if (m_app.state() != QProcess::NotRunning) {
                m_app.kill();
                m_app.waitForFinished(10000);
            }
        });
        m_user.logIn(m_service, QStringLiteral("1370002%1").arg(number, 4, 10, QLatin1Char('0')));
        if (QTest::currentTestFailed())
            return;

        // Permissions: the screen's consent, through its dialog; the
        // microphone and the accessibility bus are there already.
        QVERIFY(m_user.click(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("屏幕内容：未开启")));
        QVERIFY(m_user.press(number % 2 ? QStringLiteral("允许") : QStringLiteral("暂不允许")));
        QVERIFY(m_user.press(QStringLiteral("下一步")));

        // The microphone test: the default microphone is silent, the meter at
        // rest; the second one hears a tone.
        const auto button = m_user.waitForControl(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("波形正常，继续"));
        QVERIFY(button);
        QVERIFY(m_user.press(QStringLiteral("没反应？切换输入设备")));
        QVERIFY(m_user.click(ATSPI_ROLE_RADIO_BUTTON, QStringLiteral("第二麦克风")));
        const auto moved = m_user.waitForControl(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("波形正常，继续"));
        QVERIFY(moved);
        // The header and the meter, above the button (which the list pushed up).
        const QRect meter(moved->place.left(), std::max(0, moved->place.top() - 260), moved->place.width(),
                          std::min(260, moved->place.top()));
        const int atRest = darkPixels(meter);
        m_secondMic->play(tone(60));
        const bool rose = QTest::qWaitFor([&] { return darkPixels(meter) > atRest + 300; }, 30000);
        m_secondMic->clear();
        if (!rose) {
            qWarning() << "dark pixels at rest" << atRest << "now" << darkPixels(meter);
            printLog();
        }
        QVERIFY2(rose, "the meter did not move for the picked microphone");
        QCOMPARE(pactl({QStringLiteral("get-default-source")}), QStringLiteral("virtmic"));
        QVERIFY(m_user.press(QStringLiteral("波形正常，继续")));

        // The hot key test, a look at the setup page and back, then the key.
        QVERIFY(m_user.press(QStringLiteral("没反应？切换快捷键")));
        QVERIFY(m_user.press(QStringLiteral("返回")));
        QVERIFY(m_user.waitForControl(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("按键正常，继续")));
        m_input.tapDictationKey();
        QVERIFY(m_user.press(QStringLiteral("按键正常，继续")));

        // The usage page: a dictation into its box, from the default microphone.
        QTRY_VERIFY_WITH_TIMEOUT(AccessibleControls::find(m_app.processId(), ATSPI_ROLE_TEXT, QStringLiteral("识别结果"))
                                     .value_or(AccessibleControls::Control {})
                                     .focused,
                                 30000);
        m_input.tapDictationKey();
        const bool started =
            QTest::qWaitFor([] { return debugLogText().contains(QStringLiteral("[App] 录音启动耗时: ")); }, 30000);
        if (!started)
            printLog();
        QVERIFY(started);
        m_defaultMic->play(m_input.speech());
        QTRY_VERIFY_WITH_TIMEOUT(m_defaultMic->isIdle(), 20000);
        QTest::qWait(300); // the tail of the speech through the sound server
        m_input.tapDictationKey();
        const QString historyPath = environment.value(QStringLiteral("XDG_DATA_HOME"))
            + QStringLiteral("/ParlinoOnline/history.json");
        QJsonArray history;
        const bool recorded = QTest::qWaitFor(
            [&] {
                history = QJsonDocument::fromJson(HistoryFile::encode(storedHistory(historyPath))).array();
                // The record is there from the stop on; it is done once its text has come.
                return history.size() == 1 && history.first().toObject().value(QStringLiteral("status")) != QStringLiteral("error");
            },
            40000);
        if (!recorded)
            printLog();
        QVERIFY(recorded);
        const QString expected = history.first().toObject().value(QStringLiteral("text")).toString();
        QVERIFY2(expected.startsWith(QStringLiteral("pcm bytes=")), qPrintable(expected));
        const bool typed = QTest::qWaitFor(
            [&] {
                return AccessibleControls::find(m_app.processId(), ATSPI_ROLE_TEXT, QStringLiteral("识别结果"))
                           .value_or(AccessibleControls::Control {})
                           .text
                    == expected;
            },
            30000);
        if (!typed)
            printLog();
        QVERIFY(typed);
        QVERIFY(m_user.press(QStringLiteral("我明白了")));

        // Ready: into the main window.
        QVERIFY(m_user.press(QStringLiteral("进入塔维")));
        // The guide's window goes and the main window (titled alike) is in front.
        QTRY_VERIFY_WITH_TIMEOUT(
            !AccessibleControls::find(m_app.processId(), ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("进入塔维"))
                && X11Windows::isActive("塔维"),
            30000);
        const QString settingsPath = environment.value(QStringLiteral("XDG_CONFIG_HOME"))
            + QStringLiteral("/ParlinoOnline/ParlinoOnline.conf");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&settingsPath] {
                QFile settings(settingsPath);
                return settings.open(QIODevice::ReadOnly) && settings.readAll().contains("onboardingCompleted=true");
            }(),
            10000);

        // The end of the session: a clean shutdown.
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(30000));
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        QVERIFY(debugLogText().contains(QStringLiteral("[App] ParlinoOnline 已退出")));
    }

private slots:
    void initTestCase()
    {
        const QByteArray fifo = qgetenv("PARLINO_VIRTUAL_MIC_FIFO");
        if (fifo.isEmpty() || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        const QString error = m_input.prepare();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QVERIFY(QCoro::waitFor(AccessibilityBus::enableForApplications()));
        QCOMPARE(pactl({QStringLiteral("set-default-source"), QStringLiteral("virtmic")}), QString());
        const QString secondFifo = m_folder.filePath(QStringLiteral("second.fifo"));
        m_secondModule = loadPipeMicrophone(QStringLiteral("parlino_second"), QStringLiteral("第二麦克风"), secondFifo);
        QVERIFY2(!m_secondModule.startsWith(QStringLiteral("<failed")), qPrintable(m_secondModule));
        m_defaultMic = std::make_unique<MicrophoneFeeder>(fifo);
        m_secondMic = std::make_unique<MicrophoneFeeder>(QFile::encodeName(secondFifo));
        QVERIFY(m_defaultMic->isOpen() && m_secondMic->isOpen());
    }

    void cleanupTestCase()
    {
        m_secondMic.reset();
        m_defaultMic.reset();
        if (!m_secondModule.isEmpty() && !m_secondModule.startsWith(QStringLiteral("<failed")))
            pactl({QStringLiteral("unload-module"), m_secondModule});
        KeychainHelper::remove(QStringLiteral("jwt_token"));
    }

    void guideRounds()
    {
        const int rounds = qEnvironmentVariableIsSet("PARLINO_GUIDE_ROUNDS")
            ? qEnvironmentVariableIntValue("PARLINO_GUIDE_ROUNDS") : 3;
        for (int number = 1; number <= rounds && !QTest::currentTestFailed(); ++number)
            round(number);
    }
};

PARLINO_TEST_MAIN_IMPL(TestGuideEndToEnd, QGuiApplication)
#include "tst_guide_e2e.moc"
