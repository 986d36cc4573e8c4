/*
 * Keeps accounts, devices, login tokens, SMS codes and usage counts in SQLite through one named
 * connection, with timestamps taken from an injected clock. A sign-in passes through issueCode(),
 * consumeCode() and then login(), and later requests go through session(), which renew(),
 * logout(), tokenStatus() and recognitionFinished() build on. session() also writes: the first use
 * of a renewed token cuts short the life of the one it replaced. Statements after set-up go
 * through run(), where an empty optional means a database failure and a result without rows means
 * nothing was found. Test isOpen() before calling anything else.
 */
#include "AccountStore.h"

#include "ServiceSecret.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// Whole seconds only, since Qt::ISODate drops milliseconds. Rows written within the same second
// therefore carry equal times, and all stored times have the same width.
QString isoTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// Times are stored in UTC with the "Z" suffix, so they also sort as text.
QDateTime fromIso(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

// Characters that carry text: everything but white space.
qint64 countChars(const QString &text)
{
    // Counting UCS-4 code points rather than QChars makes a character outside the basic plane,
    // such as an emoji, count once instead of twice. "你好 ab" gives 4.
    qint64 count = 0;
    for (const char32_t c : text.toUcs4())
        count += QChar::isSpace(c) ? 0 : 1;
    return count;
}

} // namespace

// On failure the constructor leaves the database closed and the reason in m_error, so isOpen() is
// the one test of whether the store can be used. The random part of the connection name lets
// several stores live in one process, because Qt keeps connections in a global table by name.
AccountStore::AccountStore(const QString &path, Clock clock)
    : m_connection(QStringLiteral("accounts-") + QUuid::createUuid().toString(QUuid::Id128))
    , m_clock(std::move(clock))
{
    // The folder must exist first: the secret is kept in it, and SQLite creates a missing file but
    // not a missing directory.
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // Without the secret neither codes nor renewed tokens can be computed, so the database is not
    // even opened.
    const std::optional<QByteArray> secret = loadServiceSecret(QDir(folder).filePath(QStringLiteral("service-secret")), &m_error);
    if (!secret)
        return;
    m_secret = *secret;
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        return;
    }
    // Phone numbers are stored as plain text, hence reading and writing for the owner alone.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // Closing again makes a half-prepared schema look the same to callers as a file that could not
    // be opened.
    if (!createTables())
        m_db.close();
}

AccountStore::~AccountStore()
{
    // The order matters: removeDatabase() expects no QSqlDatabase to refer to the connection any
    // more, so the member is replaced by an empty one first.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool AccountStore::isOpen() const
{
    return m_db.isOpen();
}

// Runs on every start. IF NOT EXISTS leaves present tables alone, and the column check afterwards
// brings an older tokens table up to the current layout.
bool AccountStore::createTables()
{
    const char *statements[] = {
        "PRAGMA foreign_keys = ON",
        "CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY AUTOINCREMENT, phone TEXT UNIQUE NOT NULL,"
        " nickname TEXT, created_at TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS devices (user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " device_id TEXT NOT NULL, device_name TEXT NOT NULL, created_at TEXT NOT NULL, last_seen TEXT NOT NULL,"
        " PRIMARY KEY (user_id, device_id))",
        // revoked: NULL while usable, else why: logout, device_removed, account_deleted
        // predecessor: the digest of the token this one renewed, until this one is first used
        "CREATE TABLE IF NOT EXISTS tokens (digest TEXT PRIMARY KEY, user_id INTEGER NOT NULL,"
        " device_id TEXT NOT NULL, issued_at TEXT NOT NULL, expires_at TEXT NOT NULL, revoked TEXT,"
        " predecessor TEXT)",
        "CREATE TABLE IF NOT EXISTS codes (phone TEXT PRIMARY KEY, digest TEXT NOT NULL, sent_at TEXT NOT NULL,"
        " expires_at TEXT NOT NULL, attempts INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS recognitions (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, chars INTEGER NOT NULL,"
        " duration REAL NOT NULL, finished_at TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS installs (device_id TEXT PRIMARY KEY, app_version TEXT NOT NULL,"
        " os_version TEXT NOT NULL, reported_at TEXT NOT NULL)",
    };
    QSqlQuery query(m_db);
    for (const char *sql : statements) {
        if (!query.exec(QString::fromLatin1(sql))) {
            m_error = query.lastError().text();
            return false;
        }
    }
    // Records made before tokens named their predecessor.
    if (!query.exec(QStringLiteral("SELECT 1 FROM pragma_table_info('tokens') WHERE name = 'predecessor'"))) {
        m_error = query.lastError().text();
        return false;
    }
    // No row means the column is missing. Rows already there get NULL in it, which session() reads
    // as "replaces no other token".
    if (!query.next() && !query.exec(QStringLiteral("ALTER TABLE tokens ADD COLUMN predecessor TEXT"))) {
        m_error = query.lastError().text();
        return false;
    }
    return true;
}

namespace {

// Runs one statement with bound values; a failure is reported on the console.
std::optional<QSqlQuery> run(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    // The result stands before its first row, so callers must call next() before reading a value.
    // Values bind by position, in the order of the question marks. A statement that fails to
    // prepare shows up as a failed exec() below. The error goes to the console only; m_error is
    // left as it was.
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qWarning("[Account] database: %s", qPrintable(query.lastError().text()));
        return std::nullopt;
    }
    return query;
}

} // namespace

