// parlinoonline itself with its settings and history on a disk that is full
// (support/with-small-disk), on a session bus of the test's own with
// python-dbusmock's notification daemon: the first setting the application
// writes cannot reach the disk, the user is told through the desktop's
// notifications, and the files on the disk keep what they held.
#include "DebugLogText.h"
#include "NotificationDaemon.h"
#include "ServiceProcess.h"
#include "TestEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The titles of the notifications the daemon was asked to show.
QStringList notificationTitles()
{
    // Each received notification is cut at its first "|", so "设置保存失败|text" gives "设置保存失败".
    // Repeated titles stay in the list: the tests below count them to tell a new notification from
    // an earlier one.
    QStringList titles;
    for (const QString &notification : receivedNotifications())
        titles.append(notification.section(QLatin1Char('|'), 0, 0));
    return titles;
}

// A file that cannot be opened gives the text "(unreadable)" instead of an empty array, so a
// comparison can tell a file that is gone from one that is there but empty.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

// The tests share one service, one notification daemon and one small disk, and their order
// matters: the first leaves its filler on the disk and a failure notification with the daemon. The
// later tests therefore compare counts taken before and after a launch, not mere presence.
class TestFullDiskExecutable : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    QProcess m_mock;
    QProcess m_app;
    // XDG_DATA_HOME for the test of a start that changes nothing, so that of the application's two
    // folders only the settings folder is put under the small disk's path.
    QTemporaryDir m_data;

