// The desktop's notifications against python-dbusmock's notification daemon,
// on a session bus of the test's own (dbus-run-session): a message the
// service takes counts as shown; with no service it does not, so the caller
// shows it itself.
#include "AwaitTask.h"
#include "TestEnvironment.h"
#include "platform/DesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");

// The summaries and bodies of the Notify calls the mock received.
QStringList receivedNotifications()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                             QStringLiteral("org.freedesktop.DBus.Mock"),
                                                             QStringLiteral("GetCalls"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    QStringList received;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return received;
    const QDBusArgument calls = reply.arguments().constFirst().value<QDBusArgument>();
    calls.beginArray();
    while (!calls.atEnd()) {
        qulonglong time = 0;
        QString method;
        QVariantList arguments;
        calls.beginStructure();
        calls >> time >> method;
        calls.beginArray();
        while (!calls.atEnd()) {
            QDBusVariant argument;
            calls >> argument;
            arguments.append(argument.variant());
        }
        calls.endArray();
        calls.endStructure();
        if (method == QLatin1String("Notify") && arguments.size() >= 5)
            received.append(arguments.at(3).toString() + QLatin1Char('|') + arguments.at(4).toString());
    }
    calls.endArray();
    return received;
}

} // namespace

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
        if (m_mock.state() != QProcess::NotRunning) {
            m_mock.terminate();
            m_mock.waitForFinished(10000);
        }
    }

    void withoutAServiceNothingIsShown()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(service));
        const std::shared_ptr<DesktopNotifier> notifier = DesktopNotifier::create();
        QVERIFY(!awaitTask(notifier->notify(QStringLiteral("标题"), QStringLiteral("内容"))));
    }

    void theServiceShowsTheMessage()
    {
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                      QStringLiteral("notification_daemon")});
        QDeadlineTimer deadline(20000);
        while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(service) && !deadline.hasExpired())
            QTest::qWait(50);
        QVERIFY2(QDBusConnection::sessionBus().interface()->isServiceRegistered(service), "the mock did not start");

        const std::shared_ptr<DesktopNotifier> notifier = DesktopNotifier::create();
        QVERIFY(awaitTask(notifier->notify(QStringLiteral("历史记录保存失败"), QStringLiteral("磁盘可能已满"))));
        QCOMPARE(receivedNotifications(), QStringList {QStringLiteral("历史记录保存失败|磁盘可能已满")});
    }
};

PARLINO_TEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
