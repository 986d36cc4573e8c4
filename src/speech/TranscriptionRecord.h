#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One finished dictation in the history.
struct TranscriptionRecord
{
    static inline const QString successStatus = QStringLiteral("success");
    static inline const QString errorStatus = QStringLiteral("error");

    QUuid id;
    QDateTime date;
    QString text;   // empty for a failed dictation
    QString status; // successStatus or errorStatus
    std::optional<QString> errorMessage;
    std::optional<double> duration; // seconds
    std::optional<QString> audioFilePath;

    bool operator==(const TranscriptionRecord &other) const = default;

    // The form of one element of history.json: the id in upper case, the date
    // as ISO 8601 in UTC with whole seconds.
    QJsonObject toJson() const;
    // Nothing when a required key is missing or a value has the wrong type.
    static std::optional<TranscriptionRecord> fromJson(const QJsonValue &value);
};
