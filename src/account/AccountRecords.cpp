/*
 * Decodes the account service's JSON answers into typed records. Each fromJson opens a JsonReader
 * on its value and path, reads its fields by key, and lets finish choose between the filled record
 * and the reader's error. Records inside records go through nested and nestedList, which call the
 * inner fromJson and hand its failure to the outer reader, so one bad device fails the whole login
 * or profile answer. No partly decoded record reaches a caller.
 */
#include "account/AccountRecords.h"

namespace {

// Decodes a required nested record into the reader's first failure.
template<typename Record>
Record nested(JsonReader &reader, const QString &key)
{
    // Needs the key to hold an object. The check that follows also stops here when an earlier
    // field of the same record has failed, since the reader carries its error along.
    const QJsonValue value = reader.requiredObject(key);
    if (reader.error())
        return {};
    // The inner record gets the full path of its key, so its failure names the place within the
    // whole answer and not just within the inner object.
    const Expected<Record, DecodingError> decoded = Record::fromJson(value, reader.pathOf(key));
    if (!decoded) {
        reader.fail(decoded.error());
        return {};
    }
    return decoded.value();
}

// Decodes a required array element by element; an empty array gives an empty list. Record needs
// the same static fromJson(value, path) that nested relies on.
template<typename Record>
QList<Record> nestedList(JsonReader &reader, const QString &key)
{
    const QJsonArray array = reader.requiredArray(key);
    QList<Record> records;
    // The error test ends the loop at the first bad element and skips it altogether if the reader
    // had already failed. The list may then be short, which does no harm because finish drops the
    // record.
    for (qsizetype i = 0; i < array.size() && !reader.error(); ++i) {
        // The zero-based index is added to the key's path, so a failure in the second element is
        // reported at [1].
        const auto decoded = Record::fromJson(array.at(i), reader.pathOf(key) + QStringLiteral("[%1]").arg(i));
        if (decoded)
            records.append(decoded.value());
        else
            reader.fail(decoded.error());
    }
    return records;
}

// Last step of each fromJson. Reads after a failure still run and leave default or partial values
// in the record; returning the error here keeps those values from getting out.
template<typename Record>
Expected<Record, DecodingError> finish(const JsonReader &reader, Record record)
{
    if (reader.error())
        return *reader.error();
    return record;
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

Expected<SendCodeResponse, DecodingError> SendCodeResponse::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    SendCodeResponse response;
    response.success = r.requiredBool(QStringLiteral("success"));
    response.expiresIn = r.requiredInteger(QStringLiteral("expires_in"));
    return finish(r, response);
}

Expected<LoginResponse, DecodingError> LoginResponse::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    LoginResponse response;
    response.token = r.requiredToken(QStringLiteral("token"));
    // Uses the same UserInfo decoder as the profile answer, so a change to the required user
    // fields affects both login and refresh.
    response.user = nested<UserInfo>(r, QStringLiteral("user"));
    response.devices = nestedList<DeviceInfo>(r, QStringLiteral("devices"));
    response.isNewUser = r.requiredBool(QStringLiteral("is_new_user"));
    return finish(r, response);
}

Expected<ProfileResponse, DecodingError> ProfileResponse::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    ProfileResponse response;
    response.user = nested<UserInfo>(r, QStringLiteral("user"));
    response.devices = nestedList<DeviceInfo>(r, QStringLiteral("devices"));
    // Optional, unlike the login token: an answer without a renewal still decodes, and the caller
    // goes on with the token it has.
    response.new_token = r.optionalToken(QStringLiteral("new_token"));
    return finish(r, response);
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

Expected<HomeStatsDay, DecodingError> HomeStatsDay::fromJson(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    HomeStatsDay day;
    day.day = r.requiredString(QStringLiteral("day"));
    day.chars = r.requiredInteger(QStringLiteral("chars"));
    return finish(r, day);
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
