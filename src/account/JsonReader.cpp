/*
 * Reads typed fields from one JSON object and remembers the first thing that was wrong. Each
 * getter checks presence and type; on failure it records an error with the field's path and
 * returns an empty or zero value. Once an error is set, later reads do nothing, so a caller can
 * read a whole record in a row and check for an error once at the end. Until that check the values
 * prove nothing, as a default looks like real data.
 */
#include "account/JsonReader.h"

#include <cmath>

QString DecodingError::localizedDescription() const
{
    return QStringLiteral("服务器返回的数据格式不正确");
}

QString DecodingError::description() const
{
    return QStringLiteral("decoding failed at %1: %2").arg(path.isEmpty() ? QStringLiteral("(root)") : path, reason);
}

JsonReader::JsonReader(const QJsonValue &value, const QString &path)
    : m_object(value.toObject()), m_path(path)
{
    // For a non-object m_object is empty; the error set here stops the reads before they could
    // report misleading missing keys.
    if (!value.isObject())
        m_error = DecodingError {path, QStringLiteral("not a JSON object")};
}

// With the path "user", the key "id" becomes "user.id"; at the root it stays "id".
QString JsonReader::pathOf(const QString &key) const
{
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

void JsonReader::fail(const DecodingError &error)
{
    // The first error is kept, since it is the cause and later ones may be its consequences.
    if (!m_error)
        m_error = error;
}

void JsonReader::failAt(const QString &key, const QString &reason)
{
    fail(DecodingError {pathOf(key), reason});
}

std::optional<QJsonValue> JsonReader::required(const QString &key)
{
    if (m_error)
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    // An explicit null counts as missing, just like an absent key.
    if (value.isUndefined() || value.isNull()) {
        failAt(key, QStringLiteral("missing"));
        return std::nullopt;
    }
    return value;
}

QString JsonReader::requiredString(const QString &key)
{
    const std::optional<QJsonValue> value = required(key);
    if (!value)
        return {};
    if (!value->isString()) {
        failAt(key, QStringLiteral("not a string"));
        return {};
    }
    return value->toString();
}

QString JsonReader::requiredToken(const QString &key)
{
    return checkedToken(key, requiredString(key)).value_or(QString());
}

std::optional<QString> JsonReader::optionalToken(const QString &key)
{
    return checkedToken(key, optionalString(key));
}

// The argument is read before this body runs, so a failure in that read already shows in m_error
// here.
std::optional<QString> JsonReader::checkedToken(const QString &key, std::optional<QString> value)
{
    if (m_error || !value)
        return std::nullopt;
    for (const QChar c : *value) {
        // The range 0x21 to 0x7e leaves out spaces, control characters and line breaks: "abc def"
        // fails at its space, 0x20.
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) {
            failAt(key, QStringLiteral("not a token of printable ASCII"));
            return std::nullopt;
        }
    }
    return value;
}

std::optional<QString> JsonReader::optionalString(const QString &key)
{
    if (m_error)
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    // Unlike in required(), absence is a valid answer here and sets no error; a wrong type still
    // does.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        failAt(key, QStringLiteral("not a string"));
        return std::nullopt;
    }
    return value.toString();
}

qint64 JsonReader::requiredInteger(const QString &key)
{
    const std::optional<QJsonValue> value = required(key);
    if (!value)
        return 0;
    const double number = value->toDouble();
    // Doubles hold every qint64 up to 2^63 exactly as a bound; beyond it the value does not fit.
    if (!value->isDouble() || !std::isfinite(number) || std::trunc(number) != number
        || number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
        failAt(key, QStringLiteral("not an integer"));
        return 0;
    }
    // Asks the value itself for the integer, as a double would round 9007199254740993 to
    // 9007199254740992.
    return value->toInteger(qint64(number));
}

double JsonReader::requiredDouble(const QString &key)
{
    const std::optional<QJsonValue> value = required(key);
    if (!value)
        return 0;
    if (!value->isDouble()) {
        failAt(key, QStringLiteral("not a number"));
        return 0;
    }
    return value->toDouble();
}

bool JsonReader::requiredBool(const QString &key)
{
    const std::optional<QJsonValue> value = required(key);
    if (!value)
        return false;
    if (!value->isBool()) {
        failAt(key, QStringLiteral("not a Boolean"));
        return false;
    }
    return value->toBool();
}

QJsonValue JsonReader::requiredObject(const QString &key)
{
    const std::optional<QJsonValue> value = required(key);
    if (!value)
        return {};
    if (!value->isObject()) {
        failAt(key, QStringLiteral("not an object"));
        // This null value would be rejected by a JsonReader built from it as well.
        return {};
    }
    return *value;
}

QJsonArray JsonReader::requiredArray(const QString &key)
{
    const std::optional<QJsonValue> value = required(key);
    if (!value)
        return {};
    if (!value->isArray()) {
        failAt(key, QStringLiteral("not a list"));
        return {};
    }
    return value->toArray();
}
