#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One entry of the hot-word library.
struct HotWord
{
    enum class Source {
        manual,    // added by the user
        learned,   // learned from one accepted correction
        confirmed, // a learned word corrected again
    };

    QString text;
    std::optional<QString> wrongForm; // a mis-heard form that should become text
    Source source = Source::manual;
    int correctionCount = 0;
    QDateTime createdAt;
    QDateTime lastTriggeredAt; // the eviction order

    bool operator==(const HotWord &other) const = default;

    static QString sourceRawValue(Source source);
    static std::optional<Source> sourceFromRawValue(const QString &raw);

    // The stored form: dates as seconds since 2001-01-01 00:00:00 UTC.
    QJsonObject toJson() const;
    // Nothing when a required key is missing or a value has the wrong type.
    static std::optional<HotWord> fromJson(const QJsonValue &value);
};
