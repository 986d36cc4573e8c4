/*
 * Turns one dictation record into a JSON object and back. appendJson builds the bytes by hand at
 * the end of the caller's buffer, with appendJsonString quoting the free text. fromJson takes a
 * value Qt has already parsed: it checks the required keys, then the id and date, then the
 * optional keys, and gives up at the first group that does not fit. Fractions of a second are
 * dropped on writing, so a record read back may not equal the one written.
 */
#include "speech/TranscriptionRecord.h"

#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Used for reading only: appendJson spells the same keys as literals, so a renamed key must change
// in both places.
const QString idKey = QStringLiteral("id");
const QString dateKey = QStringLiteral("date");
const QString textKey = QStringLiteral("text");
const QString statusKey = QStringLiteral("status");
const QString errorMessageKey = QStringLiteral("errorMessage");
const QString durationKey = QStringLiteral("duration");
const QString audioFilePathKey = QStringLiteral("audioFilePath");

// Reads the form this application writes ("2025-01-31T08:15:00Z") directly,
// and any other ISO 8601 date (fractions, offsets) through QDateTime.
QDateTime parseDate(const QString &text)
{
    auto digits = [&](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    // The length test comes first, as at() must not go past the end. For 2025-01-31T08:15:00Z the
    // digits() calls for the date give 2025, 1 and 31.
    if (text.size() == 20 && text.at(4) == u'-' && text.at(7) == u'-' && text.at(10) == u'T'
        && text.at(13) == u':' && text.at(16) == u':' && text.at(19) == u'Z') {
        const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
        const QTime time(digits(11, 2), digits(14, 2), digits(17, 2));
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// An optional key: absent or null is none; another type makes the element bad.
template<typename T>
bool readOptional(const QJsonObject &object, const QString &key, std::optional<T> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if constexpr (std::is_same_v<T, double>) {
        if (!value.isDouble())
            return false;
        out = value.toDouble();
    } else {
        if (!value.isString())
            return false;
        out = value.toString();
    }
    return true;
}

void appendJsonString(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    // The cast matters where char is signed: the bytes of a multi-byte character would be negative
    // and pass for control characters.
    const bool plain = std::none_of(utf8.begin(), utf8.end(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    if (plain) {
        out += utf8;
    } else {
        for (const char c : utf8) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += c;
                }
            }
        }
    }
    out += '"';
}

} // namespace

void TranscriptionRecord::appendJson(QByteArray &out) const
{
    // Converted first, so that the Z written below is true: 16:15 at +08:00 goes out as 08:15:00Z.
    const QDateTime utc = date.toUTC();
    char dateText[32];
    std::snprintf(dateText, sizeof dateText, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.date().year(),
                  utc.date().month(), utc.date().day(), utc.time().hour(), utc.time().minute(),
                  utc.time().second());

    out += "{\"id\":\"";
    out += id.toByteArray(QUuid::WithoutBraces).toUpper();
    out += "\",\"date\":\"";
    out += dateText;
    out += "\",\"text\":";
    appendJsonString(out, text);
    out += ",\"status\":";
    appendJsonString(out, status);
    if (errorMessage) {
        out += ",\"errorMessage\":";
        appendJsonString(out, *errorMessage);
    }
    // JSON has no NaN or infinity, so such a duration is left out and reads back as none.
    if (duration && std::isfinite(*duration)) {
        out += ",\"duration\":";
        // The fewest digits that still read back as the same double, so 0.1 stays 0.1.
        out += QByteArray::number(*duration, 'g', QLocale::FloatingPointShortest);
    }
    if (audioFilePath) {
        out += ",\"audioFilePath\":";
        appendJsonString(out, *audioFilePath);
    }
    out += '}';
}

std::optional<TranscriptionRecord> TranscriptionRecord::fromJson(const QJsonValue &value)
{
    // A value that is no object gives an empty one here, so the lookups find nothing and the test
    // below refuses it.
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(idKey);
    const QJsonValue date = object.value(dateKey);
    const QJsonValue text = object.value(textKey);
    const QJsonValue status = object.value(statusKey);
    if (!value.isObject() || !id.isString() || !date.isString() || !text.isString() || !status.isString())
        return std::nullopt;

    TranscriptionRecord record;
    record.id = QUuid::fromString(id.toString());
    record.date = parseDate(date.toString());
    // A malformed id parses to the null id, so an all-zero one is refused along with it.
    if (record.id.isNull() || !record.date.isValid())
        return std::nullopt;
    record.text = text.toString();
    record.status = status.toString();
    if (!readOptional(object, errorMessageKey, record.errorMessage)
        || !readOptional(object, durationKey, record.duration)
        || !readOptional(object, audioFilePathKey, record.audioFilePath))
        return std::nullopt;
    return record;
}
