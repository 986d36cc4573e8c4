#include "account/AccountRecords.h"

namespace {

// Decodes a required nested record into the reader's first failure.
template<typename Record>
Record nested(JsonReader &reader, const QString &key)
{
    const QJsonValue value = reader.requiredObject(key);
    if (reader.error())
        return {};
    const Expected<Record, DecodingError> decoded = Record::fromJson(value, reader.pathOf(key));
    if (!decoded) {
        reader.fail(decoded.error());
        return {};
    }
    return decoded.value();
}

template<typename Record>
QList<Record> nestedList(JsonReader &reader, const QString &key)
{
    const QJsonArray array = reader.requiredArray(key);
    QList<Record> records;
    for (qsizetype i = 0; i < array.size() && !reader.error(); ++i) {
        const auto decoded = Record::fromJson(array.at(i), reader.pathOf(key) + QStringLiteral("[%1]").arg(i));
        if (decoded)
            records.append(decoded.value());
        else
            reader.fail(decoded.error());
    }
    return records;
}

template<typename Record>
Expected<Record, DecodingError> finish(const JsonReader &reader, Record record)
{
    if (reader.error())
        return *reader.error();
    return record;
}

template<typename Record>
QJsonArray toArray(const QList<Record> &records)
{
    QJsonArray array;
    for (const Record &record : records)
        array.append(record.toJson());
    return array;
}

void insertOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

Expected<UserInfo, DecodingError> UserInfo::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    UserInfo user;
    user.id = r.requiredInteger(QStringLiteral("id"));
    user.phone = r.optionalString(QStringLiteral("phone"));
    user.nickname = r.optionalString(QStringLiteral("nickname"));
    user.createdAt = r.requiredString(QStringLiteral("created_at"));
    return finish(r, user);
}

QJsonObject UserInfo::toJson() const
{
    QJsonObject o {{QStringLiteral("id"), id}, {QStringLiteral("created_at"), createdAt}};
    insertOptional(o, QStringLiteral("phone"), phone);
    insertOptional(o, QStringLiteral("nickname"), nickname);
    return o;
}

Expected<DeviceInfo, DecodingError> DeviceInfo::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    DeviceInfo device;
    device.deviceId = r.requiredString(QStringLiteral("device_id"));
    device.deviceName = r.requiredString(QStringLiteral("device_name"));
    device.isCurrent = r.requiredBool(QStringLiteral("is_current"));
    device.lastSeen = r.optionalString(QStringLiteral("last_seen"));
    device.createdAt = r.optionalString(QStringLiteral("created_at"));
    return finish(r, device);
}

QJsonObject DeviceInfo::toJson() const
{
    QJsonObject o {{QStringLiteral("device_id"), deviceId},
                   {QStringLiteral("device_name"), deviceName},
                   {QStringLiteral("is_current"), isCurrent}};
    insertOptional(o, QStringLiteral("last_seen"), lastSeen);
    insertOptional(o, QStringLiteral("created_at"), createdAt);
    return o;
}

Expected<SendCodeResponse, DecodingError> SendCodeResponse::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    SendCodeResponse response;
    response.success = r.requiredBool(QStringLiteral("success"));
    response.expiresIn = r.requiredInteger(QStringLiteral("expires_in"));
    return finish(r, response);
}

QJsonObject SendCodeResponse::toJson() const
{
    return {{QStringLiteral("success"), success}, {QStringLiteral("expires_in"), expiresIn}};
}

Expected<LoginResponse, DecodingError> LoginResponse::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    LoginResponse response;
    response.token = r.requiredToken(QStringLiteral("token"));
    response.user = nested<UserInfo>(r, QStringLiteral("user"));
    response.devices = nestedList<DeviceInfo>(r, QStringLiteral("devices"));
    response.isNewUser = r.requiredBool(QStringLiteral("is_new_user"));
    return finish(r, response);
}

QJsonObject LoginResponse::toJson() const
{
    return {{QStringLiteral("token"), token},
            {QStringLiteral("user"), user.toJson()},
            {QStringLiteral("devices"), toArray(devices)},
            {QStringLiteral("is_new_user"), isNewUser}};
}

Expected<ProfileResponse, DecodingError> ProfileResponse::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    ProfileResponse response;
    response.user = nested<UserInfo>(r, QStringLiteral("user"));
    response.devices = nestedList<DeviceInfo>(r, QStringLiteral("devices"));
    response.new_token = r.optionalToken(QStringLiteral("new_token"));
    return finish(r, response);
}

QJsonObject ProfileResponse::toJson() const
{
    QJsonObject o {{QStringLiteral("user"), user.toJson()}, {QStringLiteral("devices"), toArray(devices)}};
    insertOptional(o, QStringLiteral("new_token"), new_token);
    return o;
}

Expected<HomeStatsPeriod, DecodingError> HomeStatsPeriod::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    HomeStatsPeriod period;
    period.sessions = r.requiredInteger(QStringLiteral("sessions"));
    period.chars = r.requiredInteger(QStringLiteral("chars"));
    period.durationMinutes = r.requiredDouble(QStringLiteral("duration_minutes"));
    return finish(r, period);
}

QJsonObject HomeStatsPeriod::toJson() const
{
    return {{QStringLiteral("sessions"), sessions},
            {QStringLiteral("chars"), chars},
            {QStringLiteral("duration_minutes"), durationMinutes}};
}

Expected<HomeStatsDay, DecodingError> HomeStatsDay::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    HomeStatsDay day;
    day.day = r.requiredString(QStringLiteral("day"));
    day.chars = r.requiredInteger(QStringLiteral("chars"));
    return finish(r, day);
}

QJsonObject HomeStatsDay::toJson() const
{
    return {{QStringLiteral("day"), day}, {QStringLiteral("chars"), chars}};
}

Expected<HomeStats, DecodingError> HomeStats::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    HomeStats stats;
    stats.today = nested<HomeStatsPeriod>(r, QStringLiteral("today"));
    stats.total = nested<HomeStatsPeriod>(r, QStringLiteral("total"));
    stats.weekly = nestedList<HomeStatsDay>(r, QStringLiteral("weekly"));
    return finish(r, stats);
}

QJsonObject HomeStats::toJson() const
{
    return {{QStringLiteral("today"), today.toJson()},
            {QStringLiteral("total"), total.toJson()},
            {QStringLiteral("weekly"), toArray(weekly)}};
}
