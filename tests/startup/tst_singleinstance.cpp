// The hand-over of the single-instance name after a self-update, on a session
// bus of the test's own, with a second connection standing in for the new
// build and a flag for what its trial says.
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
        QTest::addColumn<bool>("up");          // what the new build's trial says
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("queued before, keeps the name, up") << QStringLiteral("queued") << true << true;
        QTest::newRow("comes later, keeps the name, up") << QStringLiteral("later") << true << true;
        // It hangs: ended, and the name taken back.
        QTest::newRow("comes later, keeps the name past the limit without being up") << QStringLiteral("later")
                                                                                     << false << false;
        QTest::newRow("comes later and quits cleanly at once") << QStringLiteral("later, quits") << true << true;
        QTest::newRow("comes later and dies or quits at once") << QStringLiteral("later, quits") << false << false;
        QTest::newRow("no new build") << QStringLiteral("none") << false << false;
    }

    void handOver()
    {
        QFETCH(QString, newBuild);
        QFETCH(bool, up);
        QFETCH(bool, handedOver);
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

        // A build that keeps the name without coming up is waited for until the limit.
        const auto limit = newBuild == QStringLiteral("none") ? 300ms : up ? 30s : 2s;
        // Ending the new build lets go of its name.
        bool ended = false;
        auto end = [&ended, bus] {
            ended = true;
            bus->unregisterService(SingleInstance::serviceName);
        };
        QCOMPARE(QCoro::waitFor(instance.handOver(limit, [up] { return up; }, end)), handedOver);
        QCOMPARE(ended, !handedOver);
        QTest::qWait(100); // further news of the name, if any, arrives here
        if (handedOver)
            QCOMPARE_NE(owner(), QDBusConnection::sessionBus().baseService());
        else
            QCOMPARE(owner(), QDBusConnection::sessionBus().baseService());
    }

    // The data folder goes with the name: its lock is free for the new build
    // once the name is, and the history written before and held after; when
    // no new build takes over (none comes, or it dies before it is up), the
    // lock and the writes come back, and the whole history is written again
    // when the new build set its files aside.
    void handOverWithTheDataFolder_data()
    {
        QTest::addColumn<QString>("newBuild"); // "comes", "dies", "sets the history aside and dies" or "none"
        QTest::newRow("the new build takes over") << QStringLiteral("comes");
        QTest::newRow("the new build dies before it is up") << QStringLiteral("dies");
        QTest::newRow("the new build sets the history aside and dies")
            << QStringLiteral("sets the history aside and dies");
        QTest::newRow("no new build") << QStringLiteral("none");
    }
    void handOverWithTheDataFolder()
    {
        QFETCH(QString, newBuild);
        const bool comes = newBuild == QStringLiteral("comes");
        QDBusConnection other = otherConnection();
        QVERIFY(other.isConnected());
        const auto leave = qScopeGuard([&other] { leaveBus(other); });
        QTemporaryDir dir;
        DataFolderLock lock(dir.filePath(QStringLiteral("data")));
        QVERIFY(lock.acquire());
        DataFolderLock newBuildsLock(dir.filePath(QStringLiteral("data")));
        QVERIFY(!newBuildsLock.acquire());
        QVERIFY(newBuildsLock.isHeldElsewhere());
        QCOMPARE(newBuildsLock.holder(), std::optional<qint64>(QCoreApplication::applicationPid()));

        Settings settings(dir.filePath(QStringLiteral("settings.conf")));
        HistoryStore history(settings, lock.folder());
        history.addSuccess(QStringLiteral("交接前"), 1.0);
        SingleInstance instance;
        QCOMPARE(instance.claim(), SingleInstance::Claim::first);
        bool freeWhenTaken = false;
        if (newBuild != QStringLiteral("none"))
            QTimer::singleShot(50ms, this, [&] {
                // The new build queues for the name and takes the folder once it has it.
                freeWhenTaken = newBuildsLock.acquire();
                other.interface()->registerService(SingleInstance::serviceName);
                if (comes)
                    return;
                if (newBuild.startsWith(QStringLiteral("sets the history aside"))) {
                    for (const QString &file : {history.filePath(), HistoryJournal::pathBeside(history.filePath())})
                        QFile::rename(file, file + QStringLiteral(".unreadable-test"));
                }
                // It dies: the bus tells of it a moment before the folder is free.
                other.interface()->unregisterService(SingleInstance::serviceName);
                QTimer::singleShot(300ms, this, [&] { newBuildsLock.release(); });
            });
        QCOMPARE(QCoro::waitFor(handOverInstance(instance, lock, &history,
                                                 newBuild == QStringLiteral("none") ? 300ms : 30s,
                                                 [comes] { return comes; }, [] {})),
                 comes);
        // Set aside by the new build: written again whole, with no change of its own.
        QTRY_COMPARE(storedHistory(history.filePath()).size(), 1);
        history.addSuccess(QStringLiteral("交接中"), 1.0);
        history.waitForPendingWrites();
        QCOMPARE(lock.isHeld(), !comes);
        if (newBuild != QStringLiteral("none"))
            QVERIFY(freeWhenTaken);
        if (comes) {
            QCOMPARE(storedHistory(history.filePath()).size(), 1); // held: the new build writes now
        } else {
            QCOMPARE(owner(), QDBusConnection::sessionBus().baseService());
            QVERIFY(!newBuildsLock.acquire());
            QTRY_COMPARE(storedHistory(history.filePath()).size(), 2);
        }
    }
};

PARLINO_TEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
