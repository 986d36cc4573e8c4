#include "platform/linux/UserPrefixInstallation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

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
    if (!swapTrees(staged, m_root, error))
        return false;
    m_previous = staged; // the old tree ends up where the new one was
    return true;
}

void UserPrefixInstallation::removePrevious()
{
    if (!m_previous.isEmpty())
        QDir(m_previous).removeRecursively();
    m_previous.clear();
}

bool UserPrefixInstallation::restorePrevious(QString *error)
{
    if (m_previous.isEmpty()) {
        *error = QStringLiteral("no earlier tree kept");
        return false;
    }
    if (!swapTrees(m_previous, m_root, error))
        return false;
    removePrevious(); // now the new tree
    return true;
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
