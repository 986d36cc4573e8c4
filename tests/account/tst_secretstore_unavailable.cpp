// The keyring when no Secret Service answers: this process talks to a bus of
// its own that offers none, so it never sees the test session's keyring.
#include "account/KeychainHelper.h"
#include "TestEnvironment.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/NullSecretStore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using Status = SecretStore::Status;

class TestSecretStoreUnavailable : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_busAddress;

private slots:
    void initTestCase()
    {
        // A session bus with no activatable services at all.
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=%1</listen>\n"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_dir.path()).toUtf8());
        file.close();
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_busAddress.isEmpty());
        KeychainHelper::setStores(std::make_shared<LibsecretStore>(), std::make_shared<NullSecretStore>());
    }

    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    void unavailable_data()
    {
        QTest::addColumn<QString>("address");
        // The unreachable bus comes first: a failed connection is not kept,
        // a working one is kept for the life of the process.
        QTest::newRow("no session bus") << m_dir.filePath(QStringLiteral("missing-socket"));
        QTest::newRow("bus without a Secret Service") << QString();
    }

    void unavailable()
    {
        QFETCH(QString, address);
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                (address.isEmpty() ? m_busAddress : QStringLiteral("unix:path=") + address).toUtf8());

        LibsecretStore store;
        const SecretStore::Key item {KeychainHelper::serviceName(), QStringLiteral("jwt_token"), KeychainHelper::itemLabel()};
        QCOMPARE(store.read(item).status, Status::unavailable);
        QCOMPARE(store.write(item, "t").status, Status::unavailable);
        QCOMPARE(store.remove(item).status, Status::unavailable);

        // Nothing can be kept: no store reads as logged out, a login cannot be saved.
        QCOMPARE(KeychainHelper::read(QStringLiteral("jwt_token")).value(), std::nullopt);
        const std::optional<KeychainStorageError> saved = KeychainHelper::save(QStringLiteral("t"), QStringLiteral("jwt_token"));
        QVERIFY(saved);
        QCOMPARE(saved->localizedDescription(), QStringLiteral("无法安全保存登录信息，请稍后重试。"));
        const std::optional<KeychainStorageError> savable = KeychainHelper::checkSavable(QStringLiteral("jwt_token"));
        QVERIFY(savable);
        QVERIFY(savable->containsStatus(Status::unavailable));
        QVERIFY(!KeychainHelper::remove(QStringLiteral("jwt_token")));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestSecretStoreUnavailable)
#include "tst_secretstore_unavailable.moc"
