/*
 * Keeps history changes as single lines in an append-only file and applies them to a list of
 * records. put(), remove() and clear() build the lines, Appender writes them, read() decodes them
 * and replay() merges the result into the history. The line break ends a change: read() ignores
 * what follows the last one, and Appender cuts it off. Appender's m_end marks the end of the
 * synced whole lines and moves forward only after a successful sync, so a failed append can be
 * undone. Its helpers report failure through errno, which is therefore saved around each close().
 */
#include "speech/HistoryJournal.h"

#include "shared/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HistoryJournal {

namespace {

const QString opKey = QStringLiteral("op");
const QString recordKey = QStringLiteral("record");
const QString idKey = QStringLiteral("id");

QString errnoText(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

// Gives nothing for a line that is no JSON object, has an unknown op, or lacks a usable record or
// id; read() counts such lines as damaged.
std::optional<Change> decode(QByteArrayView line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString op = object.value(opKey).toString();
    Change change;
    if (op == QLatin1String("put")) {
        std::optional<TranscriptionRecord> record = TranscriptionRecord::fromJson(object.value(recordKey));
        if (!record)
            return std::nullopt;
        change.kind = Change::Kind::put;
        change.record = std::move(*record);
    } else if (op == QLatin1String("delete")) {
        change.kind = Change::Kind::remove;
        change.record.id = QUuid::fromString(object.value(idKey).toString());
        // A missing or malformed id parses to the null id, which must not pass as the id of a
        // record.
        if (change.record.id.isNull())
            return std::nullopt;
    } else if (op == QLatin1String("clear")) {
        change.kind = Change::Kind::clear;
    } else {
        return std::nullopt;
    }
    return change;
}

} // namespace

QString pathBeside(const QString &historyPath)
{
    return QFileInfo(historyPath).dir().filePath(QStringLiteral("history.journal"));
}

QByteArray put(const TranscriptionRecord &record)
{
    QByteArray line = "{\"op\":\"put\",\"record\":";
    record.appendJson(line);
    // read() splits at line breaks, so this must be the only raw one in the line.
    line += "}\n";
    return line;
}

QByteArray remove(const QUuid &id)
{
    return "{\"op\":\"delete\",\"id\":\"" + id.toByteArray(QUuid::WithoutBraces).toUpper() + "\"}\n";
}

QByteArray clear()
{
    return "{\"op\":\"clear\"}\n";
}

Contents read(const QString &path)
{
    Contents contents;
    QFile file(path);
    if (!file.exists())
        return contents;
    if (!file.open(QIODevice::ReadOnly)) {
        contents.state = Contents::State::unreadable;
        contents.error = file.errorString();
        return contents;
    }
    contents.state = Contents::State::read;
    const QByteArray bytes = file.readAll();
    contents.size = bytes.size();
    // Without any line break lastIndexOf() gives -1 and this becomes 0. For "abc\nde" the size is
    // 6 and complete is 4, so "de" is not decoded.
    contents.complete = bytes.lastIndexOf('\n') + 1;
    for (qsizetype start = 0; start < contents.complete;) {
        // Always finds a break, as the loop stays below complete, which lies just after the last
        // one.
        const qsizetype end = bytes.indexOf('\n', start);
        const QByteArrayView line(bytes.constData() + start, end - start);
        start = end + 1;
        if (line.trimmed().isEmpty())
            continue;
        if (std::optional<Change> change = decode(line))
            contents.changes.append(std::move(*change));
        else
            ++contents.damaged;
    }
    return contents;
}

// First reduces the changes to the last one for each id, then replaces and removes among the
// existing records, then merges in the puts whose id was not there. Earlier changes to an id thus
// have no effect, not even on its place.
void replay(QList<TranscriptionRecord> &records, const QList<Change> &changes)
{
    // The last word on each id since the last clear.
    bool cleared = false;
    // Maps an id to the index of its last change. Put A, clear, put B, delete B leaves cleared set
    // and only B, with index 3.
    QHash<QUuid, qsizetype> last;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if (changes.at(i).kind == Change::Kind::clear) {
            cleared = true;
            last.clear();
        } else {
            last.insert(changes.at(i).record.id, i);
        }
    }
    if (cleared)
        records.clear();
    if (last.isEmpty())
        return;

    // Records already there are replaced in place or removed.
    QSet<QUuid> replaced;
    bool removes = false;
    for (TranscriptionRecord &record : records) {
        const auto found = last.constFind(record.id);
        if (found == last.cend())
            continue;
        const Change &change = changes.at(*found);
        // Only the first record with the id takes the new contents, and it keeps its place even if
        // its date differs.
        if (change.kind == Change::Kind::remove)
            removes = true;
        else if (!replaced.contains(record.id)) {
            replaced.insert(record.id);
            record = change.record;
        }
    }
    // A pass of its own, since removing inside the loop above would disturb the list it walks.
    if (removes)
        records.removeIf([&](const TranscriptionRecord &record) {
            const auto found = last.constFind(record.id);
            return found != last.cend() && changes.at(*found).kind == Change::Kind::remove;
        });

