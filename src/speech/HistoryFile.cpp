/*
 * Turns the history file into records and back. Reading tries the whole file as one JSON array
 * and, if that fails, salvages the records that can still be read on their own, with the state
 * telling the caller which of the two happened. Writing encodes the full list in memory and hands
 * it to AtomicFile in one piece.
 */
#include "speech/HistoryFile.h"

#include "shared/AtomicFile.h"
#include "speech/StoredJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace HistoryFile {

Contents read(const QString &path)
{
    Contents contents;
    QFile file(path);
    if (!file.exists())
        return contents;
    // Set ahead of the attempts, so that the failure returns below carry it unless records are
    // salvaged.
    contents.state = Contents::State::unreadable;
    if (!file.open(QIODevice::ReadOnly)) {
        contents.error = file.errorString();
        return contents;
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (!document.isArray()) {
        // Valid JSON of another kind, such as an object, has no parse error to quote and needs a
        // reason of its own.
        contents.error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                       : QStringLiteral("not a JSON array");
        // Cut short or partly zeroed (a crash): the records that are whole.
        for (const QJsonObject &object : StoredJson::readableObjects(bytes))
            if (std::optional<TranscriptionRecord> record = TranscriptionRecord::fromJson(object))
                contents.records.append(std::move(*record));
        // One salvaged record is enough for damaged; the error stays set in either case.
        if (!contents.records.isEmpty())
            contents.state = Contents::State::damaged;
        return contents;
    }
    contents.state = Contents::State::read;
    const QJsonArray array = document.array();
    contents.records.reserve(array.size());
    for (const QJsonValue &item : array) {
        if (std::optional<TranscriptionRecord> record = TranscriptionRecord::fromJson(item))
            contents.records.append(std::move(*record));
        else
            ++contents.skipped;
    }
    return contents;
}

QByteArray encode(const QList<TranscriptionRecord> &records)
{
    QByteArray out;
    // The figure per record is only a reservation; longer records make the buffer grow.
    out.reserve(records.size() * 320 + 2);
    out += '[';
    for (const TranscriptionRecord &record : records) {
        // Only the opening bracket is there before the first record, so that one gets no comma. An
        // empty list gives "[]".
        if (out.size() > 1)
            out += ',';
        record.appendJson(out);
    }
    out += ']';
    return out;
}

QString write(const QString &path, const QList<TranscriptionRecord> &records)
{
    return AtomicFile::write(path, encode(records), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace HistoryFile
