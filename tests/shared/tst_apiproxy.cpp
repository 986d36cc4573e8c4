/*
 * Checks which server address APIProxy gives out: one that was set comes back unchanged and yields
 * the WebSocket address, and without one the built-in base applies, which PARLINO_SERVICE_BASE can
 * replace.
 */
#include "shared/APIProxy.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "TestEnvironment.h"

#include <QTest>

class TestAPIProxy : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Members are built in this order and destroyed in reverse, so the folder outlasts the
    // settings file in it and the settings outlast the proxy.
    Settings m_settings {m_dir.filePath(QStringLiteral("settings.conf"))};
    APIProxy m_proxy {m_settings};

private slots:
    void wsBaseSwapsOnlyTheScheme_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ws");
        QTest::newRow("http with port") << "http://127.0.0.1:8787" << "ws://127.0.0.1:8787";
        QTest::newRow("https with path") << "https://api.example.com/v1" << "wss://api.example.com/v1";
        // Only the scheme at the front changes; replacing every "http" would damage the query.
        QTest::newRow("scheme-like text later") << "https://h/redirect?to=http://x" << "wss://h/redirect?to=http://x";
        QTest::newRow("other scheme") << "ftp://h" << "ftp://h";
    }
    void wsBaseSwapsOnlyTheScheme()
    {
        QFETCH(QString, base);
        QFETCH(QString, ws);
        m_proxy.setServerBase(base);
        QCOMPARE(m_proxy.serverBase(), base);
        QCOMPARE(m_proxy.wsBase(), ws);
    }

    void absentSettingGivesBuiltInBase()
    {
        m_settings.remove(SettingsKeys::proxyServerBase);
        QCOMPARE(m_proxy.serverBase(), APIProxy::builtInBase());
        // The variable is read anew after the call above, and its trailing slash is dropped.
        qputenv("PARLINO_SERVICE_BASE", "http://10.0.0.2:9000/");
        QCOMPARE(m_proxy.serverBase(), QStringLiteral("http://10.0.0.2:9000"));
        qunsetenv("PARLINO_SERVICE_BASE");
        QVERIFY(APIProxy::builtInBase().startsWith(QLatin1String("http")));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestAPIProxy)
#include "tst_apiproxy.moc"
