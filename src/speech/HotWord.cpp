/*
 * Converts one hot word to its stored JSON object and back. Reading checks the required fields,
 * the count and the optional wrong form before it builds a word, so the caller gets a complete
 * entry or none. Both directions share the source names and the reference date, so changing either
 * alters the meaning of entries already stored.
 */
#include "speech/HotWord.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// 2001-01-01 00:00:00 UTC, the reference date of the stored dates.
constexpr qint64 referenceMSecsSinceEpoch = 978307200000;

double storedSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - referenceMSecsSinceEpoch) / 1000.0;
}

std::optional<QDateTime> dateFromStored(const QJsonValue &value)
{
    // NaN and infinity have no integer to round to, so they count as no date.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    // Rounds because a decimal fraction of a second may read back slightly below its millisecond;
    // 1.5 gives 1500 + 978307200000 = 978307201500.
    const qint64 msecs = qRound64(value.toDouble() * 1000.0) + referenceMSecsSinceEpoch;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

} // namespace

QString HotWord::sourceRawValue(Source source)
{
    switch (source) {
    case Source::manual:
        return QStringLiteral("manual");
    case Source::learned:
        return QStringLiteral("learned");
    case Source::confirmed:
        return QStringLiteral("confirmed");
    }
    return {};
}

std::optional<HotWord::Source> HotWord::sourceFromRawValue(const QString &raw)
{
    // A new enumerator must be added to this list too, or stored words with its name would be
    // rejected on reading.
    for (Source source : {Source::manual, Source::learned, Source::confirmed})
        if (sourceRawValue(source) == raw)
            return source;
    return std::nullopt;
}

QJsonObject HotWord::toJson() const
{
    QJsonObject object{
        {QStringLiteral("text"), text},
        {QStringLiteral("source"), sourceRawValue(source)},
        {QStringLiteral("correctionCount"), correctionCount},
        {QStringLiteral("createdAt"), storedSeconds(createdAt)},
        {QStringLiteral("lastTriggeredAt"), storedSeconds(lastTriggeredAt)},
    };
    if (wrongForm)
        object.insert(QStringLiteral("wrongForm"), *wrongForm);
    return object;
}

std::optional<HotWord> HotWord::fromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue wrongForm = object.value(QStringLiteral("wrongForm"));
    const QJsonValue count = object.value(QStringLiteral("correctionCount"));
    const std::optional<Source> source =
        sourceFromRawValue(object.value(QStringLiteral("source")).toString());
    const std::optional<QDateTime> createdAt = dateFromStored(object.value(QStringLiteral("createdAt")));
    const std::optional<QDateTime> lastTriggeredAt =
        dateFromStored(object.value(QStringLiteral("lastTriggeredAt")));

    if (!value.isObject() || !text.isString() || !source || !createdAt || !lastTriggeredAt)
        return std::nullopt;
    // The count must be whole and fit an int before the conversion below: 2.5 fails the first
    // comparison, 3000000000 the second.
    if (!count.isDouble() || count.toDouble() != std::trunc(count.toDouble())
        || std::abs(count.toDouble()) > std::numeric_limits<int>::max())
        return std::nullopt;
    if (!wrongForm.isUndefined() && !wrongForm.isNull() && !wrongForm.isString())
        return std::nullopt;

    HotWord word;
    word.text = text.toString();
    if (wrongForm.isString())
        word.wrongForm = wrongForm.toString();
    word.source = *source;
    word.correctionCount = int(count.toDouble());
    word.createdAt = *createdAt;
    word.lastTriggeredAt = *lastTriggeredAt;
    return word;
}
