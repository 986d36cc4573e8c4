#include "platform/linux/UserPrefixInstallation.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isOwnRealFolder(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

QString systemError(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool renamePath(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Exchanges the trees at a and b in one step; where the file system cannot,
// in two renames, b put back on failure.
bool swapTrees(const QString &a, const QString &b, QString *error)
{
    const QByteArray from = QFile::encodeName(a);
    const QByteArray to = QFile::encodeName(b);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        *error = systemError(QStringLiteral("cannot swap ") + a + QStringLiteral(" and ") + b);
        return false;
    }
    const QString aside = b + QStringLiteral(".old");
    QDir(aside).removeRecursively();
    if (!renamePath(b, aside)) {
        *error = systemError(QStringLiteral("cannot move ") + b);
        return false;
    }
    if (!renamePath(a, b)) {
        *error = systemError(QStringLiteral("cannot move ") + a);
        renamePath(aside, b);
        return false;
    }
    if (!renamePath(aside, a)) {
        *error = systemError(QStringLiteral("cannot move ") + aside);
        return false;
    }
    return true;
}

// Every entry below folder with its kind, size and mode, in a stable order.
QStringList treeListing(const QString &folder)
{
    QStringList listing;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        listing << QStringLiteral("%1 %2 %3").arg(path.mid(folder.size())).arg(st.st_mode, 0, 8)
                       .arg(S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size));
    }
    listing.sort();
    return listing;
}

} // namespace

std::shared_ptr<AppInstallation> AppInstallation::current()
{
    return std::make_shared<UserPrefixInstallation>(QDir::homePath(), QCoreApplication::applicationFilePath());
}

UserPrefixInstallation::UserPrefixInstallation(const QString &home, const QString &executablePath)
    : m_root(rootFor(home))
    , m_previous(m_root + QStringLiteral(".previous"))
    , m_trialFile(m_root + QStringLiteral(".trial"))
{
    const QString canonicalRoot = QFileInfo(m_root).canonicalFilePath();
    const QString executable = QFileInfo(executablePath).canonicalFilePath();
    if (canonicalRoot.isEmpty() || executable.isEmpty() || !isOwnRealFolder(m_root)
        || !executable.startsWith(canonicalRoot + QLatin1Char('/')))
        return;
    m_executableInTree = executable.mid(canonicalRoot.size() + 1);
}

QString UserPrefixInstallation::rootFor(const QString &home)
{
    return QDir::cleanPath(home + QStringLiteral("/.local/lib/parlinoonline"));
}

UserPrefixInstallation::~UserPrefixInstallation()
{
    unlockUpdates();
    releaseStaging();
}

bool UserPrefixInstallation::lockUpdates(std::chrono::milliseconds limit, QString *error)
{
    if (m_lockFd < 0)
        m_lockFd = ::open(QFile::encodeName(m_root + QStringLiteral(".lock")).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        *error = systemError(QStringLiteral("cannot open ") + m_root + QStringLiteral(".lock"));
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || waited.elapsed() >= limit.count()) {
            *error = errno == EWOULDBLOCK ? QStringLiteral("another update of this installation is still running")
                                          : systemError(QStringLiteral("cannot lock ") + m_root + QStringLiteral(".lock"));
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

void UserPrefixInstallation::unlockUpdates()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd); // the lock goes with it
    m_lockFd = -1;
}

void UserPrefixInstallation::releaseStaging()
{
    if (m_stagingFd >= 0)
        ::close(m_stagingFd);
    m_stagingFd = -1;
    m_sealed.clear();
}

QString UserPrefixInstallation::prepareStagingFolder(QString *error)
{
    releaseStaging();
    // What earlier updates left: a tree whose lock can be taken (its process
    // has gone), a file or a link (the link itself, never what it points at).
    // A tree another process still stages into stays.
    const QFileInfo rootInfo(m_root);
    const QString prefix = rootInfo.fileName() + QStringLiteral(".staged");
    for (const QString &name : QDir(rootInfo.path()).entryList({prefix + QLatin1Char('*')},
                                                               QDir::AllEntries | QDir::System | QDir::Hidden)) {
        const QString path = rootInfo.path() + QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(encoded.constData(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlink(encoded.constData());
            continue;
        }
        const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            QDir(path).removeRecursively();
        ::close(fd);
    }

    QByteArray pattern = QFile::encodeName(m_root + QStringLiteral(".staged-XXXXXX"));
    if (!::mkdtemp(pattern.data()) || ::chmod(pattern.constData(), 0755) != 0) {
        *error = systemError(QStringLiteral("cannot create ") + QFile::decodeName(pattern));
        return {};
    }
    m_stagingFd = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_stagingFd < 0 || ::flock(m_stagingFd, LOCK_EX | LOCK_NB) != 0) {
        *error = systemError(QStringLiteral("cannot lock ") + QFile::decodeName(pattern));
        releaseStaging();
        QDir(QFile::decodeName(pattern)).removeRecursively();
        return {};
    }
    return QFile::decodeName(pattern);
}

