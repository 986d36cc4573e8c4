// Screen context figures on two rendered 1920×1080 screens (a desktop of
// three windows, and a dense editor of forty lines): the time to bring the
// screenshot under the JPEG budget, the time to recognise its text with one,
// two (the application's number) and four workers (engines loaded
// beforehand, as in the application), the character error rate of that text,
// and how often the text arrives within a dictation's time limit.
// Min/median/max over runs.
#include "BenchMath.h"
#include "app/ScreenContext.h"
#include "ScreenFixture.h"
#include "platform/linux/TesseractRecognizer.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

// Runs work once, synchronously, so callers can pass lambdas that capture locals by reference and
// read the results they store there afterwards.
template<typename F>
double milliseconds(F &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

// Measures each screen in turn: JPEG compression first, then recognition per worker count. The
// exit code is 0 whatever the figures are; a recognition error shows only as a note in the printed
// line.
int main(int argc, char **argv)
{
    // Must be set before QGuiApplication is constructed, because that is when Qt picks its
    // platform plugin. With offscreen, fonts work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per figure."), QStringLiteral("n"),
                                  QStringLiteral("5"));
    QCommandLineOption dumpOption(QStringLiteral("dump"), QStringLiteral("Print the recognised lines."));
    QCommandLineOption saveOption(QStringLiteral("save"), QStringLiteral("Write the fixture to a PNG file."),
                                  QStringLiteral("file"));
    parser.addOptions({runsOption, dumpOption, saveOption});
    parser.process(app);
    // toInt() gives 0 for text that isn't a number, which becomes one run. At least one run is
    // required, since the minimum and maximum below dereference iterators into the vectors of
    // times.
    const int runs = std::max(1, parser.value(runsOption).toInt());

    // Rendered once, after the application object exists, so drawing is outside every timing and
    // all runs see the same pixels.
    const QList<std::pair<const char *, ScreenFixture>> fixtures {{"desktop", ScreenFixture::render()},
                                                                  {"dense", ScreenFixture::renderDense()}};
    std::printf("%d runs per figure, %d cores available (taskset -c 0-3 for a 4-core figure)\n", runs,
                QThread::idealThreadCount());
    for (const auto &[name, fixture] : fixtures) {
        // The fixture's name goes in before the extension, so that the two screens get separate
        // files: shot.png becomes shot-desktop.png and shot-dense.png.
        if (parser.isSet(saveOption))
            fixture.image.save(parser.value(saveOption).replace(QStringLiteral(".png"),
                                                                QStringLiteral("-%1.png").arg(QLatin1String(name))));
        std::printf("%s fixture: %dx%d, %lld lines drawn\n", name, fixture.image.width(), fixture.image.height(),
                    qlonglong(fixture.lines.size()));

        std::vector<double> jpegTimes;
        qsizetype base64Length = 0;
        for (int i = 0; i < runs; ++i)
            jpegTimes.push_back(milliseconds([&] {
                // A failed compression is counted as length 0, and its time still enters the
                // figures. The length printed is that of the last run.
                base64Length = ScreenContext::compressToBase64(fixture.image, ScreenContext::jpegBudget)
                                   .value_or(QString())
                                   .size();
            }));
        std::printf("  jpeg under %lld bytes: min %.1f / median %.1f / max %.1f ms (base64 %lld chars)\n",
                    qlonglong(ScreenContext::jpegBudget), *std::min_element(jpegTimes.begin(), jpegTimes.end()),
                    BenchMath::median(jpegTimes), *std::max_element(jpegTimes.begin(), jpegTimes.end()),
                    qlonglong(base64Length));

        for (int workers : {1, 2, 4}) {
            // A fresh recogniser for each worker count, destroyed at the end of the pass, so the
            // next count doesn't reuse its engines.
            TesseractRecognizer recognizer(workers);
            // Loading is timed on its own here; otherwise the first recognition could carry its
            // cost and distort the maximum.
            const double load = milliseconds([&] { recognizer.warmUp(); });
            std::vector<double> times;
            TextRecognition last;
            for (int i = 0; i < runs; ++i)
                times.push_back(milliseconds([&] {
                    // Each run overwrites last, so the line count, error rate, error note and dump
                    // describe the final run only, while the times cover all of them.
                    last = recognizer.recognize(fixture.image, std::chrono::seconds(30), {});
                }));
            // What a dictation sends: the same recognition under the application's
            // time limit, then its confident lines cut to the text's length limit.
            int arrived = 0;
            std::vector<double> textTimes;
            QString text;
            for (int i = 0; i < runs; ++i)
                textTimes.push_back(milliseconds([&] {
                    // Uses the recogniser that is already warm, so these times leave out loading
                    // too.
                    const std::optional<QString> sent =
                        ScreenContext::recognizeText(recognizer, fixture.image, ScreenContext::defaultTimeLimit, {});
                    // Adds 1 when text came back and 0 when it didn't, giving the "4 of 5" style
                    // of figure. Runs without text still count in textTimes.
                    arrived += sent.has_value();
                    // Cleared when a run brings nothing, so a late final run prints 0 characters
                    // even if earlier ones arrived.
                    text = sent.value_or(QString());
                }));
            QStringList lines;
            // Every line of the last result is scored, whatever its confidence, so the error rate
            // describes the recogniser rather than the text a dictation would send.
            for (const RecognizedLine &line : last.lines)
                lines << line.text;
            // The arguments must follow the order of the placeholders. Sizes are cast to qlonglong
            // because printf doesn't convert its arguments to match %lld. The rate is a fraction,
            // so 0.034 is printed as 3.4%.
            std::printf("  ocr, %d worker%s%s: min %.0f / median %.0f / max %.0f ms (engines loaded in %.0f ms), "
                        "%lld lines, character error rate %.1f%%%s\n"
                        "    a dictation's text (%lld characters at most): min %.0f / median %.0f / max %.0f ms, "
                        "%lld characters, within the %lld ms limit %d of %d\n",
                        workers, workers == 1 ? "" : "s",
                        workers == TesseractRecognizer::defaultWorkers ? " (the application's)" : "",
                        *std::min_element(times.begin(), times.end()), BenchMath::median(times),
                        *std::max_element(times.begin(), times.end()), load, qlonglong(lines.size()),
                        100 * fixture.characterErrorRate(lines), last.error.isEmpty() ? "" : " (error)",
                        qlonglong(ScreenContext::maximumTextLength), *std::min_element(textTimes.begin(), textTimes.end()),
                        BenchMath::median(textTimes), *std::max_element(textTimes.begin(), textTimes.end()),
                        qlonglong(text.size()), qlonglong(ScreenContext::defaultTimeLimit.count()), arrived, runs);
            // Shows the confidence beside each line, to compare with the text printed after it,
            // which is what recognizeText returned in its last run.
            if (parser.isSet(dumpOption))
                for (const RecognizedLine &line : last.lines)
                    std::printf("    %.2f  %s\n", line.confidence, qPrintable(line.text));
            if (parser.isSet(dumpOption))
                std::printf("    sent:\n%s\n", qPrintable(text));
        }
    }
    return 0;
}
