#include "speech/AudioRecorder.h"
#include "AudioTestSupport.h"
#include "MicrophoneFeeder.h"
#include "OwnSoundServer.h"
#include "SpokenAudio.h"
#include "TestEnvironment.h"
#include "platform/fake/FakeLidState.h"
#include "platform/fake/FakeScreenChangeMonitor.h"
#include "platform/fake/FakeWakeMonitor.h"
#include "platform/linux/PulseAudioBackend.h"
#include "shared/Settings.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <deque>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace AudioTestSupport;
using namespace std::chrono_literals;

namespace {

QString pactl(const QStringList &arguments)
{
    return runTool(QStringLiteral("pactl"), arguments);
}


// Whether the server has a capture stream of ours (a source output).
bool hasCaptureStream()
{
    return !pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}).isEmpty();
}

// A recorder on the real server; the lid stays open, the system awake and
// the screens as they are.
struct PulseRecorder {
    PulseRecorder() { recorder.setTemporaryFolder(temp.path()); }
    PulseAudioBackend backend;
    FakeLidState lid;
    FakeWakeMonitor wake;
    FakeScreenChangeMonitor screens;
    QTemporaryDir temp;
    Settings settings{temp.filePath(QStringLiteral("settings.conf"))};
    AudioRecorder recorder{{backend, lid, wake, screens}, settings, TimerSource::system()};
};

} // namespace

// The recorder and the device machinery against a real PulseAudio server
// with a virtual microphone (started by scripts/test-session).
class TestPulseAudioRecording : public QObject
{
    Q_OBJECT

    QTemporaryDir fixtures;
    std::unique_ptr<MicrophoneFeeder> feeder;
    QHash<QString, QByteArray> speech; // 48 kHz 16-bit mono

    // A microphone the server makes up, fed by nobody: a pipe, which
    // PulseAudio and PipeWire's PulseAudio layer both make. The module's index.
    QString loadPipeSource(const QString &name, const QString &description)
    {
        return pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                      QStringLiteral("source_name=") + name,
                      QStringLiteral("file=") + fixtures.filePath(name + QStringLiteral(".fifo")),
                      QStringLiteral("source_properties=device.description=") + description});
    }

    // Waits until the backend has seen everything the server did so far:
    // adds and removes a microphone and waits for both events.
    void settleEvents(QSignalSpy &spy)
    {
        const int before = spy.count();
        const QString module = loadPipeSource(QStringLiteral("parlino_barrier"), QStringLiteral("barrier"));
        QTRY_COMPARE(spy.count(), before + 1);
        pactl({QStringLiteral("unload-module"), module});
        QTRY_COMPARE(spy.count(), before + 2);
    }