void UserPrefixInstallation::sealStaged(const QString &staged)
{
    m_sealed = treeListing(staged);
}

QString UserPrefixInstallation::stagedRefusal(const QString &staged) const
{
    struct stat own {};
    struct stat there {};
    if (m_stagingFd < 0 || ::fstat(m_stagingFd, &own) != 0
        || ::lstat(QFile::encodeName(staged).constData(), &there) != 0 || !S_ISDIR(there.st_mode)
        || own.st_dev != there.st_dev || own.st_ino != there.st_ino)
        return staged + QStringLiteral(" is no longer the tree this process unpacked");
    if (m_sealed.isEmpty() || treeListing(staged) != m_sealed)
        return staged + QStringLiteral(" no longer holds the whole release");
    return {};
}

bool UserPrefixInstallation::replace(const QString &staged, QString *error)
{
    if (!isUpdatable()) {
        *error = QStringLiteral("not an updatable installation");
        return false;
    }
    if (const QString refusal = stagedRefusal(staged); !refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
    // A tree kept from an earlier update: the build that installs this one
    // runs, so it has proven itself.
    removePrevious();
    if (!swapTrees(staged, m_root, error))
        return false;
    if (!renamePath(staged, m_previous)) {
        *error = systemError(QStringLiteral("cannot move ") + staged);
        QString ignored;
        swapTrees(staged, m_root, &ignored);
        return false;
    }
    if (!writeTrial(Trial::pending)) {
        *error = QStringLiteral("cannot write ") + m_trialFile;
        QString ignored;
        if (swapTrees(m_previous, m_root, &ignored))
            QDir(m_previous).removeRecursively();
        return false;
    }
    releaseStaging(); // the tree is installed now
    return true;
}

UserPrefixInstallation::Trial UserPrefixInstallation::trial() const
{
    if (!isOwnRealFolder(m_previous))
        return Trial::none;
    QFile file(m_trialFile);
    if (!file.open(QIODevice::ReadOnly))
        return Trial::none;
    const QByteArray stage = file.read(16).trimmed();
    if (stage == "pending")
        return Trial::pending;
    if (stage == "up")
        return Trial::up;
    return Trial::running; // also a damaged record: the tree has not proven itself
}

void UserPrefixInstallation::setTrial(Trial stage)
{
    if (stage == Trial::none)
        removePrevious();
    else if (trial() != Trial::none)
        writeTrial(stage);
}

bool UserPrefixInstallation::writeTrial(Trial stage)
{
    QSaveFile file(m_trialFile);
    const QByteArray text = stage == Trial::pending ? "pending\n" : stage == Trial::up ? "up\n" : "running\n";
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

void UserPrefixInstallation::removePrevious()
{
    // The record first: a tree without one is never put back.
    QFile::remove(m_trialFile);
    if (isOwnRealFolder(m_previous))
        QDir(m_previous).removeRecursively();
}

bool UserPrefixInstallation::restorePrevious(QString *error)
{
    if (!isOwnRealFolder(m_previous)) {
        *error = QStringLiteral("no earlier tree kept");
        return false;
    }
    if (!swapTrees(m_previous, m_root, error))
        return false;
    removePrevious(); // now the new tree
    return true;
}

bool UserPrefixInstallation::runsInstalledTree() const
{
    struct stat running {};
    struct stat installed {};
    return isUpdatable() && ::stat("/proc/self/exe", &running) == 0
           && ::stat(QFile::encodeName(m_root + QLatin1Char('/') + m_executableInTree).constData(), &installed) == 0
           && running.st_dev == installed.st_dev && running.st_ino == installed.st_ino;
}

bool UserPrefixInstallation::relaunch(const QStringList &arguments, QString *error)
{
    if (!isUpdatable()) {
        *error = QStringLiteral("not an updatable installation");
        return false;
    }
    const QString program = m_root + QLatin1Char('/') + m_executableInTree;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QDir::homePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(relaunchedVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    if (!process.startDetached()) {
        *error = QStringLiteral("cannot start ") + program + QStringLiteral(": ") + process.errorString();
        return false;
    }
    return true;
}
