#include "speech/AudioRecorder.h"
#include "AudioTestSupport.h"
#include "TestEnvironment.h"
#include "platform/fake/FakeLidState.h"
#include "platform/fake/FakeWakeMonitor.h"
#include "platform/linux/PulseAudioBackend.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <deque>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace AudioTestSupport;
using namespace std::chrono_literals;

namespace {

// Feeds the virtual microphone's FIFO in real time, 20 ms at a time: queued
// speech first, silence when there is none, as a real microphone would. The
// server reads the FIFO only while someone records; meanwhile the blocks are
// dropped, and the pipe is kept small, so a take never starts with a backlog
// of old audio.
class MicrophoneFeeder
{
public:
    explicit MicrophoneFeeder(const QByteArray &fifo)
    {
        m_fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETPIPE_SZ, 4096);
        if (m_fd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~MicrophoneFeeder()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    // Queues 48 kHz 16-bit mono samples.
    void play(const QByteArray &pcm)
    {
        std::lock_guard lock(m_mutex);
        m_queue.insert(m_queue.end(), pcm.begin(), pcm.end());
    }
    bool isIdle() const
    {
        std::lock_guard lock(m_mutex);
        return m_queue.empty();
    }

private:
    void run()
    {
        constexpr size_t blockBytes = 960 * 2; // 20 ms at 48 kHz
        auto deadline = std::chrono::steady_clock::now();
        while (m_running) {
            QByteArray block(blockBytes, '\0');
            {
                std::lock_guard lock(m_mutex);
                const size_t n = std::min(blockBytes, m_queue.size());
                std::copy_n(m_queue.begin(), n, block.begin());
                m_queue.erase(m_queue.begin(), m_queue.begin() + qsizetype(n));
            }
            if (::write(m_fd, block.constData(), blockBytes) < 0 && errno != EAGAIN)
                return;
            deadline += 20ms;
            std::this_thread::sleep_until(deadline);
        }
    }

    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    mutable std::mutex m_mutex;
    std::deque<char> m_queue;
};

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString pactl(const QStringList &arguments)
{
    return run(QStringLiteral("pactl"), arguments);
}


// A recorder on the real server; the lid stays open and the system awake.
struct PulseRecorder {
    PulseRecorder() { recorder.setTemporaryFolder(temp.path()); }
    PulseAudioBackend backend;
    FakeLidState lid;
    FakeWakeMonitor wake;
    QTemporaryDir temp;
    AudioRecorder recorder{backend, lid, wake};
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

    // Waits until the backend has seen everything the server did so far:
    // adds and removes a microphone and waits for both events.
    void settleEvents(QSignalSpy &spy)
    {
        const int before = spy.count();
        const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                      QStringLiteral("source_name=parlino_barrier")});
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
            const QString wav = fixtures.filePath(voice + QStringLiteral(".wav"));
            const QString raw = fixtures.filePath(voice + QStringLiteral(".raw"));
            QCOMPARE(run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"),
                                                     QStringLiteral("190"), QStringLiteral("-w"), wav, text}),
                     QString());
            QCOMPARE(run(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                                 QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                                                 QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                                 QStringLiteral("-t"), QStringLiteral("raw"), raw}),
                     QString());
            QFile file(raw);
            QVERIFY(file.open(QIODevice::ReadOnly));
            speech.insert(voice, file.readAll());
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
        QList<float> levels;
        int deviceChanges = 0;
        recorder.setOnPCMChunk([&](const QByteArray &chunk) {
            std::lock_guard lock(chunkMutex);
            chunks.append(chunk);
        });
        recorder.setOnAudioLevel([&](float level) { levels.append(level); });
        recorder.setOnDeviceChangeDuringRecording([&] { ++deviceChanges; });
        QSignalSpy deviceEvents(&pulse.backend, &AudioBackend::devicesChanged);

        recorder.prepare();
        QElapsedTimer wallClock;
        const std::optional<AudioRecorderError> error = recorder.startRecording();
        QVERIFY2(!error, error ? qPrintable(error->localizedDescription()) : "");
        wallClock.start();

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
        QVERIFY2(seconds > elapsed - 0.45 && seconds <= elapsed + 0.1,
                 qPrintable(QStringLiteral("%1 s of audio in %2 s").arg(seconds).arg(elapsed)));
        {
            std::lock_guard lock(chunkMutex);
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
        QVERIFY(devices.first().isDefault);
        QCOMPARE(backend.defaultInputDevice(), devices.first().id);
        QCOMPARE(backend.deviceInputFormat(devices.first().id)->sampleRate, 48000.0);

        // Speakers bring only a monitor source: never an input, never an event.
        const QString speakers = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                        QStringLiteral("sink_name=parlino_speakers")});
        const QString usbMic = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                      QStringLiteral("source_name=parlino_usbmic")});
        QTRY_COMPARE(deviceEvents.count(), 1);
        devices = backend.inputDevices();
        QStringList uids;
        for (const AudioInputDevice &device : devices)
            uids.append(device.uid);
        QCOMPARE(uids, (QStringList{QStringLiteral("virtmic"), QStringLiteral("parlino_usbmic")}));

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

    void recorderSwitchesTheDefaultAndStopsTakesOnDeviceChanges()
    {
        PulseRecorder pulse;
        AudioRecorder &recorder = pulse.recorder;
        recorder.setTiming({50ms, 30000ms, 50ms});
        int deviceChanges = 0;
        QStringList notices;
        recorder.setOnDeviceChangeDuringRecording([&] { ++deviceChanges; });
        recorder.setOnDeviceAutoSwitched([&](const QString &name) { notices.append(name); });
        recorder.prepare();

        const QString usbMic = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                      QStringLiteral("source_name=parlino_usbmic")});
        recorder.setInputDevice(QStringLiteral("parlino_usbmic"));
        QCOMPARE(pactl({QStringLiteral("get-default-source")}), QStringLiteral("parlino_usbmic"));
        recorder.setInputDevice(QStringLiteral("virtmic"));
        QCOMPARE(pactl({QStringLiteral("get-default-source")}), QStringLiteral("virtmic"));
        recorder.setInputDevice(std::nullopt);

        // The server moving the prepared stream to a source of another format
        // leads to a debounced rebuild back on the default source.
        const QString streams = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
        QCOMPARE(streams.count(QLatin1Char('\n')), 0); // exactly our one stream
        pactl({QStringLiteral("move-source-output"), streams.section(QLatin1Char('\t'), 0, 0),
               QStringLiteral("parlino_usbmic")});
        QTRY_VERIFY(debugLogText().contains(QStringLiteral("[Recorder] 音频配置变化，500ms后重建")));
        QTRY_VERIFY(pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")})
                        .section(QLatin1Char('\t'), 1, 1)
                    == QString::number(pulse.backend.defaultInputDevice()));

        // Unplugging a microphone during a take asks the controller to stop
        // it; the take itself goes on and is complete.
        std::atomic<qsizetype> capturedBytes = 0;
        recorder.setOnPCMChunk([&](const QByteArray &chunk) { capturedBytes += chunk.size(); });
        QVERIFY(!recorder.startRecording());
        pactl({QStringLiteral("unload-module"), usbMic});
        QTRY_VERIFY(deviceChanges >= 1);
        QTRY_VERIFY(capturedBytes >= 16000); // half a second of audio
        QCOMPARE(recorder.stopRecording().kind, RecordingResult::Kind::success);
        QVERIFY(notices.isEmpty());
        QCOMPARE(pactl({QStringLiteral("get-default-source")}), QStringLiteral("virtmic"));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestPulseAudioRecording)
#include "tst_pulseaudiorecording.moc"
