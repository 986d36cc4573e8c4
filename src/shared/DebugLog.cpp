#include "shared/DebugLog.h"

#include "shared/AppPaths.h"

#include <QRegularExpression>
#include <QTime>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DebugLog {

QString filePath()
{
    return AppPaths::privateFile(QStringLiteral("parlinoonline-debug.log"));
}

QString masked(const QString &message)
{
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
    const QString line = QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))
        + QStringLiteral("] ") + DebugLog::masked(message) + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    const QByteArray file = path.toLocal8Bit();

    int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size >= DebugLog::rotateBytes) {
        // Threads that find the file full at the same moment rotate it once:
        // only while the name still means the file they found full.
        static std::mutex rotation;
        {
            std::lock_guard lock(rotation);
            struct stat named {};
            if (::stat(file.constData(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev)
                ::rename(file.constData(), QByteArray(file + ".1").constData());
        }
        ::close(fd);
        fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
    }
    // One write per line, so lines from different threads never interleave.
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}

void debugLog(const QString &message)
{
    DebugLog::appendLine(DebugLog::filePath(), message);
}

void debugLog(LogTag tag, const QString &message)
{
    debugLog(tag.line(message));
}
