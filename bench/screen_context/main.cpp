// Screen context figures on a rendered 1920×1080 desktop: the time to bring
// the screenshot under the JPEG budget, the time to recognise its text with
// one and with two workers (engines loaded beforehand, as in the
// application), and the character error rate of that text. Medians over runs.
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

template<typename F>
double milliseconds(F &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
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
    const int runs = std::max(1, parser.value(runsOption).toInt());

    const ScreenFixture fixture = ScreenFixture::render();
    if (parser.isSet(saveOption))
        fixture.image.save(parser.value(saveOption));
    std::printf("fixture: %dx%d, %lld lines drawn, %d runs per figure, %d cores available "
                "(taskset -c 0,1 for a 2-core figure)\n",
                fixture.image.width(), fixture.image.height(), qlonglong(fixture.lines.size()), runs,
                QThread::idealThreadCount());

    std::vector<double> jpegTimes;
    qsizetype base64Length = 0;
    for (int i = 0; i < runs; ++i)
        jpegTimes.push_back(milliseconds([&] {
            base64Length = ScreenContext::compressToBase64(fixture.image, ScreenContext::jpegBudget)
                               .value_or(QString())
                               .size();
        }));
    std::printf("jpeg under %lld bytes: median %.1f ms (base64 %lld chars)\n",
                qlonglong(ScreenContext::jpegBudget), BenchMath::median(jpegTimes), qlonglong(base64Length));

    for (int workers : {1, 2}) {
        TesseractRecognizer recognizer(workers);
        const double load = milliseconds([&] { recognizer.warmUp(); });
        std::vector<double> times;
        TextRecognition last;
        for (int i = 0; i < runs; ++i)
            times.push_back(milliseconds([&] {
                last = recognizer.recognize(fixture.image, std::chrono::seconds(30), {});
            }));
        QStringList lines;
        for (const RecognizedLine &line : last.lines)
            lines << line.text;
        std::printf("ocr, %d worker%s: median %.0f ms (engines loaded in %.0f ms), %lld lines, "
                    "character error rate %.1f%%%s\n",
                    workers, workers == 1 ? "" : "s", BenchMath::median(times), load, qlonglong(lines.size()),
                    100 * fixture.characterErrorRate(lines), last.error.isEmpty() ? "" : " (error)");
        if (parser.isSet(dumpOption))
            for (const RecognizedLine &line : last.lines)
                std::printf("  %.2f  %s\n", line.confidence, qPrintable(line.text));
    }
    return 0;
}
