// The sound server backend while its server goes away and comes back, with
// several threads using it meanwhile: a thread's reconnect must never free
// or null the context under another thread's call.
#include "TestEnvironment.h"
#include "platform/linux/PulseAudioBackend.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A PulseAudio server of the test's own, on a private socket, with one
// microphone; it can be killed and started again.
class OwnSoundServer
{
public:
    explicit OwnSoundServer(const QString &folder) : m_socket(folder + QStringLiteral("/native")) {}
    ~OwnSoundServer() { kill(); }

    QByteArray address() const { return "unix:" + QFile::encodeName(m_socket); }

    bool start()
    {
        // Off the session bus, where the session's own server has the name.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("pulseaudio"),
                        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                         QStringLiteral("-L"),
                         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + m_socket,
                         QStringLiteral("-L"), QStringLiteral("module-null-source source_name=ownmic")});
        if (!m_process.waitForStarted(20000))
            return false;
        return QTest::qWaitFor(
            [this] {
                QProcess pactl;
                pactl.start(QStringLiteral("pactl"), {QStringLiteral("-s"), QString::fromUtf8(address()),
                                                      QStringLiteral("info")});
                return pactl.waitForFinished(10000) && pactl.exitCode() == 0;
            },
            30000);
    }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(20000);
    }

private:
    QString m_socket;
    QProcess m_process;
};

} // namespace

class TestPulseReconnect : public QObject
{
    Q_OBJECT

private slots:
    void reconnectsWhileOtherThreadsCall()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("needs pulseaudio");
        QTemporaryDir folder;
        OwnSoundServer server(folder.path());
        QVERIFY(server.start());
        const QByteArray sessionServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", server.address());
        const auto restore = qScopeGuard([&sessionServer] {
            if (sessionServer.isEmpty())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", sessionServer);
        });

        PulseAudioBackend audio;
        QCOMPARE(audio.inputDevices().size(), 1);
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (int worker = 0; worker < 4; ++worker) {
            workers.emplace_back([&audio, &stop, worker] {
                for (int call = worker; !stop; ++call) {
                    switch (call % 4) {
                    case 0:
                        audio.inputDevices();
                        break;
                    case 1:
                        audio.defaultInputDevice();
                        break;
                    case 2:
                        audio.deviceInputFormat(audio.defaultInputDevice());
                        break;
                    default:
                        if (auto stream = audio.createCaptureStream([] {})) {
                            QString error;
                            stream->start(&error);
                            stream->stop();
                        }
                    }
                }
            });
        }
        const auto join = qScopeGuard([&] {
            stop = true;
            for (std::thread &worker : workers)
                worker.join();
        });
        for (int round = 0; round < 5; ++round) {
            server.kill();
            QTRY_VERIFY_WITH_TIMEOUT(audio.inputDevices().isEmpty(), 30000);
            QVERIFY(server.start());
            QTRY_COMPARE_WITH_TIMEOUT(audio.inputDevices().size(), 1, 30000);
        }
    }
};

PARLINO_TEST_GUILESS_MAIN(TestPulseReconnect)
#include "tst_pulsereconnect.moc"
