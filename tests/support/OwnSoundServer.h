#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

// A sound server of a test's own, on a private socket in folder, with one
// microphone, for tests that kill it: PulseAudio, or PipeWire with its
// PulseAudio layer when the test runs on PipeWire (with-pipewire --serve,
// which takes all its processes with it when it is killed).
class OwnSoundServer
{
public:
    explicit OwnSoundServer(const QString &folder) : m_folder(folder), m_socket(folder + QStringLiteral("/native")) {}
    ~OwnSoundServer() { kill(); }

    QByteArray address() const { return "unix:" + QFile::encodeName(m_socket); }

    // Starts it and waits until it answers and has its microphone.
    bool start()
    {
        const QString pipewire = qEnvironmentVariable("PARLINO_WITH_PIPEWIRE");
        // PulseAudio off the session bus, where the session's own server has
        // the name, and its files in folder; PipeWire's session manager needs
        // the bus, and takes no name.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (pipewire.isEmpty()) {
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_folder);
            environment.insert(QStringLiteral("PULSE_STATE_PATH"), m_folder);
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!pipewire.isEmpty())
            m_process.start(pipewire, {QStringLiteral("--serve"), m_folder});
        else
            m_process.start(QStringLiteral("pulseaudio"),
                            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                             QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"),
                             QStringLiteral("-L"),
                             QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + m_socket,
                             QStringLiteral("-L"), QStringLiteral("module-null-source source_name=ownmic")});
        if (!m_process.waitForStarted(20000))
            return false;
        return QTest::qWaitFor(
            [this] {
                QProcess pactl;
                pactl.start(QStringLiteral("pactl"), {QStringLiteral("-s"), QString::fromUtf8(address()),
                                                      QStringLiteral("list"), QStringLiteral("short"),
                                                      QStringLiteral("sources")});
                if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
                    return false;
                const QByteArray sources = pactl.readAllStandardOutput();
                return sources.contains("ownmic") || sources.contains("virtmic");
            },
            30000);
    }
    // Kills it, as a crash would.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(20000);
    }

private:
    QString m_folder;
    QString m_socket;
    QProcess m_process;
};
