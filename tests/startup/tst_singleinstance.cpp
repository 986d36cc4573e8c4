// The hand-over of the single-instance name after a self-update, on a session
// bus of the test's own, with a second connection standing in for the new build.
#include "shared/DataFolderLock.h"
#include "shared/Settings.h"
#include "speech/HistoryStore.h"
#include "startup/InstanceHandOver.h"
#include "startup/SingleInstance.h"
#include "StoredHistory.h"
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// A second connection to the bus, standing in for the new build.
QDBusConnection otherConnection()
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(QTest::currentDataTag()));
}

void leaveBus(QDBusConnection &other)
{
    other.interface()->unregisterService(SingleInstance::serviceName);
    QDBusConnection::disconnectFromBus(other.name());
}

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
        QTest::newRow("queued before and keeps the name") << QStringLiteral("queued");
        QTest::newRow("comes later and keeps the name") << QStringLiteral("later");
        QTest::newRow("comes later and quits at once") << QStringLiteral("later, quits");
        QTest::newRow("no new build") << QStringLiteral("none");
    }

    void handOver()
    {
        QFETCH(QString, newBuild);
        const bool comes = newBuild != QStringLiteral("none");
        QDBusConnection other = otherConnection();
        QVERIFY(other.isConnected());
        const auto leave = qScopeGuard([&other] { leaveBus(other); });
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

        QCOMPARE(QCoro::waitFor(instance.handOver(comes ? 30s : 300ms)), comes);
        QTest::qWait(100); // further news of the name, if any, arrives here
        if (comes)
            QCOMPARE_NE(owner(), QDBusConnection::sessionBus().baseService());
        else
            QCOMPARE(owner(), QDBusConnection::sessionBus().baseService());
    }

    // The data folder goes with the name: its lock is free for the new build
    // once the name is, and the history written before and held after; when
    // no new build takes over, the lock and the writes come back.
    void handOverWithTheDataFolder_data()
    {
        QTest::addColumn<bool>("comes");
        QTest::newRow("the new build takes over") << true;
        QTest::newRow("no new build") << false;
    }
    void handOverWithTheDataFolder()
    {
        QFETCH(bool, comes);
        QDBusConnection other = otherConnection();
        QVERIFY(other.isConnected());
        const auto leave = qScopeGuard([&other] { leaveBus(other); });
        QTemporaryDir dir;
        DataFolderLock lock(dir.filePath(QStringLiteral("data")));
        QVERIFY(lock.acquire());
        DataFolderLock newBuild(dir.filePath(QStringLiteral("data")));
        QVERIFY(!newBuild.acquire());
        QVERIFY(newBuild.isHeldElsewhere());
        QCOMPARE(newBuild.holder(), std::optional<qint64>(QCoreApplication::applicationPid()));

        Settings settings(dir.filePath(QStringLiteral("settings.conf")));
        HistoryStore history(settings, lock.folder());
        history.addSuccess(QStringLiteral("交接前"), 1.0);
        SingleInstance instance;
        QCOMPARE(instance.claim(), SingleInstance::Claim::first);
        bool freeWhenTaken = false;
        if (comes)
            QTimer::singleShot(50ms, this, [&] {
                // The new build queues for the name and takes the folder once it has it.
                freeWhenTaken = newBuild.acquire();
                other.interface()->registerService(SingleInstance::serviceName);
            });
        QCOMPARE(QCoro::waitFor(handOverInstance(instance, lock, &history, comes ? 30s : 300ms)), comes);
        QCOMPARE(storedHistory(history.filePath()).size(), 1);
        history.addSuccess(QStringLiteral("交接中"), 1.0);
        history.waitForPendingWrites();
        QCOMPARE(lock.isHeld(), !comes);
        if (comes) {
            QVERIFY(freeWhenTaken);
            QCOMPARE(storedHistory(history.filePath()).size(), 1); // held: the new build writes now
        } else {
            QVERIFY(!newBuild.acquire());
            QTRY_COMPARE(storedHistory(history.filePath()).size(), 2);
        }
    }
};

PARLINO_TEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
