// A first session with the program itself: parlinoonline runs as its own
// process on a private X server with a window manager. The user logs in
// through its login window with the SMS code the local service prints, goes
// back to their editor, taps right Super, speaks into the virtual microphone
// of the test session's sound server and taps again: the text lands in an
// AT-SPI text field of a third process. The service's deterministic
// recognizer names the audio it received, so the field and the new history
// record must hold exactly the text of the kept recording.
#include "InjectionTarget.h"
#include "MicrophoneFeeder.h"
#include "StoredHistory.h"
#include "speech/HistoryJournal.h"
#include "RecognizedPcm.h"
#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "account/KeychainHelper.h"
#include "platform/AccessibilityBus.h"
#include "shared/AppPaths.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTest>
#include <QtEndian>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "AppUser.h"
#include "X11Windows.h"

namespace {

// The records of the application's stored history (history.json and its
// journal), newest first, as history.json holds them.
QJsonArray historyFile()
{
    const QString path = AppPaths::applicationSupportDir() + QStringLiteral("/history.json");
    return QJsonDocument::fromJson(HistoryFile::encode(storedHistory(path))).array();
}

void printLog()
{
    const QStringList lines = debugLogText().split(QLatin1Char('\n'));
    for (const QString &line : lines.mid(std::max<qsizetype>(0, lines.size() - 60)))
        qWarning().noquote() << line;
}

} // namespace

class TestExecutableEndToEnd : public QObject
{
    Q_OBJECT

    DictationInput m_input;
    ServiceProcess m_service;
    QProcess m_app;
    AppUser m_user{m_input, m_app};

    bool startApplication() { return m_user.start(QStringLiteral(PARLINOONLINE), m_service.httpBase()); }

    static bool waitForHotKey()
    {
        const bool listening =
            QTest::qWaitFor([] { return debugLogText().contains(QStringLiteral("[HotKey] 全局监听已启动 (")); }, 30000);
        if (!listening)
            printLog();
        return listening;
    }

    // Taps right Super and speaks into the virtual microphone; the take is
    // still recording when this returns.
    void speakIntoATake()
    {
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
    }

