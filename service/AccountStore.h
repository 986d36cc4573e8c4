#pragma once

#include "RecognitionLog.h"
#include "TokenRegistry.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

// The service's account records in one SQLite file: users (by phone number),
// their device sessions, login tokens, SMS codes, finished recognitions and
// install reports. Tokens are kept only as SHA-256 digests and codes as
// digests keyed with the service's secret (a file beside the records, see
// ServiceSecret.h), so the records hold nothing that lets anyone sign in.
// Every statement binds its values. Main thread only.
class AccountStore : public RecognitionLog
{
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int codeLifetimeSeconds = 300;
    static constexpr int codeResendSeconds = 60;
    static constexpr int codeAttempts = 5;
    static constexpr qint64 tokenLifetimeSeconds = 30 * 24 * 3600;
    static constexpr qint64 tokenRenewAfterSeconds = 7 * 24 * 3600;
    static constexpr qint64 renewalGraceSeconds = 60;

    // path: the SQLite file; clock: the current time (UTC).
    AccountStore(const QString &path, Clock clock = &QDateTime::currentDateTimeUtc);
    ~AccountStore() override;

    bool isOpen() const;
    QString errorString() const { return m_error; }

    // --- SMS codes ---
    enum class CodeIssue { issued, tooSoon, failed };
    // A new 6-digit code for the phone, unless an unused one was sent less
    // than a minute ago.
    CodeIssue issueCode(const QString &phone, QString *code);
    enum class CodeCheck { valid, expired, wrong, failed };
    // A valid code is used up; a wrong one counts against its attempts.
    CodeCheck consumeCode(const QString &phone, const QString &code);

    // --- sessions ---
    struct Session {
        qint64 userId = 0;
        QString deviceId;
        QDateTime issuedAt;
    };
    struct Login {
        QString token;
        qint64 userId = 0;
        bool isNewUser = false;
    };
    // Finds or creates the user, records the device session and issues a token.
    std::optional<Login> login(const QString &phone, const QString &deviceId, const QString &deviceName);
    // The session of a token that is issued, unexpired and not revoked.
    std::optional<Session> session(const QString &token);
    // How the recognition WebSocket treats a token.
    TokenStatus tokenStatus(const QString &token);
    // Tokens are renewed once they are a week old.
    bool isRenewalDue(const Session &session) const;
    // A new token for the same session, the same for every renewal of one
    // token. The old one keeps working until the new one is first used, and a
    // minute after that.
    std::optional<QString> renew(const QString &token);
    bool logout(const QString &token);
    enum class DeviceRemoval { removed, notFound, failed };
    DeviceRemoval removeDevice(qint64 userId, const QString &deviceId);
    bool deleteAccount(qint64 userId);
    void touchDevice(qint64 userId, const QString &deviceId);

    // --- answers ---
    QJsonObject user(qint64 userId);
    std::optional<QString> phoneOf(qint64 userId);
    QJsonArray devices(qint64 userId, const QString &currentDeviceId);
    // Usage of today, of the account's whole life, and of the last seven days.
    QJsonObject homeStats(qint64 userId);

    // Keeps the first report of a device: true when this one was recorded,
    // false when the device had reported before, none when the write failed.
    std::optional<bool> recordInstall(const QString &deviceId, const QString &appVersion, const QString &osVersion);

    // RecognitionLog: counts the recognitions of signed-in users.
    void recognitionFinished(const FinishedRecognition &recognition) override;

private:
    bool createTables();
    QString issueToken(qint64 userId, const QString &deviceId);
    bool storeToken(const QString &token, qint64 userId, const QString &deviceId, const QVariant &predecessor);
    QByteArray keyed(const QString &text) const;
    QString codeDigest(const QString &phone, const QString &code) const;
    void revokeTokens(const QString &where, const QVariantList &values, const QString &reason);
    static QString digest(const QString &text);

    QString m_connection;
    QSqlDatabase m_db;
    Clock m_clock;
    QString m_error;
    QByteArray m_secret;
};
