// The permissions as this desktop has them, against a sound server of the
// test's own (running with and without a microphone, and stopped), and the
// settings tools that a missing permission opens.
#include "AwaitTask.h"
#include "TestEnvironment.h"
#include "platform/AudioBackend.h"
#include "platform/Permissions.h"
#include "shared/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The tests share m_dir and a single socket path in it. PULSE_SERVER names that path for the whole
// run, so a client reaches whichever server is running at the moment, and at most one may run at a
// time. Each test builds its own Settings, AudioBackend and Permissions.
class TestLinuxPermissions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The bare socket path in the file system's encoding, set by initTestCase; the "unix:" prefix
    // is added only for PULSE_SERVER.
    QByteArray m_socket;

    // A private sound server with the modules given; false when it did not
    // start. Its socket comes last, so a client finds every module loaded.
    bool startServer(QProcess &server, const QStringList &modules)
    {
        // The wait below takes the existence of this file as the sign of a ready server, so a
        // stale one would report success at once.
        QFile::remove(QString::fromLocal8Bit(m_socket)); // left behind by a killed server
        // -n skips the default startup script, so the server has just the modules listed here.
        // --daemonize=no keeps it our child for kill() to reach, and the idle time of -1 keeps it
        // alive while no client is connected.
        QStringList arguments{QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                              QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"),
                              QStringLiteral("--log-target=file:") + m_dir.filePath(QStringLiteral("pulse.log"))};
        for (const QString &module : modules)
            arguments << QStringLiteral("-L") << module;
        // Anonymous access spares the clients an authentication cookie.
        arguments << QStringLiteral("-L")
                  << QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + QString::fromLocal8Bit(m_socket);
        // Off the session bus, where the test session's own server holds the name.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("DISPLAY"));
        server.setProcessEnvironment(environment);
        server.start(QStringLiteral("pulseaudio"), arguments);
        // Catches a program that cannot be run at all; one that runs but never opens its socket
        // ends in the timeout below.
        if (!server.waitForStarted(10000)) {
            qWarning("pulseaudio did not start: %s", qPrintable(server.errorString()));
            return false;
        }
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            if (QFile::exists(QString::fromLocal8Bit(m_socket)))
                return true;
            QTest::qWait(50);
        }
        // The log is shown only after the timeout. The process may still be running then; the
        // caller's QProcess kills it when it is destroyed.
        QFile log(m_dir.filePath(QStringLiteral("pulse.log")));
        if (log.open(QIODevice::ReadOnly))
            qWarning("sound server log: %s", log.readAll().constData());
        return false;
    }
    // A killed server cannot remove its socket file, which is why startServer does it. The wait
    // makes sure that the process is gone before the next check, and that the same QProcess can be
    // started again.
    static void stopServer(QProcess &server)
    {
        server.kill();
        server.waitForFinished(10000);
    }

