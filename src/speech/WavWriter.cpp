/*
 * Stores PCM samples in a WAV file whose length is known only at the end. open() creates and locks
 * the file and writes a header with a data size of zero, append() adds samples and counts their
 * bytes, and finish() goes back to write the real sizes. The first failure stays in m_error and
 * blocks later appends. For a file that never got to finish(), repair() derives the sizes from the
 * file's length.
 */
#include "speech/WavWriter.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void appendLE32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLE16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray WavWriter::header(quint32 dataBytes, quint32 sampleRate)
{
    constexpr quint16 channels = 1;
    constexpr quint16 bitsPerSample = 16;
    constexpr quint16 blockAlign = channels * bitsPerSample / 8;
    QByteArray out;
    out.reserve(headerSize);
    out.append("RIFF", 4);
    // Counts what follows the first 8 bytes: the other 36 of the header and the samples, so 32000
    // bytes of audio give 32036.
    appendLE32(out, 36 + dataBytes);
    out.append("WAVEfmt ", 8);
    appendLE32(out, 16);        // format chunk size
    appendLE16(out, 1);         // PCM
    appendLE16(out, channels);
    appendLE32(out, sampleRate);
    appendLE32(out, sampleRate * blockAlign); // bytes per second
    appendLE16(out, blockAlign);
    appendLE16(out, bitsPerSample);
    out.append("data", 4);
    appendLE32(out, dataBytes);
    return out;
}

bool WavWriter::repair(const QString &path, quint32 maxDataBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // A file of 1049 bytes holds 1005 after the header, cut to 1004 as a sample takes two. One
    // shorter than the header gives a negative number, refused below.
    const qint64 audio = std::min<qint64>(file.size() - headerSize, maxDataBytes) & ~qint64(1);
    if (audio <= 0)
        return false;
    return file.resize(headerSize + audio) && file.write(header(quint32(audio))) == headerSize && file.flush();
}

bool WavWriter::isBeingWritten(const QString &path)
{
    // flock() locks belong to the open file, not the process, so this separate descriptor meets
    // the writer's lock even within one process.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // The writer holds an exclusive lock on the file for as long as it has it open.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool WavWriter::open(const QString &path)
{
    m_file.setFileName(path);
    m_dataBytes = 0;
    m_error.clear();
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail(QStringLiteral("open"));
        return false;
    }
    // Released when the file is closed, also when the process dies.
    if (::flock(m_file.handle(), LOCK_EX | LOCK_NB) != 0) {
        fail(QStringLiteral("lock"));
        return false;
    }
    if (m_file.write(header(0)) != headerSize) {
        fail(QStringLiteral("header"));
        return false;
    }
    return true;
}

bool WavWriter::append(const QByteArray &pcm)
{
    if (!m_error.isEmpty() || !m_file.isOpen())
        return false;
    if (m_file.write(pcm) != pcm.size()) {
        fail(QStringLiteral("write"));
        return false;
    }
    m_dataBytes += quint32(pcm.size());
    return true;
}

bool WavWriter::finish()
{
    if (!m_file.isOpen())
        return false;
    if (m_error.isEmpty() && (!m_file.seek(0) || m_file.write(header(m_dataBytes)) != headerSize))
        fail(QStringLiteral("header"));
    // QFile buffers writes, so a full disk may show only here.
    if (m_error.isEmpty() && !m_file.flush())
        fail(QStringLiteral("flush"));
    // Closed after a failure too, so that the lock is let go.
    m_file.close();
    if (m_error.isEmpty() && m_file.error() != QFileDevice::NoError)
        fail(QStringLiteral("close"));
    return m_error.isEmpty();
}

void WavWriter::fail(const QString &what)
{
    if (m_error.isEmpty())
        m_error = what + QStringLiteral(": ") + m_file.errorString();
}