    // The others go in by date, newest first; of two with the same date the
    // later change first, as a record added later is.
    QList<qsizetype> added;
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        if (changes.at(*it).kind == Change::Kind::put && !replaced.contains(it.key()))
            added.append(*it);
    if (added.isEmpty())
        return;
    const auto msecs = [&](qsizetype i) { return changes.at(i).record.date.toMSecsSinceEpoch(); };
    // Of changes 2 and 5 with equal dates, 5 comes first.
    std::sort(added.begin(), added.end(), [&](qsizetype a, qsizetype b) {
        return msecs(a) != msecs(b) ? msecs(a) > msecs(b) : a > b;
    });
    QList<TranscriptionRecord> merged;
    merged.reserve(records.size() + added.size());
    qsizetype next = 0;
    for (TranscriptionRecord &record : records) {
        const qint64 ms = record.date.toMSecsSinceEpoch();
        // Both lists run newest first, and equal dates let the added record go ahead. Records
        // dated 30 and 10 with added ones of 20 and 10 give 30, 20, the added 10, the old 10.
        while (next < added.size() && msecs(added.at(next)) >= ms)
            merged.append(changes.at(added.at(next++)).record);
        merged.append(std::move(record));
    }
    // What is left is older than every existing record, or is everything when there were none.
    while (next < added.size())
        merged.append(changes.at(added.at(next++)).record);
    records = std::move(merged);
}

Appender::Appender(QString path, qint64 end)
    : m_path(std::move(path))
    , m_end(end)
{
}

// Makes a name made or removed in the journal's folder last.
bool Appender::syncFolder() const
{
    const int folder = ::open(QFile::encodeName(QFileInfo(m_path).path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && ::fsync(folder) == 0;
    // close() may overwrite errno, and the callers report it.
    const int error = errno;
    if (folder >= 0)
        ::close(folder);
    errno = error;
    return synced;
}

// Opens the file for one write, following its name each time (a journal
// removed or replaced meanwhile is made anew rather than written unseen). A
// file it makes has its name synced with its folder; a torn last line after
// the whole ones is cut off. -1 with errno set when it cannot.
int Appender::open(bool create)
{
    const QByteArray name = QFile::encodeName(m_path);
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, so no other file is written
    // through it.
    int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
        // O_EXCL refuses a file that appeared since the first attempt. A newly made file holds no
        // lines, hence the reset of m_end.
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        m_end = 0;
        const bool synced = fd >= 0 && syncFolder();
        const int error = errno;
        if (fd >= 0 && !synced) {
            ::close(fd);
            errno = error;
            return -1;
        }
    }
    if (fd < 0)
        return -1;
    struct stat st {};
    // With m_end at 120, a file of 150 bytes is cut to 120. One of 100 bytes is kept and m_end
    // drops to 100 below, as writing at 120 would leave a gap of zero bytes.
    if (::fstat(fd, &st) != 0 || (st.st_size > m_end && ::ftruncate(fd, m_end) != 0)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    m_end = std::min<qint64>(m_end, st.st_size);
    return fd;
}

QString Appender::append(const QByteArray &lines)
{
    const int fd = open(true);
    if (fd < 0)
        return errnoText(errno);
    const char *data = lines.constData();
    qint64 left = lines.size();
    qint64 at = m_end;
    int error = 0;
    // pwrite() may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other error ends the loop.
    while (left > 0 && error == 0) {
        const ssize_t written = ::pwrite(fd, data, size_t(left), at);
        if (written < 0 && errno != EINTR)
            error = errno;
        if (written > 0) {
            data += written;
            left -= written;
            at += written;
        }
    }
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    // Until here m_end still marks the old end, which is where a failed append is cut back to. If
    // that cut fails too, the next open() finds the file longer than m_end and tries again.
    if (error == 0)
        m_end = at;
    else if (::ftruncate(fd, m_end) != 0) // what was written in part is no part of the journal
        debugWarning(LogTags::history, QStringLiteral("历史记录日志无法恢复原长度: ") + errnoText(errno));
    ::close(fd);
    return error == 0 ? QString() : errnoText(error);
}

QString Appender::empty()
{
    const int fd = open(false);
    // No journal means nothing to empty, which is a success.
    if (fd < 0 && errno == ENOENT)
        return {};
    bool done = false;
    if (fd >= 0) {
        done = ::ftruncate(fd, 0) == 0 && ::fdatasync(fd) == 0;
        ::close(fd);
    }
    // A journal that cannot be emptied goes, the name itself (history.json,
    // just written beside it, shows the folder takes changes): its older
    // lines must never be replayed over the history.
    const int error = errno;
    // Also tried when the file could not be opened at all. The errno of the first failure was
    // saved before, and that is the one returned if this fails too.
    if (!done && ::unlink(QFile::encodeName(m_path).constData()) == 0)
        done = syncFolder();
    if (!done)
        return errnoText(error);
    m_end = 0;
    return {};
}

} // namespace HistoryJournal
