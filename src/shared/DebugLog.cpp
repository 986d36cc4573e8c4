#include "shared/DebugLog.h"

#include "shared/AppPaths.h"

#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A log file held open between lines. It is opened at its first line (mode
// 0600, never through a link), renamed to "<name>.1" once it has reached
// DebugLog::rotateBytes and opened afresh, and opened afresh too when its name
// no longer means the file held open (removed, replaced or moved away from
// outside). A line that cannot be written is dropped. Any thread.
class LogFile
{
public:
    // path is asked again at each opening: the private folder may have gone.
    explicit LogFile(std::function<QString()> path) : m_path(std::move(path)) {}
    ~LogFile() { closeFile(); }
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    void append(const QByteArray &line)
    {
        const std::lock_guard lock(m_mutex);
        struct stat named {};
        if (m_fd >= 0 && !isHeldOpen(named))
            closeFile();
        if (m_fd < 0 && !openFile(named))
            return;
        if (named.st_size >= DebugLog::rotateBytes) {
            rotate();
            closeFile();
            if (!openFile(named))
                return;
        }
        // One write per line, so lines from different threads (or another
        // writer of the same file) never interleave.
        [[maybe_unused]] const ssize_t written = ::write(m_fd, line.constData(), size_t(line.size()));
    }

private:
    // True when the name still means the file held open; named is its state.
    bool isHeldOpen(struct stat &named) const
    {
        return ::lstat(m_name.constData(), &named) == 0 && named.st_ino == m_held.st_ino && named.st_dev == m_held.st_dev;
    }

    bool openFile(struct stat &opened)
    {
        m_name = QFile::encodeName(m_path());
        if (m_name.isEmpty())
            return false;
        m_fd = ::open(m_name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::fstat(m_fd, &opened) != 0)
            closeFile();
        m_held = opened;
        return m_fd >= 0;
    }

    void closeFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Renames the full file only while its name still means it: writers that
    // find it full at the same moment (another LogFile of the same name)
    // rotate it once, and never rename a fresh file over the history.
    void rotate() const
    {
        static std::mutex rotation;
        const std::lock_guard lock(rotation);
        struct stat named {};
        if (isHeldOpen(named))
            ::rename(m_name.constData(), QByteArray(m_name + ".1").constData());
    }

    const std::function<QString()> m_path;
    QByteArray m_name;
    int m_fd = -1;
    struct stat m_held {};
    std::mutex m_mutex;
};

// "[time] [Tag] message\n" (without a tag: "[time] message\n"), masked.
QByteArray logLine(QByteArrayView tag, const QString &message)
{
    // localtime_r reads the time zone once, not at every line as QTime does.
    const time_t seconds = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&seconds, &local);
    char time[16];
    std::snprintf(time, sizeof time, "[%02d:%02d:%02d] ", local.tm_hour, local.tm_min, local.tm_sec);
    QByteArray line(time);
    if (!tag.isEmpty())
        line.append('[').append(tag).append("] ");
    line += DebugLog::masked(message).toUtf8();
    line += '\n';
    return line;
}

constexpr QByteArrayView categoryPrefix = "parlino.";

Q_LOGGING_CATEGORY(untaggedCategory, "parlino", QtInfoMsg)

// Never destroyed: a line logged while the process ends still has its file.
LogFile &debugLogFile()
{
    static LogFile *const file = new LogFile(&DebugLog::filePath);
    return *file;
}

std::atomic<QtMessageHandler> previousHandler = nullptr;

// The message handler: lines of our categories go to the log file, others on
// to the handler installed before.
void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArrayView category(context.category ? context.category : "");
    if (category == untaggedCategory().categoryName())
        debugLogFile().append(logLine({}, message));
    else if (category.startsWith(categoryPrefix))
        debugLogFile().append(logLine(category.sliced(categoryPrefix.size()), message));
    else if (const QtMessageHandler previous = previousHandler.load())
        previous(type, context, message);
    else // only while the handler is being installed
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { previousHandler = qInstallMessageHandler(&writeMessage); });
}

} // namespace

namespace DebugLog {

QString filePath()
{
    return AppPaths::privateFile(QStringLiteral("parlinoonline-debug.log"));
}

QString masked(const QString &message)
{
    if (!message.contains(QLatin1String("token=")))
        return message;
    static const QRegularExpression token(QStringLiteral("(token=)[^&\\s\"']+"));
    QString out = message;
    out.replace(token, QStringLiteral("\\1***"));
    return out;
}

} // namespace DebugLog

QString DebugLog::loggable(const QString &text, int maxChars)
{
    QString out;
    int taken = 0;
    for (const char32_t c : text.toUcs4()) {
        if (taken++ == maxChars) {
            out += QStringLiteral("…");
            break;
        }
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

void DebugLog::appendLine(const QString &path, const QString &message)
{
    if (path.isEmpty())
        return;
    LogFile([&path] { return path; }).append(logLine({}, message));
}

LogTag::operator const QLoggingCategory &() const
{
    installHandler();
    return m_category();
}

QString LogTag::line(const QString &message) const
{
    const QByteArrayView name(m_category().categoryName());
    return QLatin1Char('[') + QString::fromLatin1(name.sliced(categoryPrefix.size())) + QStringLiteral("] ") + message;
}

void debugLog(const QString &message)
{
    debugLog(LogTag(&untaggedCategory), message);
}

void debugLog(LogTag tag, const QString &message)
{
    qCInfo(tag).nospace().noquote() << message;
}

void debugWarning(LogTag tag, const QString &message)
{
    qCWarning(tag).nospace().noquote() << message;
}
