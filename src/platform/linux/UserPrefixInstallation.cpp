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
    if (QFileInfo::exists(staging) || QFileInfo(staging).isSymLink()) {
        if (QFileInfo(staging).isSymLink() ? !QFile::remove(staging) : !QDir(staging).removeRecursively()) {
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
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(m_root);
    // Swap both trees in one step; the old one ends up in staged.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            *error = systemError(QStringLiteral("cannot swap ") + staged + QStringLiteral(" and ") + m_root);
            return false;
        }
        // File systems without the exchange: two renames, the old tree put back on failure.
        const QString old = m_root + QStringLiteral(".old");
        QDir(old).removeRecursively();
        if (!renamePath(m_root, old)) {
            *error = systemError(QStringLiteral("cannot move ") + m_root);
            return false;
        }
        if (!renamePath(staged, m_root)) {
            *error = systemError(QStringLiteral("cannot move ") + staged);
            renamePath(old, m_root);
            return false;
        }
        QDir(old).removeRecursively();
        return true;
    }
    QDir(staged).removeRecursively();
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
