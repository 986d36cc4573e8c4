#include "platform/linux/UserPrefixInstallation.h"

#include "shared/DebugLog.h"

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
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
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

// The inode of the folder at path (renames keep it); 0 when there is none.
quint64 folderInode(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? quint64(st.st_ino) : 0;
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
    if (m_relaunchedFd >= 0)
        ::close(m_relaunchedFd);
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

bool UserPrefixInstallation::replace(const QString &staged, QString *error, bool *diskFull)
{
    *diskFull = false;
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
    // The record first, naming the new tree: killed after it, before the
    // swap, the old tree is still the installed one and nothing is on trial;
    // after the swap the new tree is on trial with the old one kept.
    if (!writeTrial(Trial::pending, folderInode(staged))) {
        *diskFull = errno == ENOSPC || errno == EDQUOT;
        *error = systemError(QStringLiteral("cannot write ") + m_trialFile);
        QFile::remove(m_trialFile);
        return false;
    }
    if (!renamePath(staged, m_previous)) {
        *error = systemError(QStringLiteral("cannot move ") + staged);
        QFile::remove(m_trialFile);
        return false;
    }
    if (!swapTrees(m_previous, m_root, error)) {
        renamePath(m_previous, staged);
        QFile::remove(m_trialFile);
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
    const QList<QByteArray> words =
        (file.open(QIODevice::ReadOnly) ? file.read(64) : QByteArray()).simplified().split(' ');
    // The tree on trial is not the installed one: an update or a rollback
    // was cut short between its steps, and the installed tree is the old one.
    bool named = false;
    const quint64 tree = words.value(1).toULongLong(&named);
    if (named && tree != folderInode(m_root))
        return Trial::none;
    if (words.first() == "pending")
        return Trial::pending;
    if (words.first() == "up")
        return Trial::up;
    return Trial::running; // also a missing or damaged record: the tree has not proven itself
}

bool UserPrefixInstallation::setTrial(Trial stage)
{
    if (stage == Trial::none) {
        removePrevious();
        return true;
    }
    return trial() == Trial::none || writeTrial(stage, folderInode(m_root));
}

bool UserPrefixInstallation::writeTrial(Trial stage, quint64 tree)
{
    const QByteArray word = stage == Trial::pending ? "pending" : stage == Trial::up ? "up" : "running";
    const QByteArray text = word + ' ' + QByteArray::number(tree) + '\n';
    const QByteArray path = QFile::encodeName(m_trialFile);
    const QByteArray temporary = path + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    int error = errno;
    if (fd >= 0 && ::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && std::rename(temporary.constData(), path.constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.constData());
        errno = error;
    }
    return written;
}

void UserPrefixInstallation::removePrevious()
{
    // The tree goes out of its place first: a kept tree without a record
    // counts as not proven, and would be put back.
    if (isOwnRealFolder(m_previous)) {
        QByteArray discarded = QFile::encodeName(m_root + QStringLiteral(".staged-XXXXXX"));
        if (::mkdtemp(discarded.data()) && renamePath(m_previous, QFile::decodeName(discarded))) {
            QFile::remove(m_trialFile);
            QDir(QFile::decodeName(discarded)).removeRecursively();
            return;
        }
        ::rmdir(discarded.constData());
    }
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
    // The record names the failed tree before it leaves: killed after the
    // swap, the old tree is installed and nothing is on trial.
    writeTrial(Trial::running, folderInode(m_root));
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
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        *error = QStringLiteral("cannot start ") + program + QStringLiteral(": ") + process.errorString();
        return false;
    }
    if (m_relaunchedFd >= 0)
        ::close(m_relaunchedFd);
    m_relaunchedFd = ::pidfd_open(pid_t(pid), 0);
    return true;
}

void UserPrefixInstallation::endRelaunched(std::chrono::milliseconds limit)
{
    if (m_relaunchedFd < 0)
        return;
    // Through the pidfd: the signal reaches that process or none.
    if (::pidfd_send_signal(m_relaunchedFd, SIGKILL, nullptr, 0) == 0) {
        pollfd gone {m_relaunchedFd, POLLIN, 0};
        ::poll(&gone, 1, int(limit.count()));
    }
    ::close(m_relaunchedFd);
    m_relaunchedFd = -1;
}

QString UserPrefixInstallation::failedRelease() const
{
    QFile file(m_root + QStringLiteral(".failed"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(64)).trimmed() : QString();
}

void UserPrefixInstallation::setFailedRelease(const QString &version)
{
    QSaveFile file(m_root + QStringLiteral(".failed"));
    const QByteArray text = version.toUtf8() + '\n';
    if (!(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(text) == text.size() && file.commit()))
        debugWarning(LogTags::update, QStringLiteral("无法记录未通过试运行的版本: ") + file.errorString());
}