    // The newest record: a failure holding over a second of the recording,
    // kept in the recordings folder with sizes that match the file, so that
    // the history page can recognise it again.
    static void verifyKeptFailure(const QString &message)
    {
        // A take recovered at start moves into the recordings once its record is on disk.
        const QString recordings = QDir(AppPaths::applicationSupportDir() + QStringLiteral("/recordings")).absolutePath();
        QTRY_COMPARE_WITH_TIMEOUT(
            QFileInfo(historyFile().first().toObject().value(QStringLiteral("audioFilePath")).toString()).absolutePath(),
            recordings, 10000);
        const QJsonObject record = historyFile().first().toObject();
        QCOMPARE(record.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QCOMPARE(record.value(QStringLiteral("errorMessage")).toString(), message);
        const QString audioPath = record.value(QStringLiteral("audioFilePath")).toString();
        QCOMPARE(QFileInfo(audioPath).absolutePath(),
                 QDir(AppPaths::applicationSupportDir() + QStringLiteral("/recordings")).absolutePath());
        QFile wav(audioPath);
        QVERIFY(wav.open(QIODevice::ReadOnly));
        const QByteArray file = wav.readAll();
        QVERIFY(file.size() > 44 + 32000);
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(file.size() - 44));
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 4), quint32(file.size() - 8));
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

        QVERIFY(startApplication());

        // Nobody is logged in: the login window asks for the phone number.
        m_user.logIn(m_service, QStringLiteral("13700009002"));
        QVERIFY(waitForHotKey());

        // The login window gives way to the main window, in front. The user
        // goes back to their editor, whose field then has the keyboard focus.
        QTRY_VERIFY_WITH_TIMEOUT(
            !AccessibleControls::find(m_app.processId(), ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("开始探索"))
                && X11Windows::isActive("塔维"),
            30000);
        // A screen reader finds the main window's controls by role and name:
        // the sidebar's entries, the settings page's switches and buttons,
        // the hot words' button.
        const qint64 pid = m_app.processId();
        const auto shown = [pid](AtspiRole role, const QString &name) {
            return QTest::qWaitFor([&] { return AccessibleControls::find(pid, role, name).has_value(); }, 20000);
        };
        for (const char *entry : {"首页", "我的账户", "历史记录", "热词库", "设置"})
            QVERIFY2(shown(ATSPI_ROLE_PAGE_TAB, QString::fromUtf8(entry)), entry);
        QVERIFY(m_user.click(ATSPI_ROLE_PAGE_TAB, QStringLiteral("设置")));
        QVERIFY(shown(ATSPI_ROLE_CHECK_BOX, QStringLiteral("启用问 AI")));
        QVERIFY(shown(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("修改")));
        QVERIFY(m_user.click(ATSPI_ROLE_PAGE_TAB, QStringLiteral("热词库")));
        QVERIFY(shown(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("添加热词")));
        QVERIFY(m_user.click(ATSPI_ROLE_PAGE_TAB, QStringLiteral("我的账户")));
        QVERIFY(shown(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("退出登录")));

        QVERIFY(X11Windows::activate("Injection target"));
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::isActive("Injection target"), 20000);
        QCOMPARE(target.command("focus line"), QByteArray("ok"));

        speakIntoATake();
        m_input.tapDictationKey();
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().contains(QStringLiteral("[App] 停止录音，开始处理")), 20000);

        // The one new history record, with the recording the application
        // kept: written at the stop, completed with the text, its recording
        // moved into the recordings once the record is on disk.
        const QString recordings = QDir(AppPaths::applicationSupportDir() + QStringLiteral("/recordings")).absolutePath();
        const bool recorded = QTest::qWaitFor(
            [&recordings] {
                if (historyFile().size() != 1)
                    return false;
                const QJsonObject record = historyFile().first().toObject();
                return record.value(QStringLiteral("status")) == QStringLiteral("success")
                    && QFileInfo(record.value(QStringLiteral("audioFilePath")).toString()).absolutePath() == recordings;
            },
            30000);
        if (!recorded)
            printLog();
        QVERIFY(recorded);
        const QJsonObject record = historyFile().first().toObject();
        QCOMPARE(record.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        QVERIFY(record.value(QStringLiteral("duration")).toDouble() > 1.0);
        const QString audioPath = record.value(QStringLiteral("audioFilePath")).toString();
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

    // A second copy on the same data folder that the single-instance name
    // cannot see (no session bus; another desktop session has a bus of its
    // own) does not start: it says why and which process holds the folder,
    // and the running copy's take and history are left alone.
    void aSecondCopyOnTheSameDataFolderDoesNotStart()
    {
        QFile::remove(DebugLog::filePath());
        QVERIFY(startApplication());
        QVERIFY(waitForHotKey());
        const qsizetype before = historyFile().size();
        speakIntoATake();
        const QStringList live = QDir(AppPaths::takesDir()).entryList({QStringLiteral("parlino_online_*.part")}, QDir::Files);
        QCOMPARE(live.size(), 1);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(PARLINOONLINE), {});
        QVERIFY(second.waitForStarted(20000));
        // Without a notification service the reason is a dialog.
        const bool shown = QTest::qWaitFor([] { return X11Windows::close("塔维已在运行"); }, 30000);
        if (!shown) {
            qWarning() << second.state() << second.readAllStandardError() << second.readAllStandardOutput();
            Display *display = XOpenDisplay(nullptr);
            for (const Window window : X11Windows::clientWindows(display)) {
                char *name = nullptr;
                XFetchName(display, window, &name);
                qWarning() << "window" << window << (name ? name : "");
                if (name)
                    XFree(name);
            }
            XCloseDisplay(display);
            second.kill();
            m_app.kill();
            m_app.waitForFinished();
        }
        QVERIFY(shown);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(second.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("（进程 %1）").arg(m_app.processId())), qPrintable(said));

        QCOMPARE(m_app.state(), QProcess::Running);
        QCOMPARE(QDir(AppPaths::takesDir()).entryList({QStringLiteral("parlino_online_*.part")}, QDir::Files), live);
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(30000));
        QCOMPARE(m_app.exitCode(), 0);
        QCOMPARE(historyFile().size(), before + 1);
        verifyKeptFailure(QStringLiteral("识别未完成"));
    }

    // A logout (SIGTERM) in the middle of a take ends it as a stop does: the
    // take is kept and recorded, to recognise again later. So does the loss
    // of the display's connection (the X server gone at a logout without a
    // session manager), which ends the process at once (or else leaves the
    // take to the next start). A take cut by SIGKILL is found at the next
    // start and recorded the same way. The take
    // is written in the data folder: the end of the session, which empties
    // the runtime folder, cannot take it.
    void aTakeCutByLogoutOrKillIsKept_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("logout") << QStringLiteral("SIGTERM");
        QTest::newRow("display gone") << QStringLiteral("display");
        QTest::newRow("SIGKILL") << QStringLiteral("SIGKILL");
    }
    void aTakeCutByLogoutOrKillIsKept()
    {
        QFETCH(QString, end);
        // The login of the first session is still in the keyring.
        const qsizetype before = historyFile().size();
        QFile::remove(DebugLog::filePath());
        QVERIFY(startApplication());
        QVERIFY(waitForHotKey());
        speakIntoATake();
        const QDir takes(AppPaths::takesDir());
        QCOMPARE(takes.entryList({QStringLiteral("parlino_online_*.part")}, QDir::Files).size(), 1);
        if (end == QLatin1String("SIGTERM")) {
            m_app.terminate();
            QVERIFY(m_app.waitForFinished(30000));
            QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        } else if (end == QLatin1String("display")) {
            QVERIFY(X11Windows::killConnectionOf(m_app.processId()));
            QVERIFY(m_app.waitForFinished(30000));
            if (!debugLogText().contains(QStringLiteral("[App] 与显示服务器的连接已断开，保存后退出"))) {
                // The main thread was waiting for Qt Quick's renderer, which
                // found the display gone first: the process ended without
                // its last work, and the next start finds the take, as after
                // SIGKILL.
                qWarning("the display's loss ended the process without its last work");
                end = QStringLiteral("SIGKILL");
                QCOMPARE(historyFile().size(), before);
            }
        } else {
            m_app.kill();
            QVERIFY(m_app.waitForFinished(30000));
            QCOMPARE(historyFile().size(), before);
        }
        // The end of the session empties the runtime folder.
        const QDir runtime(AppPaths::privateDir());
        for (const QString &file : runtime.entryList({QStringLiteral("parlino_online_*")}, QDir::Files))
            QVERIFY(QFile::remove(runtime.filePath(file)));
        if (end == QLatin1String("SIGKILL")) {
            QFile::remove(DebugLog::filePath());
            QVERIFY(startApplication());
            QVERIFY(waitForHotKey());
            QTRY_COMPARE_WITH_TIMEOUT(historyFile().size(), before + 1, 20000);
            verifyKeptFailure(QStringLiteral("录音意外中断，未完成识别"));
            m_app.terminate();
            QVERIFY(m_app.waitForFinished(30000));
        } else {
            if (historyFile().size() != before + 1)
                printLog();
            QCOMPARE(historyFile().size(), before + 1);
            verifyKeptFailure(QStringLiteral("识别未完成"));
        }
        QCOMPARE(takes.entryList({QStringLiteral("parlino_online_*")}, QDir::Files), QStringList());
    }

    // Killed at random moments just after the stop of a take (the take
    // becoming a file, its record, its move into the recordings) and during
    // the start-up that follows (the rewrite of a long history, the recovery
    // of the take before), the application keeps every take, once, in the
    // recordings, and leaves nothing in its takes folder.
    void everyTakeOutlivesKillsAtRandomMoments()
    {
        // A long history: each start after a kill rewrites it for a while.
        const QString path = AppPaths::applicationSupportDir() + QStringLiteral("/history.json");
        QList<TranscriptionRecord> records = storedHistory(path);
        const QDateTime old = QDateTime::currentDateTime().addDays(-1);
        const QString filler = QStringLiteral("这是一段用于测试的较长的语音输入文本。").repeated(4);
        for (int i = 0; i < 20000; ++i)
            records.append({QUuid::createUuid(), old.addSecs(-i), filler, TranscriptionRecord::successStatus,
                            std::nullopt, 1.0, std::nullopt});
        QCOMPARE(HistoryFile::write(path, records), QString());
        QFile::remove(HistoryJournal::pathBeside(path));
        qsizetype expected = records.size();

        QRandomGenerator random(quint32(QDateTime::currentMSecsSinceEpoch()));
        for (int round = 0; round < 12; ++round) {
            QFile::remove(DebugLog::filePath());
            QVERIFY(startApplication());
            QVERIFY(waitForHotKey());
            if (round % 3 == 2) {
                QThread::usleep(random.bounded(0, 400000)); // the start-up's rewrite and recovery
            } else {
                speakIntoATake();
                if (QTest::currentTestFailed())
                    return;
                m_input.tapDictationKey();
                ++expected;
                QThread::usleep(random.bounded(0, 60000)); // the stop, its file, record and move
            }
            m_app.kill();
            QVERIFY(m_app.waitForFinished(30000));
        }

        QFile::remove(DebugLog::filePath());
        QVERIFY(startApplication());
        QVERIFY(waitForHotKey());
        const QString recordings = QDir(AppPaths::applicationSupportDir() + QStringLiteral("/recordings")).absolutePath();
        const auto allKept = [&] {
            const QList<TranscriptionRecord> stored = storedHistory(path);
            if (stored.size() != expected)
                return false;
            for (const TranscriptionRecord &record : stored.mid(0, 8))
                if (!record.audioFilePath || QFileInfo(*record.audioFilePath).absolutePath() != recordings)
                    return false;
            return true;
        };
        const bool kept = QTest::qWaitFor(allKept, 30000);
        if (!kept) {
            qWarning() << "records" << storedHistory(path).size() << "expected" << expected;
            printLog();
        }
        QVERIFY(kept);
        for (const TranscriptionRecord &record : storedHistory(path).mid(0, 8))
            QVERIFY(QFileInfo(*record.audioFilePath).size() > 44 + 32000);
        QCOMPARE(QDir(AppPaths::takesDir()).entryList({QStringLiteral("parlino_online_*")}, QDir::Files), QStringList());
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(60000));
        QCOMPARE(storedHistory(path).size(), expected);
    }
};

PARLINO_TEST_MAIN_IMPL(TestExecutableEndToEnd, QGuiApplication)
#include "tst_executable_e2e.moc"
