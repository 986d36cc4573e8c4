// Client-side cost of a live recognition session against the local service
// with its zero-latency recognizer:
//  - the time from the finish() call to the result (median over the runs);
//  - the client's CPU time per second of streamed audio, and what the bench's
//    own pacing timer costs without a session.
// Usage: pipeline_overhead [runs] [seconds of audio per run]
#include "BenchMath.h"
#include "speech/PipelineSession.h"
#include "ServiceProcess.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double finishToResultMs = 0;
    double cpuSecondsStreaming = 0;
};

class Bench
{
public:
    explicit Bench(ServiceProcess &service) : m_service(service) {}

    // One live-style session: 20 ms chunks (640 bytes) at the recorder's pace;
    // none when the session fails.
    QCoro::Task<std::optional<Run>> run(double audioSeconds)
    {
        auto session = PipelineSession::create();
        Expected<void, PipelineError> connected =
            co_await session->prepare(m_service.wsBase(), m_service.devToken(), m_vocabulary, m_bundle);
        if (connected)
            connected = co_await session->sendContext(std::nullopt, std::nullopt);
        if (!connected)
            co_return failed(connected.error());

        const int chunks = int(audioSeconds * 50);
        const QByteArray chunk(640, '\x11');
        const double cpuBefore = cpuSeconds();
        for (int i = 0; i < chunks; ++i) {
            session->sendAudio(chunk);
            co_await QCoro::sleepFor(20ms);
        }
        Run run;
        run.cpuSecondsStreaming = cpuSeconds() - cpuBefore;

        QElapsedTimer clock;
        clock.start();
        if (const auto result = co_await session->finish(audioSeconds); !result)
            co_return failed(result.error());
        run.finishToResultMs = double(clock.nsecsElapsed()) / 1e6;
        co_return run;
    }

    // The same 20 ms pacing with no session: what the bench's own timer costs.
    QCoro::Task<double> pacingOnly(double audioSeconds)
    {
        const int chunks = int(audioSeconds * 50);
        const double cpuBefore = cpuSeconds();
        for (int i = 0; i < chunks; ++i)
            co_await QCoro::sleepFor(20ms);
        co_return cpuSeconds() - cpuBefore;
    }

private:
    static std::nullopt_t failed(const PipelineError &error)
    {
        std::fprintf(stderr, "session failed: %s: %s\n", PipelineError::kindName(error.kind()),
                     qPrintable(error.detail()));
        return std::nullopt;
    }

    ServiceProcess &m_service;
    const SessionVocabulary m_vocabulary {{QStringLiteral("qwen-asr")}, {QStringLiteral("帕里诺")}, {}, {}};
    const std::optional<QString> m_bundle = QStringLiteral("org.example.Editor");
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch; // keeps the bench's log out of the user's
    qputenv("XDG_RUNTIME_DIR", scratch.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("PARLINO_SERVICE_BIN"))
        qputenv("PARLINO_SERVICE_BIN", PARLINO_SERVICE_BIN);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const double seconds = argc > 2 ? std::max(0.2, atof(argv[2])) : 2.0;

    ServiceProcess service;
    if (!service.start()) {
        std::fprintf(stderr, "cannot start the service: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    Bench bench(service);
    std::vector<double> latencies, cpuPerAudioSecond, pacingPerSecond;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> run = QCoro::waitFor(bench.run(seconds));
        if (!run)
            return 1;
        latencies.push_back(run->finishToResultMs);
        cpuPerAudioSecond.push_back(run->cpuSecondsStreaming / seconds);
        pacingPerSecond.push_back(QCoro::waitFor(bench.pacingOnly(seconds)) / seconds);
    }
    std::printf("pipeline_overhead: %d runs of %.1f s audio (20 ms chunks)\n", runs, seconds);
    std::printf("  finish() to result, median: %.2f ms (min %.2f, max %.2f)\n", BenchMath::median(latencies),
                *std::min_element(latencies.begin(), latencies.end()),
                *std::max_element(latencies.begin(), latencies.end()));
    std::printf("  client CPU per second of streamed audio, median: %.2f ms (%.3f%% of one core)\n",
                BenchMath::median(cpuPerAudioSecond) * 1e3, BenchMath::median(cpuPerAudioSecond) * 100);
    std::printf("  of which the bench's own 20 ms pacing, median: %.2f ms (%.3f%% of one core)\n",
                BenchMath::median(pacingPerSecond) * 1e3, BenchMath::median(pacingPerSecond) * 100);
    return 0;
}