private slots:
    // A skip in here skips every test of the class, since a sound server is needed by several of
    // them.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("pulseaudio is not installed");
        m_socket = QFile::encodeName(m_dir.filePath(QStringLiteral("native")));
        // Set before any AudioBackend exists, so the backends find the private server and not the
        // one of the desktop session.
        qputenv("PULSE_SERVER", "unix:" + m_socket);
    }

    void microphoneNeedsAServerWithACaptureDevice_data()
    {
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<bool>("granted");
        QTest::newRow("a server with a microphone")
            << QStringList{QStringLiteral("module-null-sink sink_name=speakers"), QStringLiteral("module-null-source source_name=mic")}
            << true;
        // A null sink brings a monitor source with it, so this server does list a source. Counting
        // sources alone would wrongly grant the microphone.
        QTest::newRow("speakers only: their monitor is no microphone")
            << QStringList{QStringLiteral("module-null-sink sink_name=speakers")} << false;
    }
    void microphoneNeedsAServerWithACaptureDevice()
    {
        QFETCH(QStringList, modules);
        QFETCH(bool, granted);
        QProcess server;
        QVERIFY(startServer(server, modules));
        Settings settings(m_dir.filePath(QStringLiteral("settings.ini")));
        const std::unique_ptr<AudioBackend> audio = AudioBackend::create();
        // Declared after audio and settings, which it was created with, so it is destroyed before
        // them.
        const std::unique_ptr<Permissions> permissions = Permissions::create(*audio, settings);
        QCOMPARE(awaitTask(permissions->check()).microphone, granted);
        stopServer(server);
    }

    // One Permissions object lives through the whole sequence of no server, server, stopped,
    // server again, and must answer false, true, false, true. An answer kept from the first check,
    // or a connection that is not renewed, would fail here.
    void aStoppedServerIsNoMicrophone()
    {
        Settings settings(m_dir.filePath(QStringLiteral("settings.ini")));
        const std::unique_ptr<AudioBackend> audio = AudioBackend::create();
        const std::unique_ptr<Permissions> permissions = Permissions::create(*audio, settings);
        QVERIFY(!awaitTask(permissions->check()).microphone); // none started yet

        QProcess server;
        QVERIFY(startServer(server, {QStringLiteral("module-null-source source_name=mic")}));
        QVERIFY(awaitTask(permissions->check()).microphone);
        stopServer(server);
        QVERIFY(!awaitTask(permissions->check()).microphone);

        // And it comes back with the server.
        QVERIFY(startServer(server, {QStringLiteral("module-null-source source_name=mic")}));
        QVERIFY(awaitTask(permissions->check()).microphone);
        stopServer(server);
    }

    // No sound server runs here: the answer has to follow the recorded consent in both directions,
    // starting from none.
    void screenCaptureIsOurOwnConsent()
    {
        // A file that no other test uses, so no consent is stored in it yet.
        Settings settings(m_dir.filePath(QStringLiteral("consent.ini")));
        const std::unique_ptr<AudioBackend> audio = AudioBackend::create();
        const std::unique_ptr<Permissions> permissions = Permissions::create(*audio, settings);
        QVERIFY(!awaitTask(permissions->check()).screenCapture);
        permissions->recordScreenCaptureConsent(true);
        QVERIFY(awaitTask(permissions->check()).screenCapture);
        permissions->recordScreenCaptureConsent(false);
        QVERIFY(!awaitTask(permissions->check()).screenCapture);
    }

    // Under XWayland the X server has XInput 2.1, yet its key events come
    // only from its own clients: hot keys count as missing there.
    void keyEventsNeedAnX11Session_data()
    {
        // In both environment columns an empty value means that the variable is unset.
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<bool>("keyEvents");
        QTest::newRow("X11 session") << QByteArray("x11") << QByteArray() << true;
        QTest::newRow("Wayland session") << QByteArray("wayland") << QByteArray() << false;
        QTest::newRow("Wayland display without a session type") << QByteArray() << QByteArray("wayland-0") << false;
        QTest::newRow("Wayland session with a Wayland display") << QByteArray("wayland") << QByteArray("wayland-0") << false;
    }
    void keyEventsNeedAnX11Session()
    {
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(bool, keyEvents);
        // The Wayland rows need the display too: with it present, their false comes from the
        // session variables and not from a missing X server.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on an X display of its own");
        const QByteArray oldType = qgetenv("XDG_SESSION_TYPE");
        const QByteArray oldWayland = qgetenv("WAYLAND_DISPLAY");
        const auto set = [](const char *name, const QByteArray &value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("XDG_SESSION_TYPE", sessionType);
        set("WAYLAND_DISPLAY", waylandDisplay);
        Settings settings(m_dir.filePath(QStringLiteral("session.ini")));
        const std::unique_ptr<AudioBackend> audio = AudioBackend::create();
        const std::unique_ptr<Permissions> permissions = Permissions::create(*audio, settings);
        // The result is kept and the environment put back before anything is compared, because a
        // failing QCOMPARE returns at once and would leave the changed variables to later tests.
        const PermissionStates states = awaitTask(permissions->check());
        set("XDG_SESSION_TYPE", oldType);
        set("WAYLAND_DISPLAY", oldWayland);
        QCOMPARE(states.keyEvents, keyEvents);
        // In each row the session counts as Wayland exactly when key events are missing.
        QCOMPARE(states.waylandSession, !keyEvents);
    }

    // The settings tools are found on PATH and started with fixed
    // arguments, without a shell.
    void settingsToolsOpenTheirPane_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("pane");
        QTest::addColumn<bool>("opened");
        // The arguments as echo prints them, separated by spaces.
        QTest::addColumn<QString>("arguments");
        QTest::newRow("GNOME sound") << "gnome-control-center" << int(Permissions::Pane::microphone) << true << "sound";
        QTest::newRow("the mixer for sound") << "pavucontrol" << int(Permissions::Pane::microphone) << true << "--tab=4";
        // An empty name creates no script, so PATH leads to an empty folder and opening has to
        // report false.
        QTest::newRow("no tool at all") << "" << int(Permissions::Pane::microphone) << false << "";
    }
    void settingsToolsOpenTheirPane()
    {
        QFETCH(QString, tool);
        QFETCH(int, pane);
        QFETCH(bool, opened);
        QFETCH(QString, arguments);
        QTemporaryDir bin;
        const QString record = bin.filePath(QStringLiteral("started"));
        if (!tool.isEmpty()) {
            QFile script(bin.filePath(tool));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho \"$@\" > '" + QFile::encodeName(record) + ".tmp' && /bin/mv '"
                         + QFile::encodeName(record) + ".tmp' '" + QFile::encodeName(record) + "'\n");
            // Linux refuses to execute a file that is still open for writing.
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        // PATH holds this folder alone, so tools installed on the machine can't be picked instead.
        qputenv("PATH", QFile::encodeName(bin.path()));
        Settings settings(m_dir.filePath(QStringLiteral("tools.ini")));
        const std::unique_ptr<AudioBackend> audio = AudioBackend::create();
        const std::unique_ptr<Permissions> permissions = Permissions::create(*audio, settings);
        const bool result = permissions->openSystemSettings(Permissions::Pane(pane));
        // Restored ahead of the checks, since a failing one leaves the function.
        qputenv("PATH", path);
        QCOMPARE(result, opened);
        if (!opened)
            return;
        // The tool runs as a separate process and may write its record after openSystemSettings
        // has returned.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile started(record);
        QVERIFY(started.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(started.readAll()).trimmed(), arguments);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestLinuxPermissions)
#include "tst_linuxpermissions.moc"
