// The desktop's notifications against python-dbusmock's notification daemon,
// on a session bus of the test's own (dbus-run-session): a message the
// service takes counts as shown; with no service it does not, so the caller
// shows it itself.
#include "AwaitTask.h"
#include "NotificationDaemon.h"
#include "TestEnvironment.h"
#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

// Qt Test runs the slots in the order they are declared, and the order matters: the case without a
// service comes before the one that starts the mock, which then stays on the bus until
// cleanupTestCase().
class TestDesktopNotifier : public QObject
{
    Q_OBJECT

    QProcess m_mock;

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus");
    }

    void cleanupTestCase()
    {
        // The mock was never started if only the first test was chosen to run.
        if (m_mock.state() != QProcess::NotRunning) {
            m_mock.terminate();
            m_mock.waitForFinished(10000);
        }
    }

    void withoutAServiceNothingIsShown()
    {
        // Makes sure the bus is empty, since a running service would take the message.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(notificationService));
        const std::shared_ptr<DesktopNotifier> notifier = DesktopNotifier::create();
        QVERIFY(!awaitTask(notifier->notify(QStringLiteral("标题"), QStringLiteral("内容"))));
    }

    void theServiceShowsTheMessage()
    {
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                      QStringLiteral("notification_daemon")});
        // The name appears on the bus some time after the process starts. The loop ends on success
        // or after 20 seconds, so the check below has to ask once more which it was.
        QDeadlineTimer deadline(20000);
        while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(notificationService) && !deadline.hasExpired())
            QTest::qWait(50);
        QVERIFY2(QDBusConnection::sessionBus().interface()->isServiceRegistered(notificationService), "the mock did not start");

        const std::shared_ptr<DesktopNotifier> notifier = DesktopNotifier::create();
        QVERIFY(awaitTask(notifier->notify(QStringLiteral("历史记录保存失败"), QStringLiteral("磁盘可能已满"))));
        // Compares the whole list, so a message delivered twice fails as well as a missing one.
        QCOMPARE(receivedNotifications(), QStringList {QStringLiteral("历史记录保存失败|磁盘可能已满")});
    }
};

PARLINO_TEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