// The same token always gives the same hex text, which is what lets the digest serve as the
// primary key of tokens and lets a token be found without being stored.
QString AccountStore::digest(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// HMAC-SHA-256 under the service's secret, 32 bytes long. Callers start the text with their
// purpose, "code:" or "renew:", so that a value made for one use cannot equal an input of the
// other. A changed secret makes pending codes fail and gives renewals different tokens.
QByteArray AccountStore::keyed(const QString &text) const
{
    return QMessageAuthenticationCode::hash(text.toUtf8(), m_secret, QCryptographicHash::Sha256);
}

// Six digits are too few for a plain hash: the digest is keyed with the service's secret.
QString AccountStore::codeDigest(const QString &phone, const QString &code) const
{
    // The phone is part of the text, so a code matches only for the number it was issued to.
    return QString::fromLatin1(keyed(QStringLiteral("code:") + phone + QLatin1Char(':') + code).toHex());
}

// Each phone has one row, so a new code replaces the old one and sets its attempts back to 0. The
// code is written to the caller's string before it is stored; use it only when the result is
// issued.
AccountStore::CodeIssue AccountStore::issueCode(const QString &phone, QString *code)
{
    const QDateTime now = m_clock();
    // A code still waiting to be used holds back the next one for a minute.
    auto last = run(m_db, QStringLiteral("SELECT sent_at, attempts FROM codes WHERE phone = ?"), {phone});
    if (!last)
        return CodeIssue::failed;
    // A row whose attempts have reached codeAttempts is spent, either by wrong tries or by
    // consumeCode() after a success, and does not hold anything back. With a usable code sent at
    // 12:00:00, a request at 12:00:59 is too soon and one at 12:01:00 goes through.
    if (last->next() && last->value(1).toInt() < codeAttempts
        && fromIso(last->value(0).toString()).secsTo(now) < codeResendSeconds)
        return CodeIssue::tooSoon;

    *code = QString::number(QRandomGenerator::system()->bounded(100000, 1000000));
    const bool stored = run(m_db, QStringLiteral("INSERT OR REPLACE INTO codes (phone, digest, sent_at, expires_at, attempts)"
                                                 " VALUES (?, ?, ?, ?, 0)"),
                            {phone, codeDigest(phone, *code), isoTime(now),
                             isoTime(now.addSecs(codeLifetimeSeconds))}).has_value();
    return stored ? CodeIssue::issued : CodeIssue::failed;
}

// Expired also covers a phone with no code at all and a code whose attempts are spent, so the
// caller cannot tell these cases apart.
AccountStore::CodeCheck AccountStore::consumeCode(const QString &phone, const QString &code)
{
    auto row = run(m_db, QStringLiteral("SELECT digest, expires_at, attempts FROM codes WHERE phone = ?"), {phone});
    if (!row)
        return CodeCheck::failed;
    // The expiry moment itself is already too late: a code sent at 12:00:00 is refused from
    // 12:05:00 on. The attempts are tested before the digest, so after five wrong codes even the
    // right one is answered with expired.
    if (!row->next() || fromIso(row->value(1).toString()) <= m_clock() || row->value(2).toInt() >= codeAttempts)
        return CodeCheck::expired;
    if (row->value(0).toString() != codeDigest(phone, code)) {
        run(m_db, QStringLiteral("UPDATE codes SET attempts = attempts + 1 WHERE phone = ?"), {phone});
        return CodeCheck::wrong;
    }
    // Used up: the next code may follow at once.
    run(m_db, QStringLiteral("UPDATE codes SET attempts = ? WHERE phone = ?"), {codeAttempts, phone});
    return CodeCheck::valid;
}

// Returns an empty string when the token could not be stored, which login() takes as failure.
QString AccountStore::issueToken(qint64 userId, const QString &deviceId)
{
    // 32 random bytes become 43 characters in URL-safe Base64 without padding. The array may start
    // uninitialised because generate() fills all of it.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const QString token = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The empty QVariant is bound as NULL: a token from a login replaces no other, so its first
    // use leaves the device's earlier tokens alone.
    return storeToken(token, userId, deviceId, {}) ? token : QString();
}

// OR IGNORE matters for renew(), which can store the same token repeatedly. The first row stays as
// it is, with its issue time, expiry, revocation and an already cleared predecessor; replacing it
// would bring a revoked token back to life. An ignored insert still returns true.
bool AccountStore::storeToken(const QString &token, qint64 userId, const QString &deviceId, const QVariant &predecessor)
{
    const QDateTime now = m_clock();
    return run(m_db, QStringLiteral("INSERT OR IGNORE INTO tokens (digest, user_id, device_id, issued_at, expires_at, predecessor)"
                                    " VALUES (?, ?, ?, ?, ?, ?)"),
               {digest(token), userId, deviceId, isoTime(now), isoTime(now.addSecs(tokenLifetimeSeconds)), predecessor})
        .has_value();
}

// The condition becomes part of the SQL, so pass fixed text there and put data in the values. The
// reason is bound first because its question mark comes before those of the condition. Rows
// already revoked are skipped and keep their first reason: a token revoked as device_removed stays
// so after the account is deleted.
void AccountStore::revokeTokens(const QString &where, const QVariantList &values, const QString &reason)
{
    run(m_db, QStringLiteral("UPDATE tokens SET revoked = ? WHERE revoked IS NULL AND ") + where,
        QVariantList {reason} + values);
}

// Does not look at SMS codes: checking one with consumeCode() is a separate step that the caller
// must take first.
std::optional<AccountStore::Login> AccountStore::login(const QString &phone, const QString &deviceId,
                                                       const QString &deviceName)
{
    // Taken once, so that a new user and its first device carry the same time.
    const QString now = isoTime(m_clock());
    Login login;
    auto found = run(m_db, QStringLiteral("SELECT id FROM users WHERE phone = ?"), {phone});
    if (!found)
        return std::nullopt;
    if (found->next()) {
        login.userId = found->value(0).toLongLong();
    } else {
        auto created = run(m_db, QStringLiteral("INSERT INTO users (phone, created_at) VALUES (?, ?)"), {phone, now});
        if (!created)
            return std::nullopt;
        login.userId = created->lastInsertId().toLongLong();
        login.isNewUser = true;
    }
    // A device that signs in again keeps its created_at, and with it its place in the list from
    // devices(); only the name and last_seen change.
    if (!run(m_db, QStringLiteral("INSERT INTO devices (user_id, device_id, device_name, created_at, last_seen)"
                                  " VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id, device_id)"
                                  " DO UPDATE SET device_name = excluded.device_name, last_seen = excluded.last_seen"),
             {login.userId, deviceId, deviceName, now, now}))
        return std::nullopt;
    login.token = issueToken(login.userId, deviceId);
    if (login.token.isEmpty())
        return std::nullopt;
    return login;
}

// Empty for an unknown, revoked or expired token and also for a database failure. Calling it
// counts as using the token, so do not call it just to look at a renewed token that the client may
// not have received.
std::optional<AccountStore::Session> AccountStore::session(const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    const QString tokenDigest = digest(token);
    auto row = run(m_db, QStringLiteral("SELECT user_id, device_id, issued_at, expires_at, predecessor FROM tokens"
                                        " WHERE digest = ? AND revoked IS NULL"), {tokenDigest});
    if (!row || !row->next() || fromIso(row->value(3).toString()) <= m_clock())
        return std::nullopt;
    const Session found {row->value(0).toLongLong(), row->value(1).toString(), fromIso(row->value(2).toString())};
    // Token A is renewed as B. When B first arrives, A's expiry moves to 60 seconds from now, and
    // min() keeps an earlier expiry, so A's life is never extended. min() can compare the texts
    // because both are UTC in one format. B's predecessor is cleared last, so later uses of B skip
    // this block and cannot push the minute further.
    if (!row->value(4).isNull()) {
        // The first use of a renewed token: the one it replaced keeps working
        // only for requests already on their way.
        run(m_db, QStringLiteral("UPDATE tokens SET expires_at = min(expires_at, ?) WHERE digest = ?"),
            {isoTime(m_clock().addSecs(renewalGraceSeconds)), row->value(4)});
        run(m_db, QStringLiteral("UPDATE tokens SET predecessor = NULL WHERE digest = ?"), {tokenDigest});
    }
    return found;
}

// Only a removed device gets a status of its own; an expired, logged-out or unknown token is
// simply Unknown. The valid case runs through session() and so counts as a use of the token.
TokenStatus AccountStore::tokenStatus(const QString &token)
{
    if (session(token))
        return TokenStatus::Valid;
    // This query leaves out the revoked and expiry conditions of session(), since the row wanted
    // here is one that session() turned down.
    auto row = run(m_db, QStringLiteral("SELECT revoked FROM tokens WHERE digest = ?"), {digest(token)});
    if (row && row->next() && row->value(0).toString() == QLatin1String("device_removed"))
        return TokenStatus::DeviceRemoved;
    return TokenStatus::Unknown;
}

bool AccountStore::isRenewalDue(const Session &session) const
{
    // Strictly more than 604800 seconds: a token exactly seven days old is not due yet.
    return session.issuedAt.secsTo(m_clock()) > tokenRenewAfterSeconds;
}

// Only a token that is still valid can be renewed. The old one is not touched here; its remaining
// life is cut by session() once the new one is used. If the client asks again with the old token,
// the insert is ignored, so the new token's 30 days run from the first renewal.
std::optional<QString> AccountStore::renew(const QString &token)
{
    const std::optional<Session> current = session(token);
    if (!current)
        return std::nullopt;
    // Derived from the old token with the service's key: every renewal of one
    // token gives the same new one, and a client that could not keep it gets
    // it again with its next request.
    const QString renewed = QString::fromLatin1(keyed(QStringLiteral("renew:") + token)
                                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    if (!storeToken(renewed, current->userId, current->deviceId, digest(token)))
        return std::nullopt;
    return renewed;
}

bool AccountStore::logout(const QString &token)
{
    const std::optional<Session> current = session(token);
    if (!current)
        return false;
    // Ends every token of this user on this device, not just the one given, so a renewed token and
    // its predecessor go together.
    revokeTokens(QStringLiteral("user_id = ? AND device_id = ?"), {current->userId, current->deviceId},
                 QStringLiteral("logout"));
    return run(m_db, QStringLiteral("DELETE FROM devices WHERE user_id = ? AND device_id = ?"),
               {current->userId, current->deviceId}).has_value();
}

AccountStore::DeviceRemoval AccountStore::removeDevice(qint64 userId, const QString &deviceId)
{
    // The delete comes first because its row count tells whether the device belonged to this user.
    // If it did not, no token is touched.
    auto removed = run(m_db, QStringLiteral("DELETE FROM devices WHERE user_id = ? AND device_id = ?"), {userId, deviceId});
    if (!removed)
        return DeviceRemoval::failed;
    if (removed->numRowsAffected() == 0)
        return DeviceRemoval::notFound;
    revokeTokens(QStringLiteral("user_id = ? AND device_id = ?"), {userId, deviceId}, QStringLiteral("device_removed"));
    return DeviceRemoval::removed;
}

// Deleting the user cascades to devices and recognitions, but tokens have no foreign key and must
// be revoked explicitly. The result tells whether the delete ran, so an id with no user also gives
// true.
bool AccountStore::deleteAccount(qint64 userId)
{
    revokeTokens(QStringLiteral("user_id = ?"), {userId}, QStringLiteral("account_deleted"));
    return run(m_db, QStringLiteral("DELETE FROM users WHERE id = ?"), {userId}).has_value();
}

void AccountStore::touchDevice(qint64 userId, const QString &deviceId)
{
    run(m_db, QStringLiteral("UPDATE devices SET last_seen = ? WHERE user_id = ? AND device_id = ?"),
        {isoTime(m_clock()), userId, deviceId});
}

// An empty object stands for both an unknown user and a failed query.
QJsonObject AccountStore::user(qint64 userId)
{
    auto row = run(m_db, QStringLiteral("SELECT id, phone, nickname, created_at FROM users WHERE id = ?"), {userId});
    if (!row || !row->next())
        return {};
    QJsonObject user {{QStringLiteral("id"), row->value(0).toLongLong()},
                      {QStringLiteral("phone"), row->value(1).toString()},
                      {QStringLiteral("created_at"), row->value(3).toString()}};
    // The key is present even without a nickname, as JSON null, so a client can tell "not set"
    // from an empty name.
    user.insert(QStringLiteral("nickname"), row->value(2).isNull() ? QJsonValue() : row->value(2).toString());
    return user;
}

std::optional<QString> AccountStore::phoneOf(qint64 userId)
{
    auto row = run(m_db, QStringLiteral("SELECT phone FROM users WHERE id = ?"), {userId});
    if (!row || !row->next())
        return std::nullopt;
    return row->value(0).toString();
}

QJsonArray AccountStore::devices(qint64 userId, const QString &currentDeviceId)
{
    QJsonArray list;
    // Times have whole seconds only, so device_id settles the order of devices created in the same
    // second.
    auto rows = run(m_db, QStringLiteral("SELECT device_id, device_name, last_seen, created_at FROM devices"
                                         " WHERE user_id = ? ORDER BY created_at, device_id"), {userId});
    // A failed query ends the loop at once and gives an empty list.
    while (rows && rows->next()) {
        const QString id = rows->value(0).toString();
        list.append(QJsonObject {{QStringLiteral("device_id"), id},
                                 {QStringLiteral("device_name"), rows->value(1).toString()},
                                 {QStringLiteral("is_current"), id == currentDeviceId},
                                 {QStringLiteral("last_seen"), rows->value(2).toString()},
                                 {QStringLiteral("created_at"), rows->value(3).toString()}});
    }
    return list;
}

// Reads all of the user's recognitions and sums them here rather than in SQL, because days are
// counted in the service's local time while the times are stored in UTC. At UTC+8, a recognition
// finished at 16:30Z belongs to the next day.
QJsonObject AccountStore::homeStats(qint64 userId)
{
    const QDate today = m_clock().toLocalTime().date();
    // Index 0 holds today, index 1 the whole life of the account.
    qint64 sessions[2] = {0, 0}, chars[2] = {0, 0};
    double seconds[2] = {0, 0};
    QMap<QDate, qint64> week;
    // Starting each day at 0 keeps days without recognitions in the answer, and QMap orders them
    // by date.
    for (int i = 6; i >= 0; --i)
        week.insert(today.addDays(-i), 0);

    auto rows = run(m_db, QStringLiteral("SELECT chars, duration, finished_at FROM recognitions WHERE user_id = ?"), {userId});
    while (rows && rows->next()) {
        const qint64 n = rows->value(0).toLongLong();
        const double duration = rows->value(1).toDouble();
        const QDate day = fromIso(rows->value(2).toString()).toLocalTime().date();
        // Each row counts towards the total, and today's rows towards both. With 120 characters in
        // 30 seconds today and 80 in 60 seconds yesterday, today shows 1 session, 120 characters
        // and 0.5 minutes; the total shows 2, 200 and 1.5.
        for (int period = 0; period < 2; ++period) {
            if (period == 0 && day != today)
                continue;
            sessions[period] += 1;
            chars[period] += n;
            seconds[period] += duration;
        }
        // The test keeps older days out: operator[] would insert them and add columns to the week.
        if (week.contains(day))
            week[day] += n;
    }

    auto period = [&](int i) {
        return QJsonObject {{QStringLiteral("sessions"), sessions[i]},
                            {QStringLiteral("chars"), chars[i]},
                            {QStringLiteral("duration_minutes"), seconds[i] / 60.0}};
    };
    // Each of the last seven days, today last, by its weekday name: the client
    // highlights the column whose name is today's.
    static const char *const weekdays[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    QJsonArray weekly;
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus 1. On a Wednesday the
    // columns run from Thursday to Wednesday, and seven days in a row never repeat a name.
    for (auto it = week.cbegin(); it != week.cend(); ++it)
        weekly.append(QJsonObject {{QStringLiteral("day"), QString::fromUtf8(weekdays[it.key().dayOfWeek() - 1])},
                                   {QStringLiteral("chars"), it.value()}});
    return {{QStringLiteral("today"), period(0)}, {QStringLiteral("total"), period(1)}, {QStringLiteral("weekly"), weekly}};
}

std::optional<bool> AccountStore::recordInstall(const QString &deviceId, const QString &appVersion,
                                                const QString &osVersion)
{
    const std::optional<QSqlQuery> query =
        run(m_db, QStringLiteral("INSERT OR IGNORE INTO installs (device_id, app_version, os_version, reported_at)"
                                 " VALUES (?, ?, ?, ?)"),
            {deviceId, appVersion, osVersion, isoTime(m_clock())});
    if (!query)
        return std::nullopt;
    // An ignored insert affects 0 rows, which tells a repeated report from a first one. The
    // versions of the first report stay, even if the device later reports newer ones.
    return query->numRowsAffected() == 1;
}

// The token is checked when the recognition ends, so one that has expired or been revoked by then
// adds nothing. As with any call of session(), this counts as a use of the token.
void AccountStore::recognitionFinished(const FinishedRecognition &recognition)
{
    const std::optional<Session> owner = session(recognition.token);
    if (!owner)
        return; // the development token belongs to no account
    // A recognition without a valid finish time is counted at the current moment.
    const QDateTime finished = recognition.finishedAt.isValid() ? recognition.finishedAt : m_clock();
    run(m_db, QStringLiteral("INSERT INTO recognitions (user_id, chars, duration, finished_at) VALUES (?, ?, ?, ?)"),
        {owner->userId, countChars(recognition.text), recognition.duration, isoTime(finished)});
}
