#pragma once

#include <QDateTime>
#include <QByteArray>
#include <QJsonValue>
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

    // Appends the JSON object of one element of history.json: the id in upper
    // case, the date as ISO 8601 in UTC with whole seconds, optional keys only
    // when present. Written directly, as the whole history is saved often.
    void appendJson(QByteArray &out) const;
    // Nothing when a required key is missing or a value has the wrong type.
    static std::optional<TranscriptionRecord> fromJson(const QJsonValue &value);
};
