// The cue player on the session's sound server (PulseAudio, or PipeWire's
// PulseAudio layer: see bench/cue_player/run). Prints, for cues played on the
// player as the application plays them:
// - the cue's delay: from play() to the arrival of its first loud sample
//   here, from the speakers' monitor through a record stream of this process
//   with 5 ms fragments (so an upper bound of the delay to the speakers), for
//   the first cue (the stream opens paused), for cues on the awake stream,
//   and for the first cue after the player rested (its stream paused again;
//   the monitor's own stream keeps the speakers running meanwhile);
// - the cost of the awake, idle player: CPU of this process (its threads' run
//   time from /proc) and the audio thread's wake-ups (context switches) over
//   spells of 10 s after a cue, with the monitor stream closed, beside the
//   same spells with no player and with the player resting (as the
//   application has it after some minutes without a dictation); and the
//   sound server's CPU over each spell (the processes whose command line
//   names the folder of its socket).
// Figures only; judges nothing. Goal for the idle player: < 0.05 % of a core.
#include "BenchMath.h"
#include "ProcessFigures.h"
#include "platform/AudioBackend.h"
#include "platform/AudioPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <thread>

using namespace ProcessFigures;

namespace {

constexpr int rate = 48000;

// A 100 ms 1 kHz cue at half scale, 48 kHz mono.
PcmSound cue()
{
    QByteArray samples;
    for (int i = 0; i < rate / 10; ++i) {
        char bytes[2];
        qToLittleEndian(qint16(16384 * std::sin(2 * std::numbers::pi * 1000 * i / rate)), bytes);
        samples.append(bytes, 2);
    }
    return {{double(rate), 1}, samples};
}

// Records the speakers' monitor with 5 ms fragments and notes when the first
// loud sample arrived.
class MonitorRecorder
{
public:
    MonitorRecorder()
    {
        m_mainloop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(m_mainloop);
        pa_threaded_mainloop_lock(m_mainloop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "cue bench monitor");
        pa_context_set_state_callback(m_context, &MonitorRecorder::signal, this);
        pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))
               && pa_context_get_state(m_context) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(m_mainloop);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 1};
        m_stream = pa_stream_new(m_context, "monitor", &spec, nullptr);
        pa_stream_set_state_callback(m_stream, &MonitorRecorder::signalStream, this);
        pa_stream_set_read_callback(m_stream, &MonitorRecorder::onRead, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = uint32_t(-1);
        attributes.fragsize = uint32_t(pa_usec_to_bytes(5 * PA_USEC_PER_MSEC, &spec));
        pa_stream_connect_record(m_stream, "speakers.monitor", &attributes, PA_STREAM_ADJUST_LATENCY);
        while (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) && pa_stream_get_state(m_stream) != PA_STREAM_READY)
            pa_threaded_mainloop_wait(m_mainloop);
        m_ready = pa_stream_get_state(m_stream) == PA_STREAM_READY;
        pa_threaded_mainloop_unlock(m_mainloop);
    }
    ~MonitorRecorder()
    {
        pa_threaded_mainloop_lock(m_mainloop);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_unlock(m_mainloop);
        pa_threaded_mainloop_stop(m_mainloop);
        pa_threaded_mainloop_free(m_mainloop);
    }
    bool isReady() const { return m_ready; }
    // Bytes the monitor delivered so far.
    size_t received() const { return m_received; }
    // Forgets the last cue heard.
    void arm() { m_arrivedAt = 0; }
    // When the last cue arrived (pa_rtclock_now()); 0 while not yet.
    pa_usec_t arrivedAt() const { return m_arrivedAt; }

private:
    static void signal(pa_context *, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<MonitorRecorder *>(self)->m_mainloop, 0);
    }
    static void signalStream(pa_stream *, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<MonitorRecorder *>(self)->m_mainloop, 0);
    }
    static void onRead(pa_stream *stream, size_t, void *selfPointer)
    {
        auto *self = static_cast<MonitorRecorder *>(selfPointer);
        const void *data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            const auto *samples = static_cast<const qint16 *>(data);
            if (data && self->m_arrivedAt == 0
                && std::any_of(samples, samples + bytes / 2, [](qint16 s) { return std::abs(int(s)) > 8000; }))
                self->m_arrivedAt = pa_rtclock_now();
            self->m_received += bytes;
            pa_stream_drop(stream);
        }
    }

    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    bool m_ready = false;
    std::atomic<pa_usec_t> m_arrivedAt{0};
    std::atomic<size_t> m_received{0};
};

QString range(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1/%2/%3")
        .arg(values.front(), 0, 'f', 3)
        .arg(BenchMath::median(values), 0, 'f', 3)
        .arg(values.back(), 0, 'f', 3);
}

// Context switches of this process's thread named name.
long long contextSwitches(const QByteArray &name)
{
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        long long sum = 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:"))
                sum += line.split(':').last().trimmed().toLongLong();
        return sum;
    }
    return -1;
}

// The sound server's processes: those whose command line names the folder of
// its socket (PULSE_SERVER), and the session manager started beside them.
std::vector<qint64> serverProcesses()
{
    const QString socket = qEnvironmentVariable("PULSE_SERVER").remove(QStringLiteral("unix:"));
    const QByteArray folder = QFile::encodeName(QFileInfo(socket).path());
    std::vector<qint64> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        const bool named = cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(folder);
        // WirePlumber's command line is bare: it keeps its state beside the server.
        const bool beside = environ.open(QIODevice::ReadOnly) && environ.readAll().contains(QByteArray(folder + "/state"));
        if (!folder.isEmpty() && (named || beside))
            pids.push_back(pid);
    }
    return pids;
}

