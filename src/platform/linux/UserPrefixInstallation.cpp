#include "platform/linux/UserPrefixInstallation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

QString UserPrefixInstallation::prepareStagingFolder(QString *error)
{
    const QString staging = m_root + QStringLiteral(".staged");
    // Whatever an earlier update left there goes: a tree, a file or a link
    // (the link itself, never what it points at).
    struct stat st {};
    if (::lstat(QFile::encodeName(staging).constData(), &st) == 0) {
        const bool removed = S_ISDIR(st.st_mode) ? QDir(staging).removeRecursively()
                                                 : ::unlink(QFile::encodeName(staging).constData()) == 0;
        if (!removed) {
            *error = QStringLiteral("cannot remove ") + staging;
            return {};
        }
    }
    if (::mkdir(QFile::encodeName(staging).constData(), 0755) != 0) {
        *error = systemError(QStringLiteral("cannot create ") + staging);
        return {};
    }
    return staging;
}

bool UserPrefixInstallation::replace(const QString &staged, QString *error)
{
    if (!isUpdatable()) {
        *error = QStringLiteral("not an updatable installation");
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
