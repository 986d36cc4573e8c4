// The sound server backend while its server goes away and comes back, with
// several threads using it meanwhile: a thread's reconnect must never free
// or null the context under another thread's call.
#include "OwnSoundServer.h"
#include "TestEnvironment.h"
#include "platform/linux/PulseAudioBackend.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

class TestPulseReconnect : public QObject
{
    Q_OBJECT

private slots:
    void reconnectsWhileOtherThreadsCall()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("needs pulseaudio");
        QTemporaryDir folder;
        // Locals are destroyed in reverse order, so the server goes before the folder it was
        // given, and the backend declared further down goes before the server.
        OwnSoundServer server(folder.path());
        QVERIFY(server.start());
        const QByteArray sessionServer = qgetenv("PULSE_SERVER");
        // Set before the backend is constructed, so that it finds this server and not the
        // session's.
        qputenv("PULSE_SERVER", server.address());
        const auto restore = qScopeGuard([&sessionServer] {
            // qgetenv gives an empty array for an unset variable too, so an empty value is
            // restored by unsetting it.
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
                // Starting at the worker's own number puts the four threads in different calls
                // from the outset: worker 2 begins with case 2, then goes on to 3, 0 and 1.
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
                            // The result is ignored because the server may be down at this moment;
                            // only the calls overlapping a reconnect matter.
                            stream->start(&error);
                            stream->stop();
                        }
                    }
                }
            });
        }
        // A failed check returns from the test early, and destroying a thread that is still
        // joinable ends the process. Declared last, this guard runs first, while the backend and
        // the stop flag still exist.
        const auto join = qScopeGuard([&] {
            stop = true;
            for (std::thread &worker : workers)
                worker.join();
        });
        for (int round = 0; round < 5; ++round) {
            server.kill();
            // The main thread polls the backend as well, making it a fifth concurrent caller.
            QTRY_VERIFY_WITH_TIMEOUT(audio.inputDevices().isEmpty(), 30000);
            QVERIFY(server.start());
            QTRY_COMPARE_WITH_TIMEOUT(audio.inputDevices().size(), 1, 30000);
        }
    }
};

PARLINO_TEST_GUILESS_MAIN(TestPulseReconnect)
#include "tst_pulsereconnect.moc"
