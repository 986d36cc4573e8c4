/*
 * Starts a private dbus-daemon, puts its address in the environment before Qt first connects to
 * the system bus, and drives the watchers from there. Mock services join that bus one test at a
 * time and stay until cleanup, so slot order matters: the test of the ACPI fallback has to run
 * before the one that brings up UPower. Each later test changes the mock through blocking bus
 * calls and then reads the answer from the watcher object.
 */
#include "TestEnvironment.h"
#include "platform/linux/LogindWakeMonitor.h"
#include "platform/linux/UPowerLidState.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The lid and wake watchers against UPower and logind as python-dbusmock
// plays them, on a private bus standing in for the system bus.
class TestLidAndWake : public QObject
{
    Q_OBJECT

    QProcess bus;
    // In order of start; cleanup stops these before the bus they are connected to.
    QList<QProcess *> mocks;

    // Returns true as soon as the bus lists busName, which is when the mock can be called, or
    // false after 15 seconds.
    bool startMock(const QString &templateName, const QString &busName)
    {
        auto *mock = new QProcess(this);
        // Python errors land in the test output, otherwise a mock that dies early would show only
        // as a timeout.
        mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child inherits DBUS_SYSTEM_BUS_ADDRESS, so --system leads it to the private daemon.
        mock->start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                     QStringLiteral("--template"), templateName});
        // Listed before the wait, so a mock that never registers is still terminated in
        // cleanupTestCase.
        mocks.append(mock);
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            if (QDBusConnection::systemBus().interface()->isServiceRegistered(busName))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Blocks until the mock has replied. A failed check marks the test as failed but returns only
    // from this helper, so the calling test runs on.
    static void callMock(const QString &service, const QString &path, const QString &interface,
                         const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        const QDBusMessage reply = QDBusConnection::systemBus().call(call);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    }

    // Lays out folder/LID0/state the way the kernel does for an ACPI lid button. The file is
    // flushed and closed when the function returns, before a watcher reads it.
    static void writeLid(const QString &folder, const QByteArray &state)
    {
        QDir().mkpath(folder + QStringLiteral("/LID0"));
        QFile file(folder + QStringLiteral("/LID0/state"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("state:      " + state + "\n");
    }

private slots:
    void initTestCase()
    {
        // The session configuration lets an ordinary user own names such as
        // org.freedesktop.UPower, which the system one would refuse. With --nofork the daemon
        // stays our child, so terminate() reaches it, and --print-address=1 sends the address to
        // the standard output read below.
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForReadyRead(10000));
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before the first use of the system bus connection.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::systemBus().isConnected());
    }

    void cleanupTestCase()
    {
        for (QProcess *mock : std::as_const(mocks)) {
            mock->terminate();
            mock->waitForFinished(5000);
        }
        bus.terminate();
        bus.waitForFinished(5000);
    }

    // Runs first, while the bus has no UPower.
    void withoutUPowerTheAcpiButtonDecides_data()
    {
        QTest::addColumn<QByteArray>("state"); // empty: no lid button
        QTest::addColumn<bool>("closed");
        QTest::newRow("closed lid button") << QByteArray("closed") << true;
        QTest::newRow("open lid button") << QByteArray("open") << false;
        QTest::newRow("desktop without a lid") << QByteArray() << false;
    }

    void withoutUPowerTheAcpiButtonDecides()
    {
        QFETCH(QByteArray, state);
        QFETCH(bool, closed);
        QTemporaryDir proc;
        // An empty state writes nothing, so the folder has no LID0 at all, as on a desktop
        // machine.
        if (!state.isEmpty())
            writeLid(proc.path(), state);
        UPowerLidState lid(proc.path());
        QCOMPARE(lid.isLidClosed(), closed);
    }

    void upowerDecidesWhenPresent()
    {
        QVERIFY(startMock(QStringLiteral("upower"), QStringLiteral("org.freedesktop.UPower")));
        QTemporaryDir proc;
        // The button file says open for the whole test, so a closed lid further down can only have
        // come from UPower.
        writeLid(proc.path(), "open");
        UPowerLidState lid(proc.path());
        QVERIFY(!lid.isLidClosed());

        // Properties.Set takes its value as a D-Bus variant, hence the QDBusVariant around the
        // bool.
        const auto setLid = [](const QString &property, bool value) {
            callMock(QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                     {QStringLiteral("org.freedesktop.UPower"), property,
                      QVariant::fromValue(QDBusVariant(value))});
        };
        setLid(QStringLiteral("LidIsClosed"), true);
        QVERIFY(lid.isLidClosed());

        // A machine whose UPower reports no lid has an open one.
        setLid(QStringLiteral("LidIsPresent"), false);
        // LidIsClosed is still true at this point, so the missing lid has to outweigh it.
        QVERIFY(!lid.isLidClosed());
    }

    void wakeIsReportedAfterSleep()
    {
        QVERIFY(startMock(QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1")));
        LogindWakeMonitor monitor;
        QSignalSpy woke(&monitor, &SystemWakeMonitor::woke);
        // EmitSignal takes the interface, the signal name, the signature ("b" for one bool) and an
        // array of variants, which is why the bool is wrapped before it goes into the list. logind
        // sends true before the sleep and false after it.
        const auto prepareForSleep = [](bool sleeping) {
            callMock(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"),
                     {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                      QStringLiteral("b"), QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(sleeping))})});
        };
        prepareForSleep(true);
        // An absent signal can't be waited for, so this leaves time for a wrong one to arrive.
        QTest::qWait(200);
        QCOMPARE(woke.count(), 0); // going to sleep is not waking up
        prepareForSleep(false);
        // The spy counts from its creation, so 1 means that the second signal alone was reported.
        QTRY_COMPARE(woke.count(), 1);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestLidAndWake)
#include "tst_lidandwake.moc"
