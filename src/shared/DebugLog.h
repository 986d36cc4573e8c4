#pragma once

#include <QLoggingCategory>
#include <QString>

// The application's single log, by category. Each component logs under its
// tag (LogTags below), a logging category named "parlino.<Tag>"; its lines go
// through Qt's message handler, which appends "[time] [Tag] message\n" to
// parlinoonline-debug.log in the private folder (see AppPaths), kept open
// between lines. A category's lines at info level and above are on, its debug
// lines off, unless QT_LOGGING_RULES says otherwise (for example
// "parlino.HotKey.debug=true" or "parlino.OCR.info=false"). Messages of other
// categories (Qt's own) go on to the handler that was there before (standard
// error). Safe from any thread; never fails its caller. "token=" query values
// are masked.

// Logs message, which carries its own tag, at info level.
void debugLog(const QString &message);

// A component's tag and logging category.
class LogTag
{
public:
    constexpr explicit LogTag(const QLoggingCategory &(*category)()) : m_category(category) {}

    // The category, with the log's message handler installed: what
    // debugLog(tag, …), debugWarning, debugLogDetail and qCWarning(tag)
    // write to.
    operator const QLoggingCategory &() const;

    // The message as a line of this component's: "[HotKey] " + message.
    QString line(const QString &message) const;

private:
    const QLoggingCategory &(*m_category)();
};

// Logs message under tag, at info level.
void debugLog(LogTag tag, const QString &message);

// Logs a failure (an error, refused input, a lost connection, a failed write,
// a timeout…) under tag, at warning level, in the same line format: a rule
// that turns the tag's info lines off ("parlino.*.info=false") keeps it.
void debugWarning(LogTag tag, const QString &message);

// A line nobody needs by default (one for each key event, …), logged under
// tag at debug level: only when QT_LOGGING_RULES turns the category's debug
// lines on; otherwise message is not even built.
#define debugLogDetail(tag, message) qCDebug(tag).nospace().noquote() << (message)

// Each component's tag, declared once: the category "parlino.<Tag>", its
// debug lines off by default.
#define PARLINO_LOG_TAG(name, tag)                                 \
    inline Q_LOGGING_CATEGORY(name##Category, "parlino." tag, QtInfoMsg) \
    inline constexpr LogTag name {&name##Category};

namespace LogTags {

PARLINO_LOG_TAG(app, "App")
PARLINO_LOG_TAG(askAI, "AskAI")
PARLINO_LOG_TAG(auth, "Auth")
PARLINO_LOG_TAG(feedback, "Feedback")
PARLINO_LOG_TAG(hitTest, "HitTest")
PARLINO_LOG_TAG(history, "History")
PARLINO_LOG_TAG(hotKey, "HotKey")
PARLINO_LOG_TAG(hotWords, "HotWords")
PARLINO_LOG_TAG(injector, "Injector")
PARLINO_LOG_TAG(installEvent, "InstallEvent")
PARLINO_LOG_TAG(keychain, "Keychain")
PARLINO_LOG_TAG(login, "Login")
PARLINO_LOG_TAG(mainWindow, "MainWindow")
PARLINO_LOG_TAG(ocr, "OCR")
PARLINO_LOG_TAG(ocrMonitor, "OCRMonitor")
PARLINO_LOG_TAG(onboarding, "Onboarding")
PARLINO_LOG_TAG(overlay, "Overlay")
PARLINO_LOG_TAG(permissions, "Permissions")
PARLINO_LOG_TAG(pipeline, "Pipeline")
PARLINO_LOG_TAG(platform, "Platform")
PARLINO_LOG_TAG(recorder, "Recorder")
PARLINO_LOG_TAG(settings, "Settings")
PARLINO_LOG_TAG(soundFX, "SoundFX")
PARLINO_LOG_TAG(update, "Update")

} // namespace LogTags

#undef PARLINO_LOG_TAG

namespace DebugLog {

// Full path of the log file (empty when no private folder is available).
QString filePath();

// The log rotates to "<file>.1" once it passes this size.
constexpr qint64 rotateBytes = 4 * 1024 * 1024;

// Appends "[time] message\n" to the file at path, opened for this line alone,
// with the log's own rules: one write per line, mode 0600, no links followed,
// rotated to "<path>.1" past rotateBytes, "token=" values masked. Any thread.
void appendLine(const QString &path, const QString &message);

// The message with every "token=" value replaced by "***".
QString masked(const QString &message);

// Text from outside (a service's error message) made fit for one log line:
// control and line-separator characters written as \uXXXX, cut after
// maxChars characters with "…".
QString loggable(const QString &text, int maxChars);

// The bound for a service's message in the log and on screen.
constexpr int serviceTextChars = 300;

} // namespace DebugLog
