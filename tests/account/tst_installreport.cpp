/*
 * These Qt Test cases check the one-time install report: its version text, the origins it may
 * contact and the flag that stops a second send. Sending starts in sendOnFirstLaunch, which
 * returns a live report or null; the outcome arrives later through the finished signal, so tests
 * wait on the event loop. The cases share one service process, one settings file and the debug
 * log, and init clears the flag and the log between them.
 */
#include "shared/DebugLog.h"
#include "DebugLogText.h"
#include "account/InstallReport.h"
#include "ScriptedHttpServer.h"
#include "ServiceProcess.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

class TestInstallReport : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // Must stay declared before m_settings, whose initializer asks it for a path; members are
    // built in declaration order.
    QTemporaryDir m_dir;
    Settings m_settings {m_dir.filePath(QStringLiteral("settings.conf"))};

private slots:
    void initTestCase() { QVERIFY2(m_service.start(), qPrintable(m_service.errorString())); }

    // Qt Test runs this before each test function and each data row. With the flag left set,
    // sendOnFirstLaunch would return null and the next row would have no report to watch.
    void init()
    {
        m_settings.remove(SettingsKeys::installEventSent);
        QFile::remove(DebugLog::filePath());
    }

    void appVersion_data()
    {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("version and build") << "1.2.0" << "57" << "1.2.0 (57)";
        QTest::newRow("no version: build alone") << "" << "57" << "57";
        QTest::newRow("nothing") << "" << "" << "";
    }

    void appVersion()
    {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(QString, expected);
        QCOMPARE(InstallReport::appVersionString(shortVersion, build), expected);
    }

    void sentOncePerInstallation()
    {
        InstallReport *report = InstallReport::sendOnFirstLaunch(m_settings, QStringLiteral("0123456789ABCDEF"), QStringLiteral("0.1.0 (1)"),
                                                                 {m_service.httpBase()});
        QVERIFY(report);
        QVERIFY(m_settings.boolValue(SettingsKeys::installEventSent)); // set before sending
        // Attaching the spy after the call works because finished is emitted only once the event
        // loop runs.
        QSignalSpy finished(report, &InstallReport::finished);
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().first().toBool(), true);
        // The log holds just the first 12 of the 16 id characters passed in.
        QVERIFY(debugLogText().contains(QStringLiteral("[InstallEvent] 安装上报成功 device=0123456789AB\n")));

        // A different id and version still give null: the stored flag alone decides.
        QVERIFY(!InstallReport::sendOnFirstLaunch(m_settings, QStringLiteral("X"), QStringLiteral("1"), {m_service.httpBase()}));
    }

    // The report carries the device id: a redirect to another origin is not
    // followed, and plain http goes to a loopback address only.
    void reportKeepsToItsOrigin_data()
    {
        QTest::addColumn<QString>("origin"); // empty: a service that redirects elsewhere
        QTest::newRow("redirect to another origin") << QString();
        QTest::newRow("plain http to another host") << QStringLiteral("http://192.0.2.1:9");
    }

    void reportKeepsToItsOrigin()
    {
        QFETCH(QString, origin);
        ScriptedHttpServer elsewhere([](const ScriptedHttpServer::Request &) {
            return ScriptedHttpServer::reply(200, "{}");
        });
        // A 307 asks the client to repeat the same method and body, so following it would hand the
        // report to the other server.
        ScriptedHttpServer redirecting([&elsewhere](const ScriptedHttpServer::Request &) {
            return ScriptedHttpServer::reply(307, {}, "Location: " + elsewhere.base() + "/api/track/install\r\n");
        });
        if (origin.isEmpty())
            origin = QString::fromLatin1(redirecting.base());
        InstallReport *report = InstallReport::sendOnFirstLaunch(m_settings, QStringLiteral("D"), QStringLiteral("1"), {origin});
        QVERIFY(report);
        // The report deletes itself, so a plain pointer would dangle; QPointer turns null instead.
        const QPointer<InstallReport> running(report); // it goes once it has finished
        QTRY_VERIFY_WITH_TIMEOUT(!running, 30000);
        QVERIFY(elsewhere.requests().isEmpty());
        if (!origin.startsWith(QString::fromLatin1(redirecting.base())))
            QVERIFY(debugLogText().contains(QStringLiteral("[InstallEvent] 安装上报失败: 无效的服务器地址")));
    }

    void unreachableServiceIsLoggedAndNotRetried()
    {
        // Listening briefly obtains a free port; once closed, connections to it are refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString deadBase = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();

        InstallReport *report = InstallReport::sendOnFirstLaunch(m_settings, QStringLiteral("D"), QStringLiteral("1"), {deadBase});
        QVERIFY(report);
        QSignalSpy finished(report, &InstallReport::finished);
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(debugLogText().contains(QStringLiteral("[InstallEvent] 安装上报失败: ")));
        // A failed send leaves the flag set, so later launches do not try again.
        QVERIFY(m_settings.boolValue(SettingsKeys::installEventSent));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestInstallReport)
#include "tst_installreport.moc"