private slots:
    void initTestCase()
    {
        const QByteArray fifo = qgetenv("PARLINO_VIRTUAL_MIC_FIFO");
        if (fifo.isEmpty() || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        QVERIFY(!pactl({QStringLiteral("info")}).startsWith(QStringLiteral("<failed")));
        pactl({QStringLiteral("set-default-source"), QStringLiteral("virtmic")});

        const QList<std::pair<QString, QString>> phrases = {
            {QStringLiteral("en"), QStringLiteral("Hello, this is a test.")},
            {QStringLiteral("cmn"), QStringLiteral("你好，世界。")},
        };
        for (const auto &[voice, text] : phrases) {
            QString error;
            speech.insert(voice, spokenAudio(voice, text, fixtures.path(), &error));
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(speech.value(voice).size() > 96000); // over a second of speech
        }
        feeder = std::make_unique<MicrophoneFeeder>(fifo);
        QVERIFY(feeder->isOpen());
    }

    void cleanupTestCase() { feeder.reset(); }

    void dictation_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::newRow("English dictation") << QStringLiteral("en");
        QTest::newRow("Chinese dictation") << QStringLiteral("cmn");
    }

    void dictation()
    {
        QFETCH(QString, voice);
        PulseRecorder pulse;
        AudioRecorder &recorder = pulse.recorder;
        std::mutex chunkMutex;
        QList<QByteArray> chunks;
        std::chrono::steady_clock::time_point firstChunkAt;
        QList<float> levels;
        int deviceChanges = 0;
        recorder.setOnPCMChunk([&](const QByteArray &chunk) {
            std::lock_guard lock(chunkMutex);
            if (chunks.isEmpty())
                firstChunkAt = std::chrono::steady_clock::now();
            chunks.append(chunk);
        });
        recorder.setOnAudioLevel([&](float level) { levels.append(level); });
        recorder.setOnDeviceChangeDuringRecording([&] { ++deviceChanges; });
        QSignalSpy deviceEvents(&pulse.backend, &AudioBackend::devicesChanged);

        recorder.prepare();
        // The take runs from the start call: audio flows while the start
        // writes its diagnostics.
        QElapsedTimer wallClock;
        wallClock.start();
        const std::optional<AudioRecorderError> error = recorder.startRecording();
        QVERIFY2(!error, error ? qPrintable(error->localizedDescription()) : "");

        // Before anyone speaks the waveform stays flat.
        QTRY_VERIFY(levels.size() >= 2);
        QVERIFY2(*std::max_element(levels.begin(), levels.end()) < 0.01f, qPrintable(QString::number(levels.first())));
        levels.clear();

        feeder->play(speech.value(voice));
        QTRY_VERIFY_WITH_TIMEOUT(feeder->isIdle(), 10000);
        const qsizetype heard = levels.size();
        QTRY_VERIFY(levels.size() > heard + 1); // the tail of the speech has come through
        QVERIFY(*std::max_element(levels.begin(), levels.end()) > 0.1f);

        const RecordingResult result = recorder.stopRecording();
        const double elapsed = wallClock.elapsed() / 1000.0;
        QCOMPARE(result.kind, RecordingResult::Kind::success);

        const Wav wav = readWavFile(result.fileURL);
        QVERIFY(wav.canonical);
        QCOMPARE(wav.channels, quint16(1));
        QCOMPARE(wav.sampleRate, 16000u);
        QCOMPARE(wav.bitsPerSample, quint16(16));
        const double seconds = wav.data.size() / 32000.0;
        {
            std::lock_guard lock(chunkMutex);
            // The take holds all the audio the microphone gave from the first
            // chunk to the stop, and little less from the start call: a loaded
            // machine may be slow to start the stream, never to lose what it
            // gave. A block the feeder could not write (the server fell behind)
            // is audio the microphone never gave.
            const double dropped = feeder->bytesDroppedBetween(firstChunkAt, result.stoppedAt) / 96000.0;
            const double sinceFirstChunk =
                std::chrono::duration<double>(result.stoppedAt - firstChunkAt).count();
            QVERIFY2(seconds > sinceFirstChunk - dropped - 0.1 && seconds > elapsed - dropped - 1.0
                         && seconds <= elapsed + 0.1,
                     qPrintable(QStringLiteral("%1 s of audio in %2 s (%3 s from the first chunk), %4 s of it not fed")
                                    .arg(seconds)
                                    .arg(elapsed)
                                    .arg(sinceFirstChunk)
                                    .arg(dropped)));
            QCOMPARE(chunks.join(), wav.data);
        }

        // Starting and stopping the stream is no device change.
        QCOMPARE(deviceChanges, 0);
        settleEvents(deviceEvents);
        QCOMPARE(deviceEvents.count(), 2);
    }

    void devicesFollowTheServer()
    {
        PulseAudioBackend backend;
        QSignalSpy deviceEvents(&backend, &AudioBackend::devicesChanged);
        QList<AudioInputDevice> devices = backend.inputDevices();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.first().uid, QStringLiteral("virtmic"));
        // The user reads the source's description, as the desktop's sound settings show it.
        QCOMPARE(devices.first().name, QStringLiteral("虚拟麦克风"));
        QVERIFY(devices.first().isDefault);
        QCOMPARE(backend.defaultInputDevice(), devices.first().id);
        QCOMPARE(backend.deviceInputFormat(devices.first().id)->sampleRate, 48000.0);

        // Speakers bring only a monitor source: never an input, never an event.
        const QString speakers = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                        QStringLiteral("sink_name=parlino_speakers")});
        const QString usbMic = loadPipeSource(QStringLiteral("parlino_usbmic"), QStringLiteral("USB麦克风"));
        QTRY_COMPARE(deviceEvents.count(), 1);
        devices = backend.inputDevices();
        QStringList uids;
        for (const AudioInputDevice &device : devices)
            uids.append(device.uid);
        QCOMPARE(uids, (QStringList{QStringLiteral("virtmic"), QStringLiteral("parlino_usbmic")}));
        QCOMPARE(devices.last().name, QStringLiteral("USB麦克风"));

        // Our own switch of the default is no news; someone else's is.
        QString error;
        QVERIFY2(backend.setDefaultInputDevice(QStringLiteral("parlino_usbmic"), &error), qPrintable(error));
        QCOMPARE(pactl({QStringLiteral("get-default-source")}), QStringLiteral("parlino_usbmic"));
        pactl({QStringLiteral("set-default-source"), QStringLiteral("virtmic")});
        QTRY_COMPARE(deviceEvents.count(), 2);
        QVERIFY(!backend.setDefaultInputDevice(QStringLiteral("no_such_source"), &error));
        QVERIFY(!error.isEmpty());

        pactl({QStringLiteral("unload-module"), usbMic});
        QTRY_COMPARE(deviceEvents.count(), 3);
        pactl({QStringLiteral("unload-module"), speakers});
        settleEvents(deviceEvents);
        QCOMPARE(deviceEvents.count(), 5);
        QCOMPARE(backend.inputDevices().size(), 1);
    }

    void microphoneIsInUseOnlyDuringATake()
    {
        PulseRecorder pulse;
        AudioRecorder &recorder = pulse.recorder;
        std::atomic<qsizetype> capturedBytes = 0;
        recorder.setOnPCMChunk([&](const QByteArray &chunk) { capturedBytes += chunk.size(); });
        recorder.prepare();
        QVERIFY(!hasCaptureStream());
        for (int take = 0; take < 2; ++take) {
            QVERIFY(!recorder.startRecording());
            QVERIFY(hasCaptureStream());
            QTRY_VERIFY(capturedBytes >= (take + 1) * 12800); // 0.4 s of audio
            QCOMPARE(recorder.stopRecording().kind, RecordingResult::Kind::success);
            QVERIFY(!hasCaptureStream());
        }
    }

    void takeHoldsTheAudioUpToTheStop_data()
    {
        QTest::addColumn<int>("stallMilliseconds");
        QTest::addColumn<double>("excessMilliseconds"); // what may follow the stop
        QTest::newRow("capture thread keeping up") << 0 << 40.0;
        // The stop waits for the capture thread while the server queues
        // audio for us: before the stop call it is the take's, after it not.
        // Where the server stood at the stop is worked out from its timing,
        // which a loaded machine reports late: some tens of milliseconds may
        // slip in, never the 200 ms the stall queues.
        QTest::newRow("capture thread held up at the stop") << 200 << 120.0;
    }

    void takeHoldsTheAudioUpToTheStop()
    {
        QFETCH(int, stallMilliseconds);
        PulseRecorder pulse;
        AudioRecorder &recorder = pulse.recorder;
        std::atomic<qsizetype> capturedBytes = 0;
        std::atomic<bool> stallNext = false, stalling = false;
        recorder.setOnPCMChunk([&](const QByteArray &chunk) {
            capturedBytes += chunk.size();
            if (stallNext.exchange(false)) {
                stalling = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(stallMilliseconds));
            }
        });
        recorder.prepare();
        QVERIFY(!recorder.startRecording());
        QTRY_VERIFY(capturedBytes > 0);

        // A tone starts while the take runs and is still flowing at the stop.
        QByteArray tone;
        for (const float sample : sine(1000, 48000, 48000 * 3, 0.5f)) {
            char bytes[2];
            qToLittleEndian<qint16>(qint16(sample * 32767), bytes);
            tone.append(bytes, 2);
        }
        const qint64 fedBefore = feeder->bytesWritten();
        feeder->play(tone);
        QTRY_VERIFY_WITH_TIMEOUT(feeder->bytesWritten() - fedBefore >= 96000, 10000); // a second of it
        if (stallMilliseconds > 0) {
            stallNext = true;
            QTRY_VERIFY(stalling);
        }
        const RecordingResult result = recorder.stopRecording();
        const double fedMilliseconds = double(feeder->bytesWrittenBefore(result.stoppedAt) - fedBefore) / 96.0;
        feeder->clear();
        QCOMPARE(result.kind, RecordingResult::Kind::success);

        const std::vector<qint16> samples = samplesOf(readWavFile(result.fileURL).data);
        const auto onset = std::find_if(samples.begin(), samples.end(), [](qint16 s) { return std::abs(s) > 4000; });
        QVERIFY(onset != samples.end());
        const double heardMilliseconds = double(samples.end() - onset) / 16.0;
        QFETCH(double, excessMilliseconds);
        // Nothing before the stop is lost, and nothing long after it is kept.
        QVERIFY2(heardMilliseconds >= fedMilliseconds - 40.0 && heardMilliseconds <= fedMilliseconds + excessMilliseconds,
                 qPrintable(QStringLiteral("%1 ms of the tone in the take, %2 ms fed before the stop")
                                .arg(heardMilliseconds)
                                .arg(fedMilliseconds)));
    }

    void recorderSwitchesTheDefaultAndStopsTakesOnDeviceChanges()
    {
        PulseRecorder pulse;
        AudioRecorder &recorder = pulse.recorder;
        int deviceChanges = 0;
        QStringList notices;
        recorder.setOnDeviceChangeDuringRecording([&] { ++deviceChanges; });
        recorder.setOnDeviceAutoSwitched([&](const QString &name) { notices.append(name); });
        QSignalSpy deviceEvents(&pulse.backend, &AudioBackend::devicesChanged);
        recorder.prepare();

        const QString usbMic = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                      QStringLiteral("source_name=parlino_usbmic"),
                                      QStringLiteral("description=USB麦克风")});
        recorder.setInputDevice(QStringLiteral("parlino_usbmic"));
        QCOMPARE(pactl({QStringLiteral("get-default-source")}), QStringLiteral("parlino_usbmic"));
        recorder.setInputDevice(QStringLiteral("virtmic"));
        QCOMPARE(pactl({QStringLiteral("get-default-source")}), QStringLiteral("virtmic"));
        recorder.setInputDevice(std::nullopt);
        // The microphone's arrival is the one device event: it must not
        // reach the recorder during the take.
        QTRY_COMPARE(deviceEvents.count(), 1);

        // The server moving the take's stream to a source of another format
        // asks the controller to stop the take; its stop rebuilds.
        std::atomic<qsizetype> capturedBytes = 0;
        recorder.setOnPCMChunk([&](const QByteArray &chunk) { capturedBytes += chunk.size(); });
        QElapsedTimer takeTime;
        takeTime.start();
        QVERIFY(!recorder.startRecording());
        const QString streams = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
        QCOMPARE(streams.count(QLatin1Char('\n')), 0); // exactly our one stream
        pactl({QStringLiteral("move-source-output"), streams.section(QLatin1Char('\t'), 0, 0),
               QStringLiteral("parlino_usbmic")});
        QTRY_COMPARE(deviceChanges, 1);
        QVERIFY(debugLogText().contains(QStringLiteral("[Recorder] 音频配置变化，录音中，通知 App 层自动停止")));
        // A null source may hand over a burst at once: the take also lasts long enough.
        QTRY_VERIFY(capturedBytes >= 12800 && takeTime.elapsed() > 400);
        QCOMPARE(recorder.stopRecording().kind, RecordingResult::Kind::success);
        QVERIFY(debugLogText().contains(QStringLiteral("[Recorder] 录音结束，执行延迟重建")));

        // Unplugging a microphone during a take asks the controller to stop
        // it; the take itself goes on and is complete.
        capturedBytes = 0;
        QVERIFY(!recorder.startRecording());
        pactl({QStringLiteral("unload-module"), usbMic});
        QTRY_VERIFY(deviceChanges >= 2);
        QTRY_VERIFY(capturedBytes >= 16000); // half a second of audio
        QCOMPARE(recorder.stopRecording().kind, RecordingResult::Kind::success);
        QVERIFY(notices.isEmpty());
        QCOMPARE(pactl({QStringLiteral("get-default-source")}), QStringLiteral("virtmic"));
    }

    // The sound server dies mid-take: the stream's failure reaches the
    // recorder, which asks for the stop, and the take holds the audio up to
    // then, marked cut short. A server of the test's own, so that the
    // session's stays up.
    void takeWhoseServerDiesIsCutShort()
    {
        QTemporaryDir runtime;
        OwnSoundServer server(runtime.path());
        QVERIFY(server.start());
        const QByteArray sessionServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", server.address());
        auto pulse = std::make_unique<PulseRecorder>();
        AudioRecorder &recorder = pulse->recorder;
        std::atomic<int> stopsAsked = 0;
        recorder.setOnDeviceChangeDuringRecording([&] { ++stopsAsked; });
        recorder.prepare();
        qputenv("PULSE_SERVER", sessionServer);
        std::atomic<qsizetype> capturedBytes = 0;
        recorder.setOnPCMChunk([&](const QByteArray &chunk) { capturedBytes += chunk.size(); });
        QElapsedTimer takeTime;
        takeTime.start();
        QVERIFY(!recorder.startRecording());
        // A null source may hand over a burst at once: the take also lasts long enough.
        QTRY_VERIFY(capturedBytes >= 12800 && takeTime.elapsed() > 400);
        server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(stopsAsked >= 1, 20000);
        QVERIFY(debugLogText().contains(QStringLiteral("[Recorder] 录音流中断，录音中，通知 App 层自动停止")));
        const RecordingResult take = recorder.stopRecording();
        QCOMPARE(take.kind, RecordingResult::Kind::success);
        QVERIFY(take.cutShort);
        QVERIFY(QFileInfo(take.fileURL).size() > 44);
        QFile::remove(take.fileURL);
    }

    // Which sources count as hardware microphones, as the server describes
    // them. Virtual ones are never switched to by the automatic rule.
    void sourceKinds_data()
    {
        QTest::addColumn<QStringList>("module");
        QTest::addColumn<bool>("hardware");
        QTest::addColumn<bool>("builtIn");
        const QString fifo = fixtures.filePath(QStringLiteral("kind.fifo"));
        QTest::newRow("null source") << QStringList{QStringLiteral("module-null-source")} << false << false;
        QTest::newRow("pipe source")
            << QStringList{QStringLiteral("module-pipe-source"), QStringLiteral("file=") + fifo} << false << false;
        QTest::newRow("remapped microphone")
            << QStringList{QStringLiteral("module-remap-source"), QStringLiteral("master=virtmic")} << false << false;
        QTest::newRow("echo-cancelled microphone")
            << QStringList{QStringLiteral("module-echo-cancel"), QStringLiteral("source_master=virtmic"),
                           QStringLiteral("sink_master=speakers"), QStringLiteral("aec_method=null")}
            << false << false;
        QTest::newRow("remapped microphone claiming a USB bus")
            << QStringList{QStringLiteral("module-remap-source"), QStringLiteral("master=virtmic"),
                           QStringLiteral("source_properties=device.bus=usb")}
            << false << false;
        QTest::newRow("USB microphone")
            << QStringList{QStringLiteral("module-pipe-source"), QStringLiteral("file=") + fifo,
                           QStringLiteral("source_properties=device.bus=usb")}
            << true << false;
        QTest::newRow("headset by form factor")
            << QStringList{QStringLiteral("module-pipe-source"), QStringLiteral("file=") + fifo,
                           QStringLiteral("source_properties=device.form_factor=headset")}
            << true << false;
        QTest::newRow("built-in microphone on the PCI bus")
            << QStringList{QStringLiteral("module-pipe-source"), QStringLiteral("file=") + fifo,
                           QStringLiteral("source_properties=device.bus=pci")}
            << true << true;
    }

    void sourceKinds()
    {
        QFETCH(QStringList, module);
        QFETCH(bool, hardware);
        QFETCH(bool, builtIn);
        QFile::remove(fixtures.filePath(QStringLiteral("kind.fifo")));
        const QString index = pactl(QStringList{QStringLiteral("load-module")} + module
                                    + QStringList{QStringLiteral("source_name=parlino_kind")});
        // PipeWire's PulseAudio layer has no null source.
        if (index.contains(QStringLiteral("No such entity")))
            QSKIP("the sound server has no such module");
        QVERIFY2(!index.startsWith(QStringLiteral("<failed")), qPrintable(index));
        PulseAudioBackend backend;
        const QList<AudioInputDevice> devices = backend.inputDevices();
        pactl({QStringLiteral("unload-module"), index});
        const auto found = std::find_if(devices.begin(), devices.end(), [](const AudioInputDevice &device) {
            return device.uid == QStringLiteral("parlino_kind");
        });
        QVERIFY(found != devices.end());
        QCOMPARE(found->isHardware, hardware);
        QCOMPARE(found->isBuiltIn, builtIn);
        // The test session's own microphone is a pipe as well.
        QCOMPARE(devices.first().uid, QStringLiteral("virtmic"));
        QVERIFY(!devices.first().isHardware);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestPulseAudioRecording)
#include "tst_pulseaudiorecording.moc"
