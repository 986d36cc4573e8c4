#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Why an answer could not be decoded, and where ("user.created_at").
struct DecodingError {
    QString path;
    QString reason;

    QString localizedDescription() const;
    QString description() const;
};

// Reads the members of one JSON object strictly: a required member must be
// present, not null and of the right type; an optional member that is absent
// or null is none. The first failure is kept and later reads return empty
// values, so a record is built only when error() is none.
class JsonReader
{
public:
    JsonReader(const QJsonValue &value, const QString &path);

    QString requiredString(const QString &key);
    std::optional<QString> optionalString(const QString &key);
    // A login token: goes into a request header as it is, so printable ASCII
    // only (no blank, no control character).
    QString requiredToken(const QString &key);
    std::optional<QString> optionalToken(const QString &key);
    qint64 requiredInteger(const QString &key); // whole numbers only: no fractions, no strings
    double requiredDouble(const QString &key);
    bool requiredBool(const QString &key);
    QJsonValue requiredObject(const QString &key);
    QJsonArray requiredArray(const QString &key);

    QString pathOf(const QString &key) const;
    // Records a failure found by the caller (e.g. in a nested record).
    void fail(const DecodingError &error);
    const std::optional<DecodingError> &error() const { return m_error; }

private:
    // The member when it is present and not null, else records "missing".
    std::optional<QJsonValue> required(const QString &key);
    void failAt(const QString &key, const QString &reason);
    // value, or a failure when it is not a token.
    std::optional<QString> checkedToken(const QString &key, std::optional<QString> value);

    QJsonObject m_object;
    QString m_path;
    std::optional<DecodingError> m_error;
};
