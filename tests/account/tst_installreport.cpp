#include "shared/DebugLog.h"
#include "DebugLogText.h"
#include "account/InstallReport.h"
#include "ServiceProcess.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

class TestInstallReport : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    QTemporaryDir m_dir;
    Settings m_settings {m_dir.filePath(QStringLiteral("settings.conf"))};

private slots:
    void initTestCase() { QVERIFY2(m_service.start(), qPrintable(m_service.errorString())); }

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
        QSignalSpy finished(report, &InstallReport::finished);
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(debugLogText().contains(QStringLiteral("[InstallEvent] 安装上报成功 device=0123456789AB\n")));

        QVERIFY(!InstallReport::sendOnFirstLaunch(m_settings, QStringLiteral("X"), QStringLiteral("1"), {m_service.httpBase()}));
    }

    void unreachableServiceIsLoggedAndNotRetried()
    {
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
        QVERIFY(m_settings.boolValue(SettingsKeys::installEventSent));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestInstallReport)
#include "tst_installreport.moc"
