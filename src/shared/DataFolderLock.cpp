#include "shared/DataFolderLock.h"

#include "shared/AppPaths.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The owner of path when it is another user.
std::optional<uint> otherOwner(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid == ::getuid())
        return std::nullopt;
    return uint(st.st_uid);
}

} // namespace

DataFolderLock::DataFolderLock(QString folder) : m_folder(std::move(folder))
{
}

DataFolderLock::~DataFolderLock()
{
    release();
}

bool DataFolderLock::acquire()
{
    if (m_fd >= 0)
        return true;
    m_holder.reset();
    m_heldElsewhere = false;
    m_foreignOwner.reset();
    m_error.clear();
    const QString lockFile = m_folder + QStringLiteral("/.lock");
    // Not ours: what it holds is another user's, and its lock could not hold anyway.
    m_foreignOwner = otherOwner(m_folder);
    if (!m_foreignOwner)
        m_foreignOwner = otherOwner(lockFile);
    if (m_foreignOwner) {
        m_error = QStringLiteral("属于另一个用户（uid %1）").arg(*m_foreignOwner);
        return false;
    }
    if (!AppPaths::makePrivateFolder(m_folder)) {
        m_error = QStringLiteral("无法使用数据文件夹 ") + m_folder;
        return false;
    }
    const QByteArray path = QFile::encodeName(lockFile);
    // Not inherited by the programs this process starts (a new build).
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        char text[32] = {};
        const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
        bool isNumber = false;
        const qint64 pid = QByteArray(text, read > 0 ? int(read) : 0).trimmed().toLongLong(&isNumber);
        if (isNumber && pid > 0)
            m_holder = pid;
        m_heldElsewhere = error == EWOULDBLOCK;
        m_error = m_heldElsewhere ? QStringLiteral("另一个进程正在使用") : QString::fromLocal8Bit(std::strerror(error));
        ::close(fd);
        return false;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // The id is for telling only: the lock holds without it.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size())
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    m_fd = fd;
    return true;
}

void DataFolderLock::release()
{
    if (m_fd < 0)
        return;
    ::close(m_fd); // the lock goes with the last descriptor of the open file
    m_fd = -1;
}
