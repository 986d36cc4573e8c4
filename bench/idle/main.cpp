// What the application costs while nobody uses it: CPU time of the process
// (its threads' run time from /proc over each spell) and the frames each of its
// windows draws (Qt Quick's render-loop timing lines, "frame rendered in N
// ms", told apart by the render thread that printed them: one per window),
// with the main window open on the home page, minimized, and closed, and the
// wake-ups of the sound thread (its context switches); then
// RSS, PSS and private memory. Goal: under 0.5 % of a core and no frames
// between real changes (the mascot's blink, a few frames every 5.2 s while
// the window is in use, is one; it rests after 30 s without input). The
// "just shown" spell starts at the main window's first frame. Then four
// dictations (with the screen's text read; each plays the start and stop
// cues), the CPU of the spells after them (the cue's output included) and
// the memory, before and after the text-recognition engines are released.
// Spells of the same kind are repeated and given as min/median/max. Prints
// figures; judges nothing. Run it through bench/idle/run [seconds per spell].
#include "InjectionTarget.h"
#include "MicrophoneFeeder.h"
#include "StoredHistory.h"
#include "SignedInApp.h"
#include "BenchMath.h"
#include "shared/AppPaths.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "DictationInput.h"
#include "X11Windows.h"

#include <cstdio>
#include <map>
#include <vector>

using namespace ProcessFigures;

namespace {

const QByteArray mainWindowTitle = "塔维";
// The thread of the sound server's client: capture, cues and the device list.
const QByteArray audioThread = "parlino-audio";

// Counts the frames the application reports on its standard error, per
// render thread (each window has its own), with the time of the first.
struct FrameCounter
{
    struct Thread
    {
        int frames = 0;
        long renderMs = 0;
    };
    std::map<QByteArray, Thread> threads;
    QByteArray pending;

    int frames() const
    {
        int sum = 0;
        for (const auto &[id, thread] : threads)
            sum += thread.frames;
        return sum;
    }

    // Reads what arrived; the render threads that drew their first frame in it.
    std::vector<QByteArray> read(QProcess &process)
    {
        std::vector<QByteArray> started;
        pending += process.readAllStandardError();
        // The message pattern of start(): "<thread id>|<message>".
        static const QRegularExpression rendered(
            QStringLiteral("^(\\d+)\\|.*rendered (?:with '\\w+' renderloop )?in (\\d+)ms"));
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const QRegularExpressionMatch match = rendered.match(line);
            if (!match.hasMatch())
                continue;
            const QByteArray id = match.captured(1).toUtf8();
            if (!threads.contains(id))
                started.push_back(id);
            Thread &thread = threads[id];
            ++thread.frames;
            thread.renderMs += match.captured(2).toLong();
        }
        return started;
    }
};

// The frames each render thread drew in one spell.
struct Spell
{
    double cpu = 0;
    double seconds = 0;
    std::map<QByteArray, FrameCounter::Thread> threads;
    double audioWakes = -1; // a second, of the sound thread; -1 before it exists
};

Spell measure(SignedInApp &parlino, FrameCounter &counter, int seconds)
{
    counter.read(parlino.process);
    const std::map<QByteArray, FrameCounter::Thread> before = counter.threads;
    Spell spell;
    // Threads' run time rather than clock ticks: a tick is 0.1 % of a 10 s spell.
    const std::map<QString, long long> cpuBefore = threadCpuNanoseconds(parlino.pid());
    const long long switchesBefore = threadSwitches(parlino.pid(), audioThread);
    QElapsedTimer clock;
    clock.start();
    waitFor([] { return false; }, seconds * 1000);
    spell.seconds = clock.elapsed() / 1000.0;
    spell.cpu = 100.0 * double(cpuNanosecondsBetween(cpuBefore, threadCpuNanoseconds(parlino.pid()))) / 1e9
                / spell.seconds;
    if (const long long switches = threadSwitches(parlino.pid(), audioThread); switchesBefore >= 0 && switches >= 0)
        spell.audioWakes = double(switches - switchesBefore) / spell.seconds;
    counter.read(parlino.process);
    for (const auto &[id, thread] : counter.threads) {
        const auto earlier = before.find(id);
        const FrameCounter::Thread start = earlier == before.end() ? FrameCounter::Thread{} : earlier->second;
        spell.threads[id] = {thread.frames - start.frames, thread.renderMs - start.renderMs};
    }
    return spell;
}

