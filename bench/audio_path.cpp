// CPU cost of the capture path per second of 48 kHz audio: the level, the
// 16 kHz conversion, the chunk hand-off and the WAV write, first on
// synthetic buffers (the capture thread's work alone), then, when a sound
// server is reachable, a real take from a silent 48 kHz source (the whole
// process: the server connection, its thread and ours). Goal: under 1% of
// one core.
#include "speech/AudioRecorder.h"
#include "platform/fake/FakeAudioBackend.h"
#include "platform/fake/FakeLidState.h"
#include "platform/fake/FakeWakeMonitor.h"
#include "platform/linux/PulseAudioBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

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
    constexpr qsizetype buffer = 9600; // 200 ms, as the server delivers it
    FakeAudioBackend backend;
    backend.devices = {{1, QStringLiteral("Bench"), QStringLiteral("bench"), true, true}};
    backend.defaultDevice = 1;
    FakeLidState lid;
    FakeWakeMonitor wake;
    AudioRecorder recorder(backend, lid, wake);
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

void realTake(const QString &folder)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::printf("real take: skipped (no PULSE_SERVER)\n");
        return;
    }
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                          QStringLiteral("source_name=parlino_bench"), QStringLiteral("rate=48000"),
                                          QStringLiteral("channels=1")});
    pactl.waitForFinished();
    const QByteArray module = pactl.readAllStandardOutput().trimmed();
    if (module.isEmpty()) {
        std::printf("real take: skipped (sound server refused a bench source)\n");
        return;
    }
    {
        PulseAudioBackend backend;
        FakeLidState lid;
        FakeWakeMonitor wake;
        AudioRecorder recorder(backend, lid, wake);
        recorder.setTemporaryFolder(folder);
        recorder.setOnPCMChunk([](const QByteArray &) {});
        recorder.setInputDevice(QStringLiteral("parlino_bench"));
        recorder.prepare();
        constexpr int seconds = 10;
        const double before = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        if (recorder.startRecording()) {
            std::printf("real take: could not start\n");
        } else {
            QEventLoop loop;
            QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
            loop.exec();
            recorder.stopRecording();
            report("whole process, real 48 kHz take:", processCpuSeconds() - before, wall.elapsed() / 1000.0);
        }
        recorder.setInputDevice(std::nullopt);
    }
    QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::fromUtf8(module)});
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
    realTake(home.path());
    return 0;
}