QByteArray processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// Run time of each process's threads, by process name.
std::map<QByteArray, long long> processesCpuNanoseconds(const std::vector<qint64> &pids)
{
    std::map<QByteArray, long long> byName;
    for (const qint64 pid : pids)
        for (const auto &[thread, nanoseconds] : threadCpuNanoseconds(pid))
            byName[processName(pid)] += nanoseconds;
    return byName;
}

struct Spell
{
    double cpu = 0;        // % of a core, this process
    double wakeups = 0;    // the audio thread's, a second
    std::map<QByteArray, double> serverCpu;  // % of a core, each of the server's processes
};

Spell measure(int seconds)
{
    const std::vector<qint64> server = serverProcesses();
    const std::map<QByteArray, long long> serverBefore = processesCpuNanoseconds(server);
    const long long switchesBefore = contextSwitches("parlino-audio");
    // This process's own figures are read last before the spell and first
    // after it: reading the server's from /proc is no cost of the player.
    const std::map<QString, long long> before = threadCpuNanoseconds(getpid());
    QElapsedTimer clock;
    clock.start();
    // Asleep: an event loop's polling would count as the player's cost.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = clock.elapsed() / 1000.0;
    Spell spell;
    spell.cpu = 100.0 * double(cpuNanosecondsBetween(before, threadCpuNanoseconds(getpid()))) / 1e9 / elapsed;
    spell.wakeups = double(contextSwitches("parlino-audio") - switchesBefore) / elapsed;
    // A process whose thread ended in the spell lost that thread's time: never below 0.
    for (const auto &[name, nanoseconds] : processesCpuNanoseconds(server))
        spell.serverCpu[name] = std::max(
            0.0, 100.0 * double(nanoseconds - (serverBefore.contains(name) ? serverBefore.at(name) : 0)) / 1e9 / elapsed);
    return spell;
}

void print(const char *what, const std::vector<Spell> &spells)
{
    std::vector<double> cpu, wakeups;
    std::map<QByteArray, std::vector<double>> server;
    for (const Spell &spell : spells) {
        cpu.push_back(spell.cpu);
        wakeups.push_back(spell.wakeups);
        for (const auto &[name, percent] : spell.serverCpu)
            server[name].push_back(percent);
    }
    QStringList servers;
    for (const auto &[name, percent] : server)
        servers.append(QStringLiteral("%1 %2 %").arg(QString::fromUtf8(name), range(percent)));
    std::printf("%s: CPU %s %% of a core, audio thread %s wake-ups a second; sound server: %s "
                "(min/median/max of %zu spells of 10 s)\n",
                what, qPrintable(range(cpu)), qPrintable(range(wakeups)), qPrintable(servers.join(QStringLiteral(", "))),
                spells.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int spells = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    std::unique_ptr<AudioBackend> backend = AudioBackend::create();
    if (backend->inputDevices().isEmpty()) {
        std::fprintf(stderr, "no sound server with a microphone: run through bench/cue_player/run\n");
        return 1;
    }
    QStringList names;
    for (const qint64 pid : serverProcesses())
        names.append(QString::fromUtf8(processName(pid)));
    std::printf("sound server: %s\n", qPrintable(names.join(QStringLiteral(", "))));
    std::vector<Spell> baseline;
    for (int i = 0; i < spells; ++i)
        baseline.push_back(measure(10));
    print("no player", baseline);

    std::unique_ptr<AudioPlayer> player = backend->createPlayer();
    const PcmSound sound = cue();
    std::vector<double> first, awake, afterRest;
    {
        auto monitor = std::make_unique<MonitorRecorder>();
        // The monitor's first audio: before it the speakers may still be starting.
        if (!monitor->isReady() || !waitFor([&] { return monitor->received() > 0; }, 5000)) {
            std::fprintf(stderr, "the speakers' monitor cannot be recorded\n");
            return 1;
        }
        for (int round = 0; round < 6; ++round) {
            // A new player each time for the first cue: its stream opens paused.
            player = backend->createPlayer();
            player->open(sound.format, nullptr);
            waitFor([] { return false; }, 300);
            for (int i = 0; i < 3; ++i) {
                monitor->arm();
                const pa_usec_t playedAt = pa_rtclock_now();
                QString error;
                if (!player->play(sound, 1.0f, &error)) {
                    std::fprintf(stderr, "play failed: %s\n", qPrintable(error));
                    return 1;
                }
                if (!waitFor([&] { return monitor->arrivedAt() != 0; }, 3000)) {
                    std::fprintf(stderr, "a cue was not heard within 3 s\n");
                    return 1;
                }
                (i == 0 ? first : i == 1 ? awake : afterRest)
                    .push_back((double(monitor->arrivedAt()) - double(playedAt)) / 1000.0);
                waitFor([] { return false; }, 700);
                if (i == 1) { // the third cue comes after a rest
                    player->rest();
                    waitFor([] { return false; }, 1000);
                }
            }
        }
    }
    std::printf("cue delay, play() to its arrival through the speakers' monitor: first cue %s ms, awake %s ms, "
                "first after a rest %s ms (min/median/max of %zu, %zu and %zu)\n",
                qPrintable(range(first)), qPrintable(range(awake)), qPrintable(range(afterRest)), first.size(),
                awake.size(), afterRest.size());

    waitFor([] { return false; }, 2000);
    std::vector<Spell> idle;
    for (int i = 0; i < spells; ++i)
        idle.push_back(measure(10));
    print("player awake and idle", idle);

    player->rest();
    waitFor([] { return false; }, 2000);
    std::vector<Spell> resting;
    for (int i = 0; i < spells; ++i)
        resting.push_back(measure(10));
    print("player resting", resting);
    return 0;
}