private slots:
    void initTestCase()
    {
        // Without the variable the disk path would be empty, and "/config" and "/filler" would lie
        // at the root of the real file system, which the filler loop would then fill. A failure
        // here keeps Qt Test from running any of the tests.
        QVERIFY2(!qEnvironmentVariableIsEmpty("PARLINO_SMALL_DISK"), "runs under support/with-small-disk");
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                      QStringLiteral("notification_daemon")});
        // A started process is not yet a daemon on the bus. The wait for its registered name makes
        // sure the application's first notification has someone to receive it.
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(notificationService), 20000);
    }

    void cleanupTestCase()
    {
        // A failed check returns from its test at once and can leave the application running, so
        // whatever still runs is ended here and waited for before the QProcess members are
        // destroyed.
        for (QProcess *process : {&m_app, &m_mock}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    void aSettingOnAFullDiskIsToldAndLosesNothing()
    {
        const QString disk = qEnvironmentVariable("PARLINO_SMALL_DISK");
        const QString config = disk + QStringLiteral("/config");
        const QString data = disk + QStringLiteral("/data");
        const QString settingsFile = config + QStringLiteral("/ParlinoOnline/ParlinoOnline.conf");
        const QString historyFile = data + QStringLiteral("/ParlinoOnline/history.json");
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile).path()));
        QVERIFY(QDir().mkpath(QFileInfo(historyFile).path()));
        {
            // Both files are closed at the end of this block, which brings their buffered text to
            // the disk before it is read back for comparison and before the filler takes the
            // remaining room.
            QFile settings(settingsFile);
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("[General]\nonboardingCompleted=true\nhistoryRetentionDays=30\n");
            QFile history(historyFile);
            QVERIFY(history.open(QIODevice::WriteOnly));
            // Dated now, the entry is well within the 30 days set by historyRetentionDays above,
            // so its age gives no reason to drop it.
            const QString date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            history.write(QStringLiteral(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":"%1","text":"早上好","status":"success"}])")
                              .arg(date)
                              .toUtf8());
        }
        const QByteArray savedSettings = contents(settingsFile);
        const QByteArray savedHistory = contents(historyFile);

        // Every byte left on the disk taken.
        QFile filler(disk + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // The flush belongs to the condition: write() alone may only fill QFile's buffer and
        // succeed, while the flush passes the block to the system, where a full disk shows as an
        // error and ends the loop.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();

        // The application starts from the test's own environment, so it also inherits the session
        // bus on which the mock daemon listens.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), m_service.httpBase());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        // Removed so that a platform plugin chosen for the test process is not imposed on the
        // application.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(QStringLiteral(PARLINOONLINE), {});
        QVERIFY(m_app.waitForStarted(20000));

        // The device id it makes at its first start cannot be written: the user hears of it.
        const bool told = QTest::qWaitFor([] { return notificationTitles().contains(QStringLiteral("设置保存失败")); }, 60000);
        // The log is printed before the check, because a failing QVERIFY leaves the function at
        // once. Its last 4000 characters are enough to show where the application stood.
        if (!told)
            qWarning().noquote() << debugLogText().right(4000);
        QVERIFY(told);
        QVERIFY(debugLogText().contains(QStringLiteral("[Settings] 设置保存失败: ")));
        QCOMPARE(contents(settingsFile), savedSettings);
        QCOMPARE(contents(historyFile), savedHistory);

        // terminate() sends SIGTERM, and exit code 0 asks for an orderly quit in answer to it. The
        // files are compared once more afterwards, since quitting is another moment at which
        // settings or history could be written.
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(30000));
        QCOMPARE(m_app.exitCode(), 0);
        QCOMPARE(contents(settingsFile), savedSettings);
        QCOMPARE(contents(historyFile), savedHistory);
    }

    // A start and a quit that change no setting write none: on a full disk
    // the user hears of no failed save, and the file stays as it was. The
    // first start, with room, writes what a start writes once.
    void aStartThatChangesNothingWritesNothing()
    {
        const QString disk = qEnvironmentVariable("PARLINO_SMALL_DISK");
        const QString config = disk + QStringLiteral("/config-unchanged");
        const QString settingsFile = config + QStringLiteral("/ParlinoOnline/ParlinoOnline.conf");
        QFile::remove(disk + QStringLiteral("/filler")); // room for the first start
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), m_service.httpBase());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        const auto start = [this] {
            // The log may hold this line from an earlier launch, so a new one is recognised by a
            // higher count: with 1 line before the start, the wait ends at 2.
            const qsizetype started = debugLogText().count(QStringLiteral("[App] ParlinoOnline 已启动"));
            m_app.start(QStringLiteral(PARLINOONLINE), {});
            QVERIFY(m_app.waitForStarted(20000));
            QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(QStringLiteral("[App] ParlinoOnline 已启动")) > started, 60000);
        };
        const auto quit = [this] {
            m_app.terminate();
            QVERIFY(m_app.waitForFinished(30000));
            QCOMPARE(m_app.exitCode(), 0);
        };

        start();
        // This setting can arrive some time after the start-up line. Quitting before it is stored
        // would leave it for the second start to write, which would then no longer be a start that
        // changes nothing.
        QTRY_VERIFY_WITH_TIMEOUT(contents(settingsFile).contains("installEventSent=true"), 30000);
        quit();
        // A failing QVERIFY inside the lambdas returns only from the lambda, so the test has to
        // ask for the failure itself before it goes on. The same holds after the second start and
        // quit.
        if (QTest::currentTestFailed())
            return;
        const QByteArray saved = contents(settingsFile);
        QVERIFY2(saved.contains("auth_device_id=") && saved.contains("proxyServerBase="), saved.constData());

        // From here on the disk is full again, so an attempt to save during the second run would
        // fail and show in the notification and log counts compared below.
        QFile filler(disk + QStringLiteral("/filler-unchanged"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        const qsizetype toldBefore = notificationTitles().count(QStringLiteral("设置保存失败"));
        const qsizetype loggedBefore = debugLogText().count(QStringLiteral("[Settings] 设置保存失败: "));
        start();
        quit();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(notificationTitles().count(QStringLiteral("设置保存失败")), toldBefore);
        QCOMPARE(debugLogText().count(QStringLiteral("[Settings] 设置保存失败: ")), loggedBefore);
        QCOMPARE(contents(settingsFile), saved);
        QVERIFY(filler.remove());
    }

    // A data folder another user owns (a run with sudo made it): the launch
    // says so, in a sentence, and ends without reading or writing in it.
    void aDataFolderOfAnotherUserIsRefused()
    {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("data/ParlinoOnline"));
        const QString historyFile = folder + QStringLiteral("/history.json");
        QVERIFY(QDir().mkpath(folder));
        {
            QFile history(historyFile);
            QVERIFY(history.open(QIODevice::WriteOnly));
            history.write("[]");
        }
        const uint nobody = 65534;
        // Where these calls succeed the test has root's rights, and the application inherits them.
        // File permissions would then not keep it out of the folder, so the refusal has to come
        // from looking at the owner.
        if (::chown(QFile::encodeName(folder).constData(), nobody, nobody) != 0
            || ::chown(QFile::encodeName(historyFile).constData(), nobody, nobody) != 0)
            QSKIP("giving a folder to another user needs root");

        // A process of its own rather than m_app, whose channels are forwarded: here standard
        // error stays with the QProcess and can be read once the application has ended.
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), m_service.httpBase());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        app.setProcessEnvironment(environment);
        const qsizetype toldBefore = notificationTitles().count(QStringLiteral("数据文件夹属于另一个用户"));
        app.start(QStringLiteral(PARLINOONLINE), {});
        const bool ended = app.waitForFinished(60000);
        // Ended before the check below, which on failure would return and leave the application
        // running.
        if (!ended)
            app.kill();
        QVERIFY(ended);
        QCOMPARE(app.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(app.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("数据文件夹 %1 或其中的锁文件属于另一个用户（uid 65534）").arg(folder)), qPrintable(said));
        QCOMPARE(notificationTitles().count(QStringLiteral("数据文件夹属于另一个用户")), toldBefore + 1);
        // Hidden entries are listed too, so a lock file or a dot file left in the refused folder
        // would fail the comparison.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList {QStringLiteral("history.json")});
    }
};

PARLINO_TEST_MAIN_IMPL(TestFullDiskExecutable, QGuiApplication)
#include "tst_fulldisk_executable.moc"
