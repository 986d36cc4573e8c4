#pragma once

#include <QString>

// The application's single log. Appends "[time] message\n" to
// parlinoonline-debug.log in the private folder (see AppPaths). Safe from any
// thread; never fails its caller. "token=" query values are masked.
void debugLog(const QString &message);

// A component's tag, written before each of its log lines: "[App] message".
struct LogTag {
    QLatin1StringView text; // the tag and the space after it

    // The message as a line of this component's.
    QString line(const QString &message) const { return text + message; }
};

// Logs tag.line(message).
void debugLog(LogTag tag, const QString &message);

// Each component's tag, declared once.
namespace LogTags {

inline constexpr LogTag app {QLatin1StringView("[App] ")};
inline constexpr LogTag askAI {QLatin1StringView("[AskAI] ")};
inline constexpr LogTag auth {QLatin1StringView("[Auth] ")};
inline constexpr LogTag feedback {QLatin1StringView("[Feedback] ")};
inline constexpr LogTag hitTest {QLatin1StringView("[HitTest] ")};
inline constexpr LogTag history {QLatin1StringView("[History] ")};
inline constexpr LogTag hotKey {QLatin1StringView("[HotKey] ")};
inline constexpr LogTag hotWords {QLatin1StringView("[HotWords] ")};
inline constexpr LogTag injector {QLatin1StringView("[Injector] ")};
inline constexpr LogTag installEvent {QLatin1StringView("[InstallEvent] ")};
inline constexpr LogTag keychain {QLatin1StringView("[Keychain] ")};
inline constexpr LogTag login {QLatin1StringView("[Login] ")};
inline constexpr LogTag mainWindow {QLatin1StringView("[MainWindow] ")};
inline constexpr LogTag ocr {QLatin1StringView("[OCR] ")};
inline constexpr LogTag ocrMonitor {QLatin1StringView("[OCRMonitor] ")};
inline constexpr LogTag onboarding {QLatin1StringView("[Onboarding] ")};
inline constexpr LogTag overlay {QLatin1StringView("[Overlay] ")};
inline constexpr LogTag permissions {QLatin1StringView("[Permissions] ")};
inline constexpr LogTag pipeline {QLatin1StringView("[Pipeline] ")};
inline constexpr LogTag platform {QLatin1StringView("[Platform] ")};
inline constexpr LogTag recorder {QLatin1StringView("[Recorder] ")};
inline constexpr LogTag settings {QLatin1StringView("[Settings] ")};
inline constexpr LogTag soundFX {QLatin1StringView("[SoundFX] ")};
inline constexpr LogTag update {QLatin1StringView("[Update] ")};

} // namespace LogTags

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

// Text from outside (a service's error message) made fit for one log line:
// control and line-separator characters written as \uXXXX, cut after
// maxChars characters with "…".
QString loggable(const QString &text, int maxChars);

// The bound for a service's message in the log and on screen.
constexpr int serviceTextChars = 300;

} // namespace DebugLog