// The main window's render thread: the one that drew most in the spells
// while it was shown (the pill's panel, mapped as well, draws a few frames).
QByteArray mainThread;

void findMainThread(const std::vector<Spell> &spells)
{
    std::map<QByteArray, int> frames;
    for (const Spell &spell : spells)
        for (const auto &[id, thread] : spell.threads)
            frames[id] += thread.frames;
    int most = 0;
    for (const auto &[id, count] : frames)
        if (count > most) {
            most = count;
            mainThread = id;
        }
}

QString range(const std::vector<double> &values, int decimals)
{
    if (values.empty())
        return QStringLiteral("-");
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("%1/%2/%3")
        .arg(*low, 0, 'f', decimals)
        .arg(BenchMath::median(values), 0, 'f', decimals)
        .arg(*high, 0, 'f', decimals);
}

// min/median/max of the spells' CPU and of each window's frames a second and milliseconds a frame.
void print(const char *what, const std::vector<Spell> &spells)
{
    std::vector<double> cpu, mainRate, mainMs, otherRate, otherMs, audioWakes;
    for (const Spell &spell : spells) {
        if (spell.audioWakes >= 0)
            audioWakes.push_back(spell.audioWakes);
        FrameCounter::Thread main, others;
        for (const auto &[id, thread] : spell.threads) {
            FrameCounter::Thread &sum = id == mainThread ? main : others;
            sum.frames += thread.frames;
            sum.renderMs += thread.renderMs;
        }
        cpu.push_back(spell.cpu);
        mainRate.push_back(main.frames / spell.seconds);
        otherRate.push_back(others.frames / spell.seconds);
        if (main.frames)
            mainMs.push_back(double(main.renderMs) / main.frames);
        if (others.frames)
            otherMs.push_back(double(others.renderMs) / others.frames);
    }
    std::printf("%-34s CPU %s %% of a core; main window %s frames/s, %s ms each; other windows %s frames/s, "
                "%s ms each; sound thread %s wake-ups/s (min/median/max of %zu spells)\n",
                what, qPrintable(range(cpu, 3)), qPrintable(range(mainRate, 2)), qPrintable(range(mainMs, 1)),
                qPrintable(range(otherRate, 2)), qPrintable(range(otherMs, 1)), qPrintable(range(audioWakes, 2)),
                spells.size());
    std::fflush(stdout);
}

std::vector<Spell> measureSpells(SignedInApp &parlino, FrameCounter &counter, int count, int seconds)
{
    std::vector<Spell> spells;
    for (int i = 0; i < count; ++i)
        spells.push_back(measure(parlino, counter, seconds));
    return spells;
}

int historyRecords()
{
    return int(storedHistory(AppPaths::applicationSupportDir() + QStringLiteral("/history.json")).size());
}

// Dictations into another program's field, as the user makes them: a tap of
// the hot key, a spoken sentence, a tap again; each waits for its history
// record. With the screen-capture consent given, each reads the screen's text.
bool dictate(int count)
{
    DictationInput input;
    const QString error = input.prepare();
    InjectionTarget target(QStringLiteral(INJECTION_TARGET));
    MicrophoneFeeder microphone(qgetenv("PARLINO_VIRTUAL_MIC_FIFO"));
    if (!error.isEmpty() || !target.start() || !microphone.isOpen()) {
        std::fprintf(stderr, "bench_idle: cannot dictate: %s\n",
                     qPrintable(error.isEmpty() ? QStringLiteral("no target or microphone") : error));
        return false;
    }
    target.command("focus line");
    X11Windows::activate("Injection target");
    waitFor([] { return X11Windows::isActive("Injection target"); }, 20000);
    for (int i = 0; i < count; ++i) {
        const int before = historyRecords();
        input.tapDictationKey();
        waitFor([] { return false; }, 500);
        microphone.play(input.speech());
        waitFor([&] { return microphone.isIdle(); }, 15000);
        waitFor([] { return false; }, 300);
        input.tapDictationKey();
        if (!waitFor([&] { return historyRecords() > before; }, 30000)) {
            std::fprintf(stderr, "bench_idle: dictation %d left no history record\n", i + 1);
            return false;
        }
        waitFor([] { return false; }, 1500); // the result pill fades
    }
    return true;
}

