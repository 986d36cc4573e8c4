/*
 * Streams a gzip-compressed tar from an open descriptor and recreates its folders and plain files
 * below a given folder. extract() walks the entries in archive order: it counts each one, checks
 * its path through safeRelativePath() and then its type, makes the folders it needs and has
 * writeFile() copy the bytes. One byte budget is shared by all files of a run. The first problem
 * ends the run with an Outcome, and what was written before it stays on disk for the caller to
 * remove.
 */
#include "update/UpdateArchive.h"

#include <QFile>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Outcome = UpdateArchive::Outcome;
using Kind = UpdateArchive::Outcome::Kind;

struct ArchiveDeleter {
    void operator()(archive *a) const { archive_read_free(a); }
};

Outcome refused(const QString &reason) { return {Kind::refused, reason}; }
// Right after a failed call: what failed and why, and whether the disk was full.
Outcome failedIo(const QString &what)
{
    // Copied first, because building the message below may itself change errno.
    const int error = errno;
    return {Kind::failed, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)),
            error == ENOSPC || error == EDQUOT};
}

// Creates every folder of relative below folder (all components already checked).
bool makeFolders(const QString &folder, const QStringList &components, QString *error)
{
    QString path = folder;
    for (const QString &component : components) {
        path += QLatin1Char('/') + component;
        // An existing folder is no error, since entries share parents: after "a/b", the entry
        // "a/c" meets EEXIST on "a".
        if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0 && errno != EEXIST) {
            *error = QStringLiteral("cannot create ") + path;
            return false;
        }
        // EEXIST says nothing about what is there. lstat() does not follow a link, so a link or a
        // plain file in a folder's place ends the run here.
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            *error = path + QStringLiteral(" is not a folder");
            // extract() reports through failedIo(), which reads errno; a successful lstat() would
            // have left nothing useful in it.
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

Outcome writeFile(archive *reader, const QString &path, bool executable, qint64 *budget)
{
    // O_EXCL makes a path that already exists an error instead of overwriting it, so a repeated
    // entry is noticed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          executable ? 0755 : 0644);
    if (fd < 0)
        return errno == EEXIST ? refused(QStringLiteral("the archive holds ") + path + QStringLiteral(" twice"))
                               : failedIo(QStringLiteral("cannot create ") + path);
    const std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *p) { ::close(*p); delete p; });
    char buffer[1 << 16];
    for (;;) {
        const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
        if (got < 0)
            return refused(QStringLiteral("damaged archive: ") + QString::fromUtf8(archive_error_string(reader)));
        if (got == 0)
            return {};
        *budget -= got;
        // Counts the bytes really unpacked, not the size an entry declares, and does so before
        // they are written: with 10 bytes left, a block of 12 gives -2 and is refused.
        if (*budget < 0)
            return refused(QStringLiteral("the archive unpacks to more than the limit"));
        // write() may take less than it was given, so each turn goes on from the first byte not
        // yet written.
        for (la_ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(fd, buffer + written, size_t(got - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return failedIo(QStringLiteral("cannot write ") + path);
            }
            written += n;
        }
    }
}

} // namespace

namespace UpdateArchive {

QString safeRelativePath(const QByteArray &path)
{
    if (path.isEmpty() || path.startsWith('/') || path.contains('\0'))
        return {};
    QStringList kept;
    for (const QByteArray &component : path.split('/')) {
        if (component.isEmpty() || component == ".")
            continue;
        if (component == "..")
            return {};
        kept << QFile::decodeName(component);
    }
    return kept.join(QLatin1Char('/'));
}

Outcome extract(int fd, const QString &folder, Limits limits)
{
    // Earlier use of the descriptor, such as writing the download, leaves its offset elsewhere.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return failedIo(QStringLiteral("cannot read the archive"));
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_fd(reader.get(), fd, 1 << 16) != ARCHIVE_OK)
        return refused(QStringLiteral("not a release archive: ") + QString::fromUtf8(archive_error_string(reader.get())));

    qint64 entries = 0;
    qint64 budget = limits.maxTotalBytes;
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return refused(QStringLiteral("damaged archive: ") + QString::fromUtf8(archive_error_string(reader.get())));
        if (++entries > limits.maxEntries)
            return refused(QStringLiteral("the archive holds too many entries"));

        const QByteArray name = archive_entry_pathname(entry);
        const QString relative = safeRelativePath(name);
        if (relative.isEmpty()) {
            // The archive's own root entry also reduces to an empty path, but needs no folder
            // made.
            if (name == "." || name == "./")
                continue;
            return refused(QStringLiteral("unsafe path in the archive: ") + QString::fromUtf8(name));
        }
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
            return refused(QStringLiteral("the archive holds a link or a special file: ") + relative);

        // For the file "a/b/c" only "a" and "b" are made as folders; for a folder entry all three
        // are.
        QStringList components = relative.split(QLatin1Char('/'));
        const QString leaf = type == AE_IFREG ? components.takeLast() : QString();
        QString error;
        if (!makeFolders(folder, components, &error))
            return failedIo(error);
        if (type == AE_IFREG) {
            // Only the owner's execute bit is taken over: 0700 becomes 0755 and 0660 becomes 0644,
            // before the umask.
            const bool executable = archive_entry_perm(entry) & S_IXUSR;
            const Outcome written = writeFile(reader.get(), folder + QLatin1Char('/') + relative, executable, &budget);
            if (written.kind != Kind::unpacked)
                return written;
        }
    }
    return {};
}

} // namespace UpdateArchive
