// The hand-over of the single-instance name after a self-update, on a session
// bus of the test's own, with a second connection standing in for the new
// build and a flag for what its trial says.
#include "startup/SingleInstance.h"
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

QString owner()
{
    return QDBusConnection::sessionBus().interface()->serviceOwner(SingleInstance::serviceName).value();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void handOver_data()
    {
        QTest::addColumn<QString>("newBuild"); // "queued", "later", "later, quits" or "none"
        QTest::addColumn<bool>("up");          // what the new build's trial says
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("queued before, keeps the name, up") << QStringLiteral("queued") << true << true;
        QTest::newRow("comes later, keeps the name, up") << QStringLiteral("later") << true << true;
        QTest::newRow("comes later, keeps the name past the limit") << QStringLiteral("later") << false << true;
        QTest::newRow("comes later and quits cleanly at once") << QStringLiteral("later, quits") << true << true;
        QTest::newRow("comes later and dies at once") << QStringLiteral("later, quits") << false << false;
        QTest::newRow("no new build") << QStringLiteral("none") << false << false;
    }

    void handOver()
    {
        QFETCH(QString, newBuild);
        QFETCH(bool, up);
        QFETCH(bool, handedOver);
        QDBusConnection other =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(other.isConnected());
        const auto leave = qScopeGuard([&other] {
            other.interface()->unregisterService(SingleInstance::serviceName);
            QDBusConnection::disconnectFromBus(other.name());
        });
        QDBusConnectionInterface *const bus = other.interface();

        SingleInstance instance;
        QCOMPARE(instance.claim(), SingleInstance::Claim::first);
        if (newBuild == QStringLiteral("queued"))
            QCOMPARE(bus->registerService(SingleInstance::serviceName, QDBusConnectionInterface::QueueService,
                                          QDBusConnectionInterface::DontAllowReplacement).value(),
                     QDBusConnectionInterface::ServiceQueued);
        // Taking the name and letting it go in one go: the bus tells of both
        // changes before the instance has looked at the first.
        if (newBuild.startsWith(QStringLiteral("later")))
            QTimer::singleShot(50ms, this, [bus, quits = newBuild.endsWith(QStringLiteral("quits"))] {
                bus->registerService(SingleInstance::serviceName);
                if (quits)
                    bus->unregisterService(SingleInstance::serviceName);
            });

        // A build that keeps the name without coming up is waited for until the limit.
        const auto limit = newBuild == QStringLiteral("none") ? 300ms : up ? 30s : 2s;
        QCOMPARE(QCoro::waitFor(instance.handOver(limit, [up] { return up; })), handedOver);
        QTest::qWait(100); // further news of the name, if any, arrives here
        if (handedOver)
            QCOMPARE_NE(owner(), QDBusConnection::sessionBus().baseService());
        else
            QCOMPARE(owner(), QDBusConnection::sessionBus().baseService());
    }
};

PARLINO_TEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