bool minimize(const QByteArray &title)
{
    return X11Windows::withWindow(
        title, [](Display *display, Window window) { XIconifyWindow(display, window, DefaultScreen(display)); });
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, QByteArray(argv[1]).toInt()) : 30;
    // Short spells, repeated; the just-shown one fits before the mascot rests.
    const int spellSeconds = std::min(seconds, 10);
    const int spellCount = std::max(2, seconds / spellSeconds);

    SignedInApp parlino("bench_idle");
    Settings().setValue(SettingsKeys::screenCaptureConsent, true);
    QProcessEnvironment logging;
    logging.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
    logging.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{threadid}|%{message}"));
    if (!parlino.start(logging))
        return 1;
    FrameCounter counter;
    if (!waitFor([] { return X11Windows::withWindow(mainWindowTitle, [](Display *, Window) {}); }, 30000)) {
        std::fprintf(stderr, "bench_idle: the main window did not open\n");
        return 1;
    }
    // The spells of a freshly shown window start at the first frame a window
    // draws after it maps (its own, or the pill panel's, mapped at the same time).
    QElapsedTimer sinceShown;
    sinceShown.start();
    counter.read(parlino.process);
    waitFor([&] { return !counter.read(parlino.process).empty(); }, 30000);
    std::printf("platform %s, %d spells of %d s; first frame %lld ms after the main window mapped\n",
                qgetenv("QT_QUICK_BACKEND").isEmpty() ? "OpenGL" : "software", spellCount, spellSeconds,
                sinceShown.elapsed());

    // The mascot blinks while the window is in use, and rests once it has
    // had no input for 30 s: the first spells fit in that time.
    const std::vector<Spell> justShown = measureSpells(parlino, counter, 2, spellSeconds);
    findMainThread(justShown);
    print("main window open, just shown:", justShown);
    waitFor([&] { return sinceShown.elapsed() > 40000; }, 45000);
    print("main window open, left alone:", measureSpells(parlino, counter, spellCount, spellSeconds));
    minimize(mainWindowTitle);
    waitFor([] { return false; }, 1000);
    print("main window minimized:", measureSpells(parlino, counter, spellCount, spellSeconds));
    X11Windows::close(mainWindowTitle);
    waitFor([] { return false; }, 1000);
    print("main window closed:", measureSpells(parlino, counter, spellCount, spellSeconds));
    printMemory("after the spells", parlino.pid());

    // After use: four dictations, each with the screen's text read and its
    // start and stop cues played; the cues' output stays ready afterwards.
    const int dictations = 4;
    if (!dictate(dictations))
        return 1;
    waitFor([] { return false; }, 10000);
    printMemory("after four dictations, 10 s idle", parlino.pid());
    print("after four dictations:", measureSpells(parlino, counter, spellCount, spellSeconds));
    // The text-recognition engines go after 3 minutes without a recognition.
    waitFor([] { return false; }, 200000);
    print("after four dictations, 210 s on:", measureSpells(parlino, counter, spellCount, spellSeconds));
    printMemory("after four dictations, the engines released", parlino.pid());
    printMemoryBreakdown("after four dictations, the engines released", parlino.pid());
    // The cues' output rests after 5 minutes without a cue.
    waitFor([] { return false; }, 110000);
    print("after four dictations, 320 s on:", measureSpells(parlino, counter, spellCount, spellSeconds));
    return 0;
}
