#include "shared/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QtGlobal>

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when path is a real directory (not a link) owned by us with mode 0700,
// creating it when missing.
bool ensurePrivateDirectory(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// The folder to use when the usual fallback at taken is not ours (another
// user made it first, or a link stands there): one made fresh for this
// process, said once on standard error.
QByteArray freshPrivateDirectory(const QByteArray &taken)
{
    static QMutex mutex;
    static QByteArray madeFor, made;
    const QMutexLocker lock(&mutex);
    if (madeFor == taken && ensurePrivateDirectory(made))
        return made;
    QByteArray pattern = taken + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    madeFor = taken;
    made = pattern;
    qWarning("%s is not a private folder of this user; using %s instead", taken.constData(), made.constData());
    return made;
}

} // namespace

namespace AppPaths {

QString privateDir()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QByteArray dir = runtime + "/parlinoonline";
        if (ensurePrivateDirectory(dir))
            return QString::fromLocal8Bit(dir);
    }
    const QByteArray temp = qgetenv("TMPDIR");
    const QByteArray fallback = (temp.isEmpty() ? QByteArray("/tmp") : temp) + "/parlinoonline-" + QByteArray::number(::getuid());
    if (ensurePrivateDirectory(fallback))
        return QString::fromLocal8Bit(fallback);
    return QString::fromLocal8Bit(freshPrivateDirectory(fallback));
}

QString privateFile(const QString &name)
{
    const QString dir = privateDir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}

QString lastRecordingFile()
{
    return privateFile(QStringLiteral("parlinoonline_last_recording.wav"));
}

QString applicationSupportDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/ParlinoOnline");
}

QString takesDir()
{
    return applicationSupportDir() + QStringLiteral("/takes");
}

bool makePrivateFolder(const QString &folder)
{
    return QDir().mkpath(folder) && ensurePrivateDirectory(QFile::encodeName(QDir::cleanPath(folder)));
}

bool makePrivateFile(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    // O_NOFOLLOW: a link in the file's place is refused, not followed.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool done = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return done;
}

} // namespace AppPaths
