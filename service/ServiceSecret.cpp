/*
 * Loads the service's key from its file and makes the file when there is none. loadServiceSecret()
 * tries to open it; if it is missing, create() links a fresh one into place and the next pass
 * reads it back. Whichever process made the file, its key is therefore taken from the disk.
 */
#include "ServiceSecret.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Also the exact file size that loading accepts, so another value here would refuse existing
// files.
constexpr qsizetype secretBytes = 32;

// Reads errno, so call it before another system call can change it.
QString systemError(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Writes a fresh secret under a temporary name and links it into place, so
// the file appears whole or not at all. False with *raced when another
// process made it first.
bool create(const QByteArray &file, bool *raced, QString *error)
{
    // The temporary file sits beside the target, because a hard link cannot cross file systems.
    // mkstemp() replaces the six X in place.
    QByteArray temporary = file + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0) {
        *error = systemError(QStringLiteral("cannot create the service secret"));
        return false;
    }
    QByteArray secret(secretBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(secret.begin(), secret.end());
    // A short write counts as a failure, and fsync() comes before the link so that the final name
    // is not given to unflushed bytes.
    const bool written = ::write(fd, secret.constData(), size_t(secret.size())) == secret.size() && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails with EEXIST when the name is taken, where rename() would replace the other
    // process's key.
    const bool linked = written && ::link(temporary.constData(), file.constData()) == 0;
    *raced = !linked && errno == EEXIST;
    if (!linked && !*raced)
        *error = systemError(QStringLiteral("cannot store the service secret"));
    ::unlink(temporary.constData());
    return linked;
}

} // namespace

std::optional<QByteArray> loadServiceSecret(const QString &path, QString *error)
{
    const QByteArray file = QFile::encodeName(path);
    // One pass to find the file missing and make it, one to read it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link.
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            bool raced = false;
            // Losing the race is no error: the next pass reads the winner's file.
            if (!create(file, &raced, error) && !raced)
                return std::nullopt;
            continue;
        }
        if (fd < 0) {
            *error = systemError(QStringLiteral("cannot read the service secret %1").arg(path));
            return std::nullopt;
        }
        // One byte more than a key, so that a longer file shows: one of 40 bytes reads as 33, not
        // 32.
        QByteArray secret(secretBytes + 1, Qt::Uninitialized);
        const ssize_t got = ::read(fd, secret.data(), size_t(secret.size()));
        ::fchmod(fd, S_IRUSR | S_IWUSR);
        ::close(fd);
        if (got != secretBytes) {
            *error = QStringLiteral("the service secret %1 is damaged (not %2 bytes); move it aside to make a new one")
                         .arg(path)
                         .arg(secretBytes);
            return std::nullopt;
        }
        secret.resize(secretBytes);
        return secret;
    }
    *error = QStringLiteral("cannot make the service secret %1").arg(path);
    // Reached when the file was missing on both passes.
    return std::nullopt;
}
