// One real self-update: a user-prefix install of version 1.0.0 in a home of
// its own finds version 2.0.0, made and signed by scripts/release and served
// by parlino-service, swaps its tree and is started again as 2.0.0, which
// takes the data folder over. A signed release whose program cannot start is
// swapped out again: the old build keeps running, with its tree, its
// single-instance name and its data folder.
#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "UpdateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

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
        QTest::newRow("starts") << QByteArray() << true;
        QTest::newRow("not executable") << QByteArray() << false;
        QTest::newRow("exits at once") << QByteArray("#!/bin/sh\nexit 3\n") << true;
    }

    void oldVersionIsReplacedAndRelaunched()
    {
        QFETCH(QByteArray, newProgram);
        QFETCH(bool, executable);
        const bool starts = newProgram.isEmpty() && executable;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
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

        const QString reportPath = dir.filePath(QStringLiteral("report.txt"));
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), service.httpBase());
        if (!starts) // nothing will take the name: no need to wait the usual limit
            environment.insert(QStringLiteral("PROBE_HANDOVER_LIMIT_MS"), QStringLiteral("5000"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(installed + QStringLiteral("/bin/parlinoonline"), {reportPath, key->publicPath});
        QVERIFY(app.waitForFinished(90000));
        const QString oldLine = QStringLiteral("1.0.0 %1/bin/parlinoonline\n").arg(installed);
        if (!starts) {
            // The old build says so, holds the name again and runs from its own tree.
            QCOMPARE(app.exitCode(), 1);
            QCOMPARE(readText(reportPath), oldLine + QStringLiteral("error: 安装失败\nholds the name\nholds the data folder\n"));
            QVERIFY(QFileInfo::exists(installed + QStringLiteral("/share/parlinoonline/only-in-1.0.0.txt")));
            QVERIFY(!QFileInfo::exists(installed + QStringLiteral("/share/parlinoonline/notes.txt")));
            QVERIFY(QFileInfo(installed + QStringLiteral("/bin/parlinoonline")).isExecutable());
            QCOMPARE(QDir(home + QStringLiteral("/.local/lib")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList {QStringLiteral("parlinoonline")});
            return;
        }
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() == 0, qPrintable(readText(reportPath)));

        // The new build runs from the same place once the old one has quit
        // (it holds the single-instance name), finds itself current and stops.
        const QString expected = oldLine + QStringLiteral("2.0.0 %1/bin/parlinoonline\nup to date\n").arg(installed);
        QTRY_COMPARE_WITH_TIMEOUT(readText(reportPath), expected, 60000);

        QVERIFY(!QFileInfo::exists(installed + QStringLiteral("/share/parlinoonline/only-in-1.0.0.txt")));
        QCOMPARE(readText(installed + QStringLiteral("/share/parlinoonline/notes.txt")), QStringLiteral("new"));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(home + QStringLiteral("/.local/lib")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                                  QStringList {QStringLiteral("parlinoonline")}, 30000);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestUpdateInstall)
#include "tst_updateinstall.moc"
