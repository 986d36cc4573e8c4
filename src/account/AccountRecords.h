/*
 * Plain value types for what the account service answers, each with a static fromJson that gives
 * either a complete record or a DecodingError. UserInfo and DeviceInfo are shared by the login and
 * profile answers, and HomeStats is built from its period and day records. Members without
 * std::optional are required when decoding, so their defaults are only starting values and do not
 * signal a missing field.
 */
#pragma once

#include "account/JsonReader.h"
#include "shared/Expected.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The account service's answers. Each record decodes strictly from its JSON
// object (see JsonReader). Times stay as the text the service sent.

struct UserInfo {
    qint64 id = 0;
    // Empty optional when the answer carries no phone; callers must test it before use, as the
    // login log line does.
    std::optional<QString> phone;
    std::optional<QString> nickname;
    QString createdAt;

    // path is where json stands in the whole answer, used for error reports. It is left empty for
    // a top-level record and filled in by the outer record for a nested one.
    static Expected<UserInfo, DecodingError> fromJson(const QJsonValue &json, const QString &path = {});
    // Compares field by field, so two users with the same id but different nicknames are unequal.
    bool operator==(const UserInfo &) const = default;
};

// One signed-in device session; deviceId is its identity.
struct DeviceInfo {
    QString deviceId;
    QString deviceName;
    bool isCurrent = false;
    std::optional<QString> lastSeen;
    std::optional<QString> createdAt;

    static Expected<DeviceInfo, DecodingError> fromJson(const QJsonValue &json, const QString &path = {});
    bool operator==(const DeviceInfo &) const = default;
};

struct SendCodeResponse {
    bool success = false;
    qint64 expiresIn = 0;

    static Expected<SendCodeResponse, DecodingError> fromJson(const QJsonValue &json, const QString &path = {});
};

struct LoginResponse {
    QString token;
    UserInfo user;
    QList<DeviceInfo> devices;
    bool isNewUser = false;

    static Expected<LoginResponse, DecodingError> fromJson(const QJsonValue &json, const QString &path = {});
};

struct ProfileResponse {
    UserInfo user;
    QList<DeviceInfo> devices;
    // A replacement for the token the request was sent with. Absent or empty means no renewal, and
    // AuthManager adopts it only after the keychain has stored it.
    std::optional<QString> new_token;

    static Expected<ProfileResponse, DecodingError> fromJson(const QJsonValue &json, const QString &path = {});
};

struct HomeStatsPeriod {
    qint64 sessions = 0;
    qint64 chars = 0;
    double durationMinutes = 0;

    static Expected<HomeStatsPeriod, DecodingError> fromJson(const QJsonValue &json, const QString &path = {});
    bool operator==(const HomeStatsPeriod &) const = default;
};

struct HomeStatsDay {
    QString day;
    qint64 chars = 0;

    static Expected<HomeStatsDay, DecodingError> fromJson(const QJsonValue &json, const QString &path = {});
    bool operator==(const HomeStatsDay &) const = default;
};

struct HomeStats {
    HomeStatsPeriod today;
    HomeStatsPeriod total;
    // Kept in the order of the service's array; decoding neither sorts the days nor fills in
    // missing ones.
    QList<HomeStatsDay> weekly;

    static Expected<HomeStats, DecodingError> fromJson(const QJsonValue &json, const QString &path = {});
    bool operator==(const HomeStats &) const = default;
};
