#pragma once

#include <QString>

// The application's single log. Appends "[time] message\n" to
// parlinoonline-debug.log in the private folder (see AppPaths). Safe from any
// thread; never fails its caller. "token=" query values are masked.
void debugLog(const QString &message);

namespace DebugLog {

// Full path of the log file (empty when no private folder is available).
QString filePath();

// The log rotates to "<file>.1" once it passes this size.
constexpr qint64 rotateBytes = 4 * 1024 * 1024;

// Appends "[time] message\n" to the file at path, as debugLog does for its
// own file: one write per line, mode 0600, no links followed, rotated to
// "<path>.1" past rotateBytes, "token=" values masked. Any thread.
void appendLine(const QString &path, const QString &message);

// The message with every "token=" value replaced by "***".
QString masked(const QString &message);

} // namespace DebugLog
