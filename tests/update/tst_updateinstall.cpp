// One real self-update: a user-prefix install of version 1.0.0 in a home of
// its own finds version 2.0.0, made and signed by scripts/release and served
// by parlino-service, swaps its tree and is started again as 2.0.0, which
// takes the data folder over. A signed release whose program does not come
// up (it cannot start, dies soon after taking the single-instance name,
// hangs before or inside its event loop, or quits before it is up) is
// swapped out again: the old build keeps running, with its tree, its name and
// its data folder, and the next launch does not take that release again. One
// that dies later in its first start is swapped out at the next launch, which
// gives the data folder to the old build it starts. The old build killed at
// any step of the swap, or a full disk at its first write, leaves an install
// that the next launches settle.
#include "ServiceProcess.h"
#include "StoredHistory.h"
#include "TestEnvironment.h"
#include "UpdateTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <memory>

namespace {

bool copyExecutable(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to)
           && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestUpdateInstall : public QObject
{
    Q_OBJECT

private slots:
    void oldVersionIsReplacedAndRelaunched_data()
    {
        QTest::addColumn<QByteArray>("newProgram"); // empty: the probe's 2.0.0 build
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("run");     // PROBE_NEW_BUILD_RUN of the 2.0.0 build
        QTest::addColumn<int>("killAtRename"); // PROBE_KILL_AT_RENAME of the 1.0.0 build
        QTest::addColumn<bool>("withHistory"); // PROBE_HISTORY
        // "installed", "restored", "restored at next launch", "killed", "disk full"
        QTest::addColumn<QString>("outcome");
        QTest::newRow("finds itself current and quits before it is up")
            << QByteArray() << true << QString() << 0 << false << "restored";
        QTest::newRow("stays up") << QByteArray() << true << "stay" << 0 << false << "installed";
        QTest::newRow("not executable") << QByteArray() << false << QString() << 0 << false << "restored";
        QTest::newRow("exits at once") << QByteArray("#!/bin/sh\nexit 3\n") << true << QString() << 0 << false << "restored";
        QTest::newRow("dies 0.5 s after taking the name") << QByteArray() << true << "die:500" << 0 << false << "restored";
        QTest::newRow("dies 4 s after taking the name") << QByteArray() << true << "die:4000" << 0 << false << "restored";
        QTest::newRow("hangs before its event loop") << QByteArray() << true << "hang" << 0 << false << "restored";
        QTest::newRow("hangs inside its event loop") << QByteArray() << true << "hang:1000" << 0 << false << "restored";
        QTest::newRow("sets the history aside and dies") << QByteArray() << true << "die:2000" << 0 << true
                                                         << "restored";
        QTest::newRow("dies once it is up") << QByteArray() << true << "die:13000" << 0 << false << "restored at next launch";
        // The swap's renames: the trial's record, the new tree beside the old, the exchange.
        QTest::newRow("killed after the trial's record") << QByteArray() << true << "die:4000" << 1 << false << "killed";
        QTest::newRow("killed after the new tree is beside the old") << QByteArray() << true << "die:4000" << 2
                                                                      << false << "killed";
        QTest::newRow("killed after the exchange") << QByteArray() << true << "die:4000" << 3 << false << "killed";
        QTest::newRow("the disk is full at the trial's record") << QByteArray() << true << QString() << 0
                                                                << false << "disk full";
    }

    void oldVersionIsReplacedAndRelaunched()
    {
        QFETCH(QByteArray, newProgram);
        QFETCH(bool, executable);
        QFETCH(QString, run);
        QFETCH(int, killAtRename);
        QFETCH(bool, withHistory);
        QFETCH(QString, outcome);
        const bool starts = newProgram.isEmpty() && executable;
        const bool diskFull = outcome == QLatin1String("disk full");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A home on a small disk of its own where the disk fills.
        const QString smallDisk = qEnvironmentVariable("PARLINO_SMALL_DISK");
        if (diskFull && smallDisk.isEmpty())
            QSKIP("runs under support/with-small-disk");
        const QString home = diskFull ? smallDisk + QStringLiteral("/home") : dir.filePath(QStringLiteral("home"));
        const auto clearHome = qScopeGuard([&] {
            if (diskFull)
                QDir(home).removeRecursively();
        });
        const QString installed = home + QStringLiteral("/.local/lib/parlinoonline");
        QVERIFY(copyExecutable(QStringLiteral(PROBE_OLD), installed + QStringLiteral("/bin/parlinoonline")));
        // An installed program takes its modules from its own lib folder only.
        QVERIFY(copyExecutable(QStringLiteral(UPDATE_MODULE), installed + QStringLiteral("/lib/libparlino_update.so")));
        QVERIFY(writeFile(installed + QStringLiteral("/share/parlinoonline/only-in-1.0.0.txt"), "old"));

        const QString tree = dir.filePath(QStringLiteral("tree"));
        const QString newBuild = tree + QStringLiteral("/bin/parlinoonline");
        QVERIFY(newProgram.isEmpty() ? copyExecutable(QStringLiteral(PROBE_NEW), newBuild)
                                     : writeFile(newBuild, newProgram));
        QVERIFY(QFile::setPermissions(newBuild, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                           : QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(copyExecutable(QStringLiteral(UPDATE_MODULE), tree + QStringLiteral("/lib/libparlino_update.so")));
        QVERIFY(writeFile(tree + QStringLiteral("/share/parlinoonline/notes.txt"), "new"));

        QString error;
        const std::optional<TestKey> key = makeKey(dir.path(), QStringLiteral("developer"), &error);
        QVERIFY2(key, qPrintable(error));
        const QString updates = dir.filePath(QStringLiteral("updates"));
        QProcess release;
        release.setProcessChannelMode(QProcess::MergedChannels);
        release.start(QStringLiteral(PARLINO_SOURCE_DIR "/scripts/release"),
                      {QStringLiteral("--tree"), tree, QStringLiteral("--version"), QStringLiteral("2.0.0"),
                       QStringLiteral("--key"), key->secretPath, QStringLiteral("--out"), updates,
                       QStringLiteral("--notes"), QStringLiteral("新版本")});
        QVERIFY(release.waitForFinished(60000));
        QVERIFY2(release.exitCode() == 0, release.readAll().constData());
        const QJsonObject manifest =
            QJsonDocument::fromJson(readText(updates + QStringLiteral("/latest.json")).toUtf8()).object();
        QCOMPARE(manifest.value(QStringLiteral("version")).toString(), QStringLiteral("2.0.0"));
        QCOMPARE(manifest.value(QStringLiteral("url")).toString(), QStringLiteral("ParlinoOnline-2.0.0.tar.gz"));

        ServiceProcess service;
        QVERIFY2(service.start({QStringLiteral("--updates-dir"), updates, QStringLiteral("--data-dir"),
                                dir.filePath(QStringLiteral("service-data"))}),
                 qPrintable(service.errorString()));

        // A session bus of the test's own: the builds hold the application's
        // single-instance name on it, which no other test may hold meanwhile.
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 30000);
        const QString busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        const auto stopBus = qScopeGuard([&bus] {
            bus.terminate();
            bus.waitForFinished(10000);
        });

        QDBusConnection watch = QDBusConnection::connectToBus(busAddress, QStringLiteral("update-install-watch"));
        QVERIFY(watch.isConnected());
        const auto leaveBus = qScopeGuard([&watch] {
            // A build still running is told to stop before the bus goes.
            const uint pid = watch.interface()->servicePid(serviceName).value();
            if (pid != 0)
                ::kill(pid_t(pid), SIGKILL);
            QDBusConnection::disconnectFromBus(watch.name());
        });
        auto nameOwner = [&watch] { return watch.interface()->serviceOwner(serviceName).value(); };

        const QString reportPath = dir.filePath(QStringLiteral("report.txt"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), service.httpBase());
        environment.insert(QStringLiteral("PROBE_NEW_BUILD_RUN"), run);
        const QString historyFile = home + QStringLiteral("/.local/share/ParlinoOnline/history.json");
        if (withHistory) {
            // Three records an earlier run of the old build left.
            environment.insert(QStringLiteral("PROBE_HISTORY"), QStringLiteral("1"));
            QByteArray records;
            for (int record = 1; record <= 3; ++record)
                records += QStringLiteral(R"(%1{"id":"%2","date":"%3","text":"记录 %4","status":"success"})")
                               .arg(record == 1 ? QString() : QStringLiteral(","), QUuid::createUuid().toString(QUuid::WithoutBraces),
                                    QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
                               .arg(record)
                               .toUtf8();
            QVERIFY(writeFile(historyFile, '[' + records + ']'));
            QCOMPARE(storedHistory(historyFile).size(), 3);
        }
        if (run == QLatin1String("stay")) // proven well after the old build has quit
            environment.insert(QStringLiteral("PROBE_PROVEN_AFTER_MS"), QStringLiteral("25000"));
        // Nothing will come up: no need to wait the usual limit.
        if (!starts || run.startsWith(QStringLiteral("hang")))
            environment.insert(QStringLiteral("PROBE_HANDOVER_LIMIT_MS"), QStringLiteral("5000"));
        QProcessEnvironment first = environment;
        if (killAtRename > 0)
            first.insert(QStringLiteral("PROBE_KILL_AT_RENAME"), QString::number(killAtRename));
        const QString filler = smallDisk + QStringLiteral("/filler");
        if (diskFull)
            first.insert(QStringLiteral("PROBE_FILL_DISK"), filler);
        // A launch of the installed program, as the user's next start would be.
        auto launch = [&](const QProcessEnvironment &launchEnvironment) {
            auto app = std::make_unique<QProcess>();
            app->setProcessEnvironment(launchEnvironment);
            app->setProcessChannelMode(QProcess::ForwardedChannels);
            app->start(installed + QStringLiteral("/bin/parlinoonline"), {reportPath, key->publicPath});
            return app;
        };
        const std::unique_ptr<QProcess> app = launch(first);
        QVERIFY(app->waitForFinished(90000));
        const QString lib = home + QStringLiteral("/.local/lib");
        // The installed tree, and the lock its updates take; nothing else.
        const QStringList afterUpdate {QStringLiteral("parlinoonline"), QStringLiteral("parlinoonline.lock")};
        // After a failed release: also the note of its version.
        const QStringList afterFailure {QStringLiteral("parlinoonline"), QStringLiteral("parlinoonline.failed"),
                                        QStringLiteral("parlinoonline.lock")};
        const QString oldLine = QStringLiteral("1.0.0 %1/bin/parlinoonline\n").arg(installed);
        const QString newLine = QStringLiteral("2.0.0 %1/bin/parlinoonline\n").arg(installed);
        const QString backTail = QStringLiteral("holds the name\nholds the data folder\n");
        const QString skipped = QStringLiteral("error: 新版本 2.0.0 上次未能正常运行，已跳过\n") + backTail;
        const QString unreachable = QStringLiteral("error: 网络错误\n") + backTail;
        auto expectOldTree = [&](const QStringList &entries) {
            QVERIFY(QFileInfo::exists(installed + QStringLiteral("/share/parlinoonline/only-in-1.0.0.txt")));
            QVERIFY(!QFileInfo::exists(installed + QStringLiteral("/share/parlinoonline/notes.txt")));
            QVERIFY(QFileInfo(installed + QStringLiteral("/bin/parlinoonline")).isExecutable());
            if (!entries.isEmpty())
                QCOMPARE(QDir(lib).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entries);
        };
        // The next launch, once nothing of the last one runs; exitCode -1: it crashes.
        auto launchAgain = [&](const QProcessEnvironment &launchEnvironment, int exitCode) {
            QTRY_VERIFY_WITH_TIMEOUT(nameOwner().isEmpty(), 60000);
            const std::unique_ptr<QProcess> again = launch(launchEnvironment);
            QVERIFY(again->waitForFinished(60000));
            QCOMPARE(again->exitStatus(), exitCode < 0 ? QProcess::CrashExit : QProcess::NormalExit);
            if (exitCode >= 0)
                QCOMPARE(again->exitCode(), exitCode);
        };
        QProcessEnvironment noService = environment;
        noService.insert(QStringLiteral("PARLINO_SERVICE_BASE"), QStringLiteral("http://127.0.0.1:1"));

        if (outcome == QLatin1String("restored")) {
            // The old build says so, holds the name and the data folder again and runs from its own tree.
            QCOMPARE(app->exitCode(), 1);
            const QString started = !starts ? QString() : run.isEmpty() ? newLine + QStringLiteral("up to date\n")
                                                                         : newLine;
            QCOMPARE(readText(reportPath), oldLine + started + QStringLiteral("error: 安装失败\n") + backTail);
            expectOldTree(afterFailure);
            // The old build wrote back the history the new one had set aside.
            if (withHistory)
                QCOMPARE(storedHistory(historyFile).size(), 3);
            // The next launch does not take the same release again.
            launchAgain(environment, 1);
            QCOMPARE(readText(reportPath),
                     oldLine + started + QStringLiteral("error: 安装失败\n") + backTail + oldLine + skipped);
            expectOldTree(afterFailure);
            return;
        }
        if (outcome == QLatin1String("disk full")) {
            // No install: told as a full disk; the staged tree is gone to give the room back.
            QCOMPARE(app->exitCode(), 1);
            QCOMPARE(readText(reportPath), oldLine + QStringLiteral("error: 磁盘空间不足\n") + backTail);
            QVERIFY(QFile::remove(filler));
            expectOldTree(afterUpdate);
            launchAgain(noService, 1);
            QCOMPARE(readText(reportPath),
                     oldLine + QStringLiteral("error: 磁盘空间不足\n") + backTail + oldLine + unreachable);
            return;
        }
        if (outcome == QLatin1String("killed")) {
            QCOMPARE(app->exitStatus(), QProcess::CrashExit);
            QCOMPARE(readText(reportPath), oldLine);
            if (killAtRename < 3) {
                // Cut short before the exchange: the old tree is the installed one and nothing is on trial.
                launchAgain(noService, 1);
                QCOMPARE(readText(reportPath), oldLine + oldLine + unreachable);
                expectOldTree({});
                return;
            }
            // After the exchange: the new build is on trial from its first
            // start; it dies, and the launch after it puts the old tree back.
            launchAgain(noService, -1);
            QCOMPARE(readText(reportPath), oldLine + newLine);
            launchAgain(noService, 0);
            QTRY_COMPARE_WITH_TIMEOUT(readText(reportPath), oldLine + newLine + oldLine + unreachable, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(nameOwner().isEmpty(), 60000);
            expectOldTree(afterFailure);
            return;
        }
        // The old build quits once the new one is up.
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QVERIFY2(app->exitCode() == 0, qPrintable(readText(reportPath)));
        const QString previous = lib + QStringLiteral("/parlinoonline.previous");
        // The new build runs from the same place once the old one has quit
        // (it holds the single-instance name) and finds itself current.
        if (outcome == QLatin1String("restored at next launch")) {
            QTRY_COMPARE_WITH_TIMEOUT(readText(reportPath), oldLine + newLine, 60000);
            QVERIFY(QFileInfo(previous).isDir());
            // The next launch runs the new tree, finds that its start never
            // proved itself, puts the old tree back and starts the old build
            // in its place (which finds no service this time).
            launchAgain(noService, 0);
            QTRY_COMPARE_WITH_TIMEOUT(readText(reportPath), oldLine + newLine + oldLine + unreachable, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(nameOwner().isEmpty(), 60000);
            expectOldTree(afterFailure);
            return;
        }

        QTRY_COMPARE_WITH_TIMEOUT(readText(reportPath), oldLine + newLine + QStringLiteral("up to date\n"), 60000);
        QVERIFY(!QFileInfo::exists(installed + QStringLiteral("/share/parlinoonline/only-in-1.0.0.txt")));
        QCOMPARE(readText(installed + QStringLiteral("/share/parlinoonline/notes.txt")), QStringLiteral("new"));
        if (run == QLatin1String("stay")) {
            // The old tree waits until the new build has run for a while.
            QVERIFY(QFileInfo(previous).isDir());
            QVERIFY(!nameOwner().isEmpty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(QDir(lib).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                                  afterUpdate, 60000);
    }

private:
    static inline const QString serviceName = QStringLiteral("com.doduzodi.parlinoonline");
};

PARLINO_TEST_GUILESS_MAIN(TestUpdateInstall)
#include "tst_updateinstall.moc"
