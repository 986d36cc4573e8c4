// CPU cost of the capture path per second of 48 kHz audio: the level, the
// 16 kHz conversion, the chunk hand-off and the WAV write, first on
// synthetic buffers (the capture thread's work alone), then, when a sound
// server is reachable, a real take from a silent 48 kHz source (the whole
// process: the server connection, its thread and ours), and the 10 s after
// it while the recorder waits for the next take. Goal: under 1% of one core
// during the take, under 0.5% after it.
//
// Then the start latency: from the hot key's call of startRecording() to the
// first captured buffer, with the microphone opened only for the take.
// Goal: median under 30 ms. The bench source hands over the audio it holds
// as soon as a stream attaches; a sound card adds up to one period (the
// stream asks for 20 ms fragments) and, when the server had suspended an
// idle source, the time to resume it.
#include "speech/AudioRecorder.h"
#include "platform/fake/FakeAudioBackend.h"
#include "platform/fake/FakeLidState.h"
#include "platform/fake/FakeScreenChangeMonitor.h"
#include "platform/fake/FakeWakeMonitor.h"
#include "platform/linux/PulseAudioBackend.h"
#include "shared/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <random>
#include <sys/resource.h>

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void report(const char *what, double cpuSeconds, double audioSeconds)
{
    const double perSecond = cpuSeconds / audioSeconds;
    std::printf("%-44s %8.3f ms CPU per s of audio = %6.3f%% of one core (goal < 1%%)\n", what, perSecond * 1000,
                perSecond * 100);
}

void syntheticPath(const QString &folder)
{
    constexpr double rate = 48000;
    constexpr int seconds = 120;
    constexpr qsizetype buffer = 960; // 20 ms, as the server delivers it
    FakeAudioBackend backend;
    backend.devices = {{1, QStringLiteral("Bench"), QStringLiteral("bench"), true, true}};
    backend.defaultDevice = 1;
    FakeLidState lid;
    FakeWakeMonitor wake;
    FakeScreenChangeMonitor screens;
    Settings settings(folder + QStringLiteral("/synthetic.conf"));
    AudioRecorder recorder({backend, lid, wake, screens}, settings, TimerSource::system());
    recorder.setTemporaryFolder(folder);
    qsizetype chunkBytes = 0;
    recorder.setOnPCMChunk([&](const QByteArray &chunk) { chunkBytes += chunk.size(); });
    recorder.prepare();
    if (recorder.startRecording()) {
        std::printf("synthetic path: could not start\n");
        return;
    }
    // Speech-like input: a wandering tone with noise.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.02f);
    std::vector<float> samples(static_cast<size_t>(buffer));
    double cpu = 0;
    for (qsizetype done = 0; done < qsizetype(seconds * rate); done += buffer) {
        for (qsizetype i = 0; i < buffer; ++i) {
            const double t = double(done + i) / rate;
            samples[size_t(i)] = float(0.3 * std::sin(2 * std::numbers::pi * (200 + 100 * std::sin(t)) * t)) + noise(random);
        }
        const double before = threadCpuSeconds();
        backend.stream()->feed(samples.data(), buffer);
        cpu += threadCpuSeconds() - before;
    }
    recorder.stopRecording();
    report("capture thread, synthetic 48 kHz:", cpu, seconds);
    std::printf("%-44s %lld bytes of 16 kHz PCM\n", "", static_cast<long long>(chunkBytes));
}

// Loads a silent 48 kHz source for the bench; its module index, or empty.
QString loadBenchSource()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                          QStringLiteral("source_name=parlino_bench"), QStringLiteral("rate=48000"),
                                          QStringLiteral("channels=1")});
    pactl.waitForFinished();
    return QString::fromUtf8(pactl.readAllStandardOutput().trimmed());
}

// A recorder on the sound server, recording from the bench source.
struct ServerRecorder {
    explicit ServerRecorder(const QString &folder) : settings(folder + QStringLiteral("/server.conf"))
    {
        recorder.setTemporaryFolder(folder);
        recorder.setInputDevice(QStringLiteral("parlino_bench"));
        recorder.prepare();
    }
    ~ServerRecorder() { recorder.setInputDevice(std::nullopt); }

    PulseAudioBackend backend;
    FakeLidState lid;
    FakeWakeMonitor wake;
    FakeScreenChangeMonitor screens;
    Settings settings;
    AudioRecorder recorder{{backend, lid, wake, screens}, settings, TimerSource::system()};
};

void realTake(const QString &folder)
{
    ServerRecorder server(folder);
    AudioRecorder &recorder = server.recorder;
    recorder.setOnPCMChunk([](const QByteArray &) {});
    constexpr int seconds = 10;
    const double before = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    if (recorder.startRecording()) {
        std::printf("real take: could not start\n");
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    recorder.stopRecording();
    report("whole process, real 48 kHz take:", processCpuSeconds() - before, wall.elapsed() / 1000.0);

    // Left alone after the take, while the recorder keeps its engine ready
    // for the next one (it stops it after 30 s without a take).
    const double idleBefore = processCpuSeconds();
    wall.restart();
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    report("whole process, idle after the take:", processCpuSeconds() - idleBefore, wall.elapsed() / 1000.0);
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[size_t(fraction * double(values.size() - 1) + 0.5)];
}

void startLatency(const QString &folder)
{
    ServerRecorder server(folder);
    AudioRecorder &recorder = server.recorder;
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> firstBuffer{0};
    recorder.setOnPCMChunk([&firstBuffer](const QByteArray &) {
        Clock::rep none = 0;
        firstBuffer.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    });
    constexpr int takes = 40;
    std::vector<double> toBuffer, toReturn;
    for (int take = 0; take < takes; ++take) {
        firstBuffer = 0;
        const Clock::time_point hotKey = Clock::now();
        if (recorder.startRecording()) {
            std::printf("start latency: could not start\n");
            return;
        }
        const Clock::time_point started = Clock::now();
        while (firstBuffer == 0 && Clock::now() - hotKey < std::chrono::seconds(2))
            QThread::usleep(200);
        recorder.stopRecording();
        if (firstBuffer == 0) {
            std::printf("start latency: no audio within 2 s\n");
            return;
        }
        const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        toBuffer.push_back(ms(Clock::time_point(Clock::duration(firstBuffer.load())) - hotKey));
        toReturn.push_back(ms(started - hotKey));
        QThread::msleep(50);
    }
    std::printf("%-44s median %6.1f ms, 90%% %6.1f ms, max %6.1f ms (goal: median < 30 ms)\n",
                "hot key to first captured buffer:", percentile(toBuffer, 0.5), percentile(toBuffer, 0.9),
                percentile(toBuffer, 1.0));
    std::printf("%-44s median %6.1f ms, 90%% %6.1f ms, max %6.1f ms (%d takes)\n",
                "hot key to startRecording() returning:", percentile(toReturn, 0.5), percentile(toReturn, 0.9),
                percentile(toReturn, 1.0), takes);
}

void onTheServer(const QString &folder)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::printf("sound server: skipped (no PULSE_SERVER)\n");
        return;
    }
    const QString module = loadBenchSource();
    if (module.isEmpty()) {
        std::printf("sound server: skipped (it refused a bench source)\n");
        return;
    }
    realTake(folder);
    startLatency(folder);
    QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
}

} // namespace

int main(int argc, char **argv)
{
    // Keep the bench's files (log, last recording, settings) away from the user's.
    QTemporaryDir home;
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QCoreApplication app(argc, argv);
    syntheticPath(home.path());
    onTheServer(home.path());
    return 0;
}
