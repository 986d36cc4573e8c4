#pragma once

#include "DebugLogText.h"

#include <QDebug>
#include <QTest>

// The application's log as an end-to-end test reads it: the test process
// shares the application's runtime folder, so DebugLog::filePath() is its log.

// Prints the last lines of the log (when a step failed).
inline void printLogTail(qsizetype count = 80)
{
    const QStringList lines = debugLogText().split(QLatin1Char('\n'));
    for (const QString &line : lines.mid(std::max<qsizetype>(0, lines.size() - count)))
        qWarning().noquote() << line;
}

// Waits until the log holds line times times; says which line and prints
// the log's tail when it never does.
inline bool waitForLogLine(const QString &line, qsizetype times = 1, int timeoutMs = 30000)
{
    const bool found = QTest::qWaitFor([&] { return debugLogText().count(line) >= times; }, timeoutMs);
    if (!found) {
        qWarning().noquote() << "not in the log:" << line;
        printLogTail();
    }
    return found;
}
