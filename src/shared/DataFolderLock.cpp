#include "shared/DataFolderLock.h"

#include "shared/AppPaths.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    m_error.clear();
    if (!AppPaths::makePrivateFolder(m_folder)) {
        m_error = QStringLiteral("无法使用数据文件夹 ") + m_folder;
        return false;
    }
    const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/.lock"));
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
