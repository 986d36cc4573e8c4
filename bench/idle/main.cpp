// What the application costs while nobody uses it: CPU time of the process
// (utime + stime from /proc over each spell) and the frames its windows draw
// (Qt Quick's render-loop timing lines, "frame rendered in N ms"), with the
// main window open on the home page, minimized, and closed; then RSS, PSS
// and private memory. Goal: under 0.5 % of a core and no frames between real
// changes (the mascot's blink, a few frames every 5.2 s while the window is
// in use, is one; it rests after 30 s without input). Then four dictations
// (with the screen's text read) and the memory after them, before and after
// the text-recognition engines are released. Prints
// figures; judges nothing. Run it through bench/idle/run [seconds per spell].
#include "InjectionTarget.h"
#include "MicrophoneFeeder.h"
#include "SignedInApp.h"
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

using namespace ProcessFigures;

namespace {

const QByteArray mainWindowTitle = "塔维";

// Counts the frames the application reports on its standard error.
struct FrameCounter
{
    int frames = 0;
    long renderMs = 0;
    QByteArray pending;

    void read(QProcess &process)
    {
        pending += process.readAllStandardError();
        static const QRegularExpression rendered(QStringLiteral("rendered (?:with '\\w+' renderloop )?in (\\d+)ms"));
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const QRegularExpressionMatch match = rendered.match(line);
            if (match.hasMatch()) {
                ++frames;
                renderMs += match.captured(1).toLong();
            }
        }
    }
};

void measure(const char *what, SignedInApp &parlino, FrameCounter &counter, int seconds)
{
    counter.read(parlino.process);
    const int framesBefore = counter.frames;
    const long renderBefore = counter.renderMs;
    double elapsed = 0;
    const double cpu =
        cpuPercentDuring(parlino.pid(), [&] { waitFor([] { return false; }, seconds * 1000); }, &elapsed);
    counter.read(parlino.process);
    const int frames = counter.frames - framesBefore;
    std::printf("%-34s CPU %5.2f %% of a core, %4d frames (%.2f a second, %.1f ms each on average)\n", what, cpu,
                frames, frames / elapsed, frames ? double(counter.renderMs - renderBefore) / frames : 0.0);
}

int historyRecords()
{
    QFile file(AppPaths::applicationSupportDir() + QStringLiteral("/history.json"));
    return file.open(QIODevice::ReadOnly) ? int(QJsonDocument::fromJson(file.readAll()).array().size()) : 0;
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

    SignedInApp parlino("bench_idle");
    Settings().setValue(SettingsKeys::screenCaptureConsent, true);
    QProcessEnvironment logging;
    logging.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
    if (!parlino.start(logging))
        return 1;
    FrameCounter counter;
    if (!waitFor([] { return X11Windows::withWindow(mainWindowTitle, [](Display *, Window) {}); }, 30000)) {
        std::fprintf(stderr, "bench_idle: the main window did not open\n");
        return 1;
    }
    QElapsedTimer sinceShown;
    sinceShown.start();
    // The start-up's own work (profile, statistics) ends first.
    waitFor([] { return false; }, 5000);
    std::printf("platform %s, %d s a spell\n", qgetenv("QT_QUICK_BACKEND").isEmpty() ? "OpenGL" : "software", seconds);

    // The mascot blinks while the window is in use, and rests once it has
    // had no input for 30 s: the first spell ends before that. The window
    // manager's activation counts as input and may come seconds after the
    // window appears on a loaded machine, hence the margin.
    measure("main window open, just shown:", parlino, counter, std::min(seconds, 20));
    waitFor([&] { return sinceShown.elapsed() > 40000; }, 45000);
    measure("main window open, left alone:", parlino, counter, seconds);
    minimize(mainWindowTitle);
    waitFor([] { return false; }, 1000);
    measure("main window minimized:", parlino, counter, seconds);
    X11Windows::close(mainWindowTitle);
    waitFor([] { return false; }, 1000);
    measure("main window closed:", parlino, counter, seconds);
    printMemory("after the spells", parlino.pid());

    // Memory after use: four dictations, each with the screen's text read.
    const int dictations = 4;
    if (!dictate(dictations))
        return 1;
    waitFor([] { return false; }, 10000);
    printMemory("after four dictations, 10 s idle", parlino.pid());
    // The text-recognition engines go after 3 minutes without a recognition.
    waitFor([] { return false; }, 200000);
    printMemory("after four dictations, 210 s idle", parlino.pid());
    return 0;
}
