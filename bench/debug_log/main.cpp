// The debug log's cost per line, in microseconds of the logging thread's CPU
// time (median of several runs of many lines), for a line like the hot key's
// line of a modifier change:
// - the message alone, built and not logged;
// - written by debugLog (info level) to the log held open between lines;
// - the same as a debug line (debugLogDetail), off as by default: what each
//   modifier change on the desktop costs now;
// - the same debug line turned on (QT_LOGGING_RULES "parlino.HotKey.debug=true");
// - opened, written and closed for each line (DebugLog::appendLine, as the
//   hot-word log is written), as every line of the log was before (which
//   also made sure of the private folder and read the time zone each time).
// The log goes to a temporary private folder, not the user's.
#include "shared/DebugLog.h"

#include "BenchMath.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr int linesPerRun = 20000;
constexpr int runs = 9;

QString modifierLine(int i)
{
    return QStringLiteral("flagsChanged: keyCode=%1 flags=%2 isTarget=%3 flagActive=%4 expecting=%5")
        .arg(55 + i % 4)
        .arg(QStringLiteral("0x100108"), QStringLiteral("否"), QStringLiteral("是"))
        .arg(54);
}

// Microseconds per line, median of the runs; the log starts empty each run.
double microsecondsPerLine(const std::function<void(int)> &logLine)
{
    std::vector<double> perLine;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(DebugLog::filePath());
        QFile::remove(DebugLog::filePath() + QStringLiteral(".1"));
        const double start = BenchMath::threadCpuMs();
        for (int i = 0; i < linesPerRun; ++i)
            logLine(i);
        perLine.push_back((BenchMath::threadCpuMs() - start) * 1e3 / linesPerRun);
    }
    return BenchMath::median(perLine);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 1;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCoreApplication app(argc, argv);

    const double built = microsecondsPerLine([](int i) { modifierLine(i).squeeze(); });
    const double written = microsecondsPerLine([](int i) { debugLog(LogTags::hotKey, modifierLine(i)); });
    const double off = microsecondsPerLine([](int i) { debugLogDetail(LogTags::hotKey, modifierLine(i)); });
    QLoggingCategory::setFilterRules(QStringLiteral("parlino.HotKey.debug=true"));
    const double on = microsecondsPerLine([](int i) { debugLogDetail(LogTags::hotKey, modifierLine(i)); });
    QLoggingCategory::setFilterRules(QString());
    const QString path = DebugLog::filePath();
    const double reopened = microsecondsPerLine([&path](int i) {
        DebugLog::appendLine(path, LogTags::hotKey.line(modifierLine(i)));
    });

    std::printf("debug log, CPU microseconds per line (median of %d runs of %d lines)\n", runs, linesPerRun);
    const std::pair<const char *, double> rows[] = {
        {"the message alone, not logged", built},
        {"info line, file held open", written},
        {"debug line, off (a modifier change now)", off},
        {"debug line, turned on", on},
        {"file opened and closed for each line", reopened},
    };
    for (const auto &[label, microseconds] : rows)
        std::printf("  %-42s %6.2f\n", label, microseconds);
    return 0;
}
