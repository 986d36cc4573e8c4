/*
 * Keeps the account's login state: it restores the token from the keychain, signs in and out,
 * refreshes the profile and sends the authorized requests. Requests go through send, which maps
 * transport and HTTP failures to AccountError, and their bodies are then decoded by the record
 * types. Keychain work runs on its own thread with a time limit. Two guards protect what follows a
 * wait: a QPointer tells whether the manager still exists, and the shared generation counter tells
 * whether a login, logout or clearing has overtaken the operation.
 */
#include "account/AuthManager.h"

#include "account/KeychainHelper.h"
#include "shared/APIProxy.h"
#include "shared/BlockingWork.h"
#include "shared/DebugLog.h"
#include "shared/Detach.h"
#include "shared/NetworkFetch.h"
#include "shared/NotificationCenter.h"
#include "shared/PhoneMask.h"
#include "shared/ServiceUrl.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

namespace {

// The one keychain entry for the login token; reading, saving, removing and the savability check
// must all use this same key.
const QString tokenKey = QStringLiteral("jwt_token");

// Runs a keychain job on the keychain's thread; none when it has not
// finished within limit (it still runs to its end there). Callers keep the
// task in a local before awaiting it: g++ 12 destroys a capturing lambda that
// stands inside a co_await expression twice.
template<typename T>
QCoro::Task<std::optional<T>> onKeychainThread(std::chrono::milliseconds limit, std::function<T()> job)
{
    // The result is wrapped in an optional so that an empty one means only that time ran out. When
    // T is itself optional, callers must test both layers.
    return runWithTimeout<T>(limit, [job](std::stop_token) { return std::optional<T>(job()); },
                             KeychainHelper::worker());
}

// The failure of a keychain call that did not finish in time.
KeychainStorageError keychainTimedOut(const QString &operation, std::chrono::milliseconds limit)
{
    return KeychainStorageError::operationFailed(operation, KeychainStore::modern, SecretStore::Status::failed,
                                                 QStringLiteral("no answer within %1 ms").arg(limit.count()));
}

// The outcome of a request whose client went away while it was on its way.
AccountError abandoned()
{
    return NetworkError {QNetworkReply::OperationCanceledError, QStringLiteral("the request was abandoned")};
}

// An answer's body as the records decode it; not JSON gives undefined.
QJsonValue answerJson(const QByteArray &body)
{
    // A malformed or empty body gives a null document, which is neither object nor array. The
    // record's fromJson then gets a value that is no object and reports the decoding failure, so
    // callers need no separate parse check.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return {};
}

} // namespace

AuthManager::AuthManager(Settings &settings, const APIProxy &proxy, Config config, QObject *parent)
    : QObject(parent), m_settings(settings), m_proxy(proxy), m_config(std::move(config))
{
    // After the event loop has started, never inside the constructor.
    QTimer::singleShot(0, this, &AuthManager::restoreLogin);
}

QCoro::Task<> AuthManager::restoreLogin()
{
    // The manager may be destroyed while the keychain is being read. QPointer becomes null then,
    // and the shared gate and copied limit stay usable without touching members.
    QPointer<AuthManager> self(this);
    const std::shared_ptr<Gate> gate = m_gate;
    const quint64 generation = gate->generation;
    const std::chrono::milliseconds limit = m_config.keychainTimeout;
    auto reading = onKeychainThread<KeychainHelper::ReadResult>(limit, [] { return KeychainHelper::read(tokenKey); });
    const std::optional<KeychainHelper::ReadResult> stored = co_await std::move(reading);
    if (!self)
        co_return;
    // Set whether a token was found, missing or unreadable, and loginRestored is emitted at the
    // end in each of these cases, so a listener waiting for the start-up check is not left hanging
    // by a keychain failure.
    m_loginRestored = true;
    // A login, logout or clearing since the read started decides instead.
    if (gate->generation == generation) {
        // The outer optional is empty on timeout, the inner result is false on a keychain error. A
        // successful read without a token, or with an empty one, falls through both branches and
        // simply stays signed out.
        if (!stored || !*stored) {
            const KeychainStorageError error = stored ? stored->error() : keychainTimedOut(QStringLiteral("read"), limit);
            debugWarning(LogTags::auth, QStringLiteral("读取登录信息失败: ") + error.description());
        } else if (stored->value() && !stored->value()->isEmpty()) {
            // The token goes in before the state changes, so whoever reacts to isLoggedInChanged
            // can already make authorized calls. The login is assumed valid until refreshProfile
            // hears otherwise; a 401 there undoes it.
            setCachedToken(stored->value());
            setLoggedIn(true);
            detach(refreshProfile());
        }
    }
    emit loginRestored();
}

void AuthManager::setLoggedIn(bool loggedIn)
{
    // Emits only on a real change, so callers such as publishAccount can set the same state again
    // on each refresh without causing signals.
    if (m_isLoggedIn == loggedIn)
        return;
    m_isLoggedIn = loggedIn;
    emit isLoggedInChanged();
}

std::optional<QString> AuthManager::cachedToken() const
{
    // Returns a copy made under the lock, so a caller keeps a consistent token even if another
    // thread replaces it right after.
    QMutexLocker lock(&m_tokenMutex);
    return m_cachedToken;
}

void AuthManager::setCachedToken(const std::optional<QString> &token)
{
    QMutexLocker lock(&m_tokenMutex);
    m_cachedToken = token;
}

QString AuthManager::deviceId() const
{
    // The lock covers both the read and the write. Without it two first callers could each find no
    // id and create different ones, and one would be using an id that was then overwritten.
    QMutexLocker lock(&m_deviceIdMutex);
    QString id = m_settings.stringValue(SettingsKeys::authDeviceId);
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        m_settings.setValue(SettingsKeys::authDeviceId, id);
    }
    return id;
}

QString AuthManager::deviceName() const
{
    // An empty host name is replaced because the login answer's DeviceInfo requires a device name.
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("Linux") : host;
}

void AuthManager::clearLocalToken()
{
    // The bump comes first: a token save still waiting on the keychain thread compares generations
    // and drops itself, instead of writing the token back. The removal is detached, so the caller
    // does not wait for it; the cached token is gone at once.
    ++m_gate->generation;
    setCachedToken(std::nullopt);
    detach(removeStoredToken());
}

// Touches no member after its wait: it may outlive the client.
QCoro::Task<> AuthManager::removeStoredToken()
{
    // Read into a local before the wait, since the log lines below need the limit when the manager
    // may no longer exist.
    const std::chrono::milliseconds limit = m_config.keychainTimeout;
    auto removing = onKeychainThread<std::optional<KeychainStorageError>>(
        limit, [] { return KeychainHelper::remove(tokenKey); });
    // Empty outside means no answer in time; empty inside means the removal succeeded. Failures
    // are only logged, as the detached caller has nobody to report to.
    const std::optional<std::optional<KeychainStorageError>> removed = co_await std::move(removing);
    if (!removed)
        debugWarning(LogTags::auth, QStringLiteral("清理登录信息失败: ") + keychainTimedOut(QStringLiteral("delete"), limit).description());
    else if (*removed)
        debugWarning(LogTags::auth, QStringLiteral("清理登录信息失败: ") + (*removed)->description());
}

// Stores the token unless its generation has been overtaken. The test happens inside the job,
// right before writing, because the job may wait in the queue. Example: login raises the counter
// from 4 to 5 and queues a save for 5; a logout makes it 6, so the job sees 6, writes nothing and
// reports discarded. The lambda owns the gate and token, so it does not need the manager.
QCoro::Task<std::optional<AuthManager::TokenSave>> AuthManager::saveToken(quint64 generation, QString token)
{
    return onKeychainThread<TokenSave>(m_config.keychainTimeout, [gate = m_gate, generation, token] {
        if (gate->generation != generation)
            return TokenSave {true, std::nullopt};
        return TokenSave {false, KeychainHelper::save(token, tokenKey)};
    });
}

void AuthManager::publishAccount(const UserInfo &user, const QList<DeviceInfo> &devices)
{
    // User and devices are set before the login flag, so a listener to isLoggedInChanged finds the
    // account already filled in.
    m_currentUser = user;
    emit currentUserChanged();
    m_devices = devices;
    emit devicesChanged();
    setLoggedIn(true);
}

// Clears what is shown, not the token; callers run clearLocalToken first so that listeners
// reacting here no longer find a cached token.
void AuthManager::signOutLocally()
{
    setLoggedIn(false);
    m_currentUser.reset();
    emit currentUserChanged();
    m_devices.clear();
    emit devicesChanged();
    NotificationCenter::shared().post(Notifications::authStateChanged);
}

QCoro::Task<Expected<SendCodeResponse, AccountError>> AuthManager::sendCode(QString phone)
{
    QPointer<AuthManager> self(this);
    const std::chrono::milliseconds limit = m_config.keychainTimeout;
    // The keychain is tried before the code is requested, so that a keyring the user can unlock is
    // reported before an SMS code has been used up.
    auto checking = onKeychainThread<std::optional<KeychainStorageError>>(
        limit, [] { return KeychainHelper::checkSavable(tokenKey); });
    const std::optional<std::optional<KeychainStorageError>> checked = co_await std::move(checking);
    if (!self)
        co_return abandoned();
    // A timeout is turned into an ordinary keychain error, so one path below handles both.
    const std::optional<KeychainStorageError> problem =
        checked ? *checked : std::optional(keychainTimedOut(QStringLiteral("add"), limit));
    // Reset on each attempt; otherwise a warning from an earlier try would remain after the
    // keyring works again.
    m_keyringProblem.clear();
    if (problem) {
        debugWarning(LogTags::auth, QStringLiteral("钥匙串无法保存登录信息: ") + problem->description());
        // A locked keyring or refused access stops here and no code is sent. Other problems, a
        // timeout included, let the login go on with a warning that it lasts only until the
        // application exits.
        if (problem->containsStatus(SecretStore::Status::locked)
            || problem->containsStatus(SecretStore::Status::authorizationFailed))
            co_return AccountError(*problem);
        m_keyringProblem = QStringLiteral("系统密钥环不可用，登录信息无法保存：本次登录只在应用退出前有效。");
    }

    QJsonObject request;
    request.insert(QStringLiteral("phone"), phone);
    const Body body = co_await postJSON(QStringLiteral("/api/auth/send-code"), request);
    if (!self)
        co_return abandoned();
    if (!body)
        co_return body.error();
    const auto decoded = SendCodeResponse::fromJson(answerJson(body.value()));
    if (!decoded)
        co_return AccountError(decoded.error());
    co_return decoded.value();
}

QCoro::Task<Expected<LoginResponse, AccountError>> AuthManager::login(QString phone, QString code)
{
    // The request, including the device id and name, is built before the first wait, while the
    // members are certainly there.
    QJsonObject request;
    request.insert(QStringLiteral("phone"), phone);
    request.insert(QStringLiteral("code"), code);
    request.insert(QStringLiteral("device_id"), deviceId());
    request.insert(QStringLiteral("device_name"), deviceName());
    QPointer<AuthManager> self(this);
    const Body body = co_await postJSON(QStringLiteral("/api/auth/login"), request);
    if (!self)
        co_return abandoned();
    if (!body)
        co_return body.error();
    const auto decoded = LoginResponse::fromJson(answerJson(body.value()));
    if (!decoded)
        co_return AccountError(decoded.error());
    const LoginResponse response = decoded.value();

    // A new login makes every older profile answer stale.
    const std::shared_ptr<Gate> gate = m_gate;
    const std::chrono::milliseconds limit = m_config.keychainTimeout;
    const QString token = response.token;
    // Raising the counter makes running profile refreshes drop their answers and gives this save
    // its own number, which a later login or logout will overtake.
    auto saving = saveToken(++gate->generation, token);
    const std::optional<TokenSave> saved = co_await std::move(saving);
    std::optional<KeychainStorageError> notStored;
    if (!saved) {
        // Without this bump, a job still queued after the timeout could store the token later,
        // although the user is told it was not stored.
        ++gate->generation; // a save that has not started yet is dropped
        notStored = keychainTimedOut(QStringLiteral("add"), limit);
    } else if (saved->discarded) {
        // Another login, a logout or a clearing came in during the save, so this token must
        // neither be cached nor published.
        co_return abandoned();
    } else {
        notStored = saved->error;
    }
    // The service has accepted the login, so the caller still gets the answer; only the steps that
    // touch the manager are skipped.
    if (!self)
        co_return response;

    // The code is spent: a token the keychain refused still holds for this run.
    setCachedToken(token);
    if (notStored) {
        debugWarning(LogTags::auth, QStringLiteral("登录信息未能保存，本次运行中保持登录: ") + notStored->description());
        emit tokenNotStored(notStored->localizedDescription());
    }
    publishAccount(response.user, response.devices);
    NotificationCenter::shared().post(Notifications::authStateChanged);
    debugLog(LogTags::auth, QStringLiteral("登录成功: ")
             + (response.user.phone ? maskedPhone(*response.user.phone) : QStringLiteral("未知")));
    co_return response;
}

QCoro::Task<> AuthManager::logout()
{
    // Raised before the request, so that a refresh finishing during the wait cannot publish the
    // account again. clearLocalToken raises it once more afterwards, which covers operations
    // started in the meantime.
    ++m_gate->generation; // answers still on the way are for the account being left
    QPointer<AuthManager> self(this);
    // The request's result is ignored: the local sign-out below happens even when the service is
    // unreachable or refuses. Without a cached token no request is made.
    if (const std::optional<QString> token = cachedToken())
        co_await postJSONAuth(QStringLiteral("/api/auth/logout"), QJsonObject(), *token);
    if (!self)
        co_return;
    clearLocalToken();
    signOutLocally();
    debugLog(LogTags::auth, QStringLiteral("已登出"));
}

QCoro::Task<> AuthManager::refreshProfile()
{
    // The token is copied once, so the request uses the same one even if the cache changes. With
    // none cached, the login flag is corrected and nothing is sent.
    const std::optional<QString> token = cachedToken();
    if (!token) {
        setLoggedIn(false);
        co_return;
    }
    const std::shared_ptr<Gate> gate = m_gate;
    const quint64 generation = gate->generation;
    QPointer<AuthManager> self(this);

    const Body body = co_await getJSONAuth(QStringLiteral("/api/auth/me"), *token);
    // This must come before the failure is looked at: a late 401 for an old token would otherwise
    // clear the token of a newer login.
    if (!self || gate->generation != generation)
        co_return;
    std::optional<AccountError> failure;
    std::optional<ProfileResponse> profile;
    if (!body) {
        failure = body.error();
    } else {
        const auto decoded = ProfileResponse::fromJson(answerJson(body.value()));
        if (decoded)
            profile = decoded.value();
        else
            failure = AccountError(decoded.error());
    }
    if (failure) {
        debugWarning(LogTags::auth, QStringLiteral("刷新失败: ") + DebugLog::loggable(failure->localizedDescription(), DebugLog::serviceTextChars));
        // Only a refusal of the token ends the login. Network trouble, other service errors and
        // undecodable answers are logged, and the current state stays.
        if (failure->isUnauthorized()) {
            setLoggedIn(false);
            clearLocalToken();
        }
        co_return;
    }

    if (profile->new_token && !profile->new_token->isEmpty()) {
        const QString renewed = *profile->new_token;
        const std::chrono::milliseconds limit = m_config.keychainTimeout;
        // Saved under the generation the refresh began with, without raising it: a renewal
        // continues the same login, so it must lose against any login or logout that came in
        // between.
        auto saving = saveToken(generation, renewed);
        const std::optional<TokenSave> saved = co_await std::move(saving);
        if (!self || gate->generation != generation || (saved && saved->discarded))
            co_return;
        // The renewed token is cached only once stored, so on an error or timeout this run goes on
        // with the old one. The profile itself is good and is still published below.
        if (!saved || saved->error) {
            const KeychainStorageError error = saved ? *saved->error : keychainTimedOut(QStringLiteral("add"), limit);
            debugWarning(LogTags::auth, QStringLiteral("token 续期保存失败，继续使用旧 token: ") + error.description());
        } else {
            setCachedToken(renewed);
            debugLog(LogTags::auth, QStringLiteral("token 已自动续期"));
        }
    }
    publishAccount(profile->user, profile->devices);
}

QCoro::Task<> AuthManager::fetchHomeStats()
{
    const std::optional<QString> token = cachedToken();
    if (!token)
        co_return;
    QPointer<AuthManager> self(this);
    const Body body = co_await getJSONAuth(QStringLiteral("/api/auth/home-stats"), *token);
    if (!self)
        co_return;
    // On a failed request or a failed decode the statistics fetched earlier stay in place and no
    // signal is emitted.
    if (!body) {
        debugWarning(LogTags::auth, QStringLiteral("首页统计拉取失败: ") + DebugLog::loggable(body.error().localizedDescription(), DebugLog::serviceTextChars));
        co_return;
    }
    const auto decoded = HomeStats::fromJson(answerJson(body.value()));
    if (!decoded) {
        debugWarning(LogTags::auth, QStringLiteral("首页统计拉取失败: ") + DebugLog::loggable(decoded.error().localizedDescription(), DebugLog::serviceTextChars));
        co_return;
    }
    m_homeStats = decoded.value();
    emit homeStatsChanged();
}

QCoro::Task<std::optional<AccountError>> AuthManager::removeDevice(QString deviceId)
{
    const std::optional<QString> token = cachedToken();
    if (!token)
        co_return AccountError(AuthError::unauthorized());
    // The id becomes part of the URL path, so it is first converted to a single segment; an id
    // that cannot be converted ends as invalidURL before any request.
    const std::optional<QString> segment = pathSegment(deviceId);
    if (!segment)
        co_return AccountError(AuthError::invalidURL());
    QPointer<AuthManager> self(this);
    const Body body = co_await deleteAuth(QStringLiteral("/api/auth/devices/") + *segment, *token);
    if (!self)
        co_return abandoned();
    if (!body)
        co_return body.error();
    // Reloads the device list from the service instead of editing it here. A failed reload is only
    // logged, and the removal still counts as done.
    co_await refreshProfile();
    co_return std::nullopt;
}

QCoro::Task<std::optional<AccountError>> AuthManager::deleteAccount(QString phone, QString code)
{
    const std::optional<QString> token = cachedToken();
    if (!token)
        co_return AccountError(AuthError::unauthorized());
    QPointer<AuthManager> self(this);
    QJsonObject request;
    request.insert(QStringLiteral("phone"), phone);
    request.insert(QStringLiteral("code"), code);
    // Calls send directly because deleteAuth has no body, and this request must carry the phone
    // and code.
    const Body body = co_await send(Method::deleteResource, QStringLiteral("/api/auth/account"), request, *token);
    if (!self)
        co_return abandoned();
    if (!body)
        co_return body.error();
    // Reached only after the service confirmed the deletion; on any failure above, the token and
    // login state are untouched.
    clearLocalToken();
    signOutLocally();
    debugLog(LogTags::auth, QStringLiteral("账户已删除"));
    co_return std::nullopt;
}

QCoro::Task<AuthManager::Body> AuthManager::getJSONAuth(QString path, QString token)
{
    return send(Method::get, std::move(path), std::nullopt, std::move(token));
}

QCoro::Task<AuthManager::Body> AuthManager::deleteAuth(QString path, QString token)
{
    return send(Method::deleteResource, std::move(path), std::nullopt, std::move(token));
}

QCoro::Task<AuthManager::Body> AuthManager::postJSONAuth(QString path, QJsonObject body, QString token)
{
    return send(Method::post, std::move(path), std::move(body), std::move(token));
}

QCoro::Task<AuthManager::Body> AuthManager::postJSON(QString path, QJsonObject body)
{
    return send(Method::post, std::move(path), std::move(body), std::nullopt);
}

// The common path of the requests here. The arguments are taken by value because the coroutine
// goes on using them after the caller's own have gone. A missing body sends no content type, and a
// missing token sends no Authorization header.
QCoro::Task<AuthManager::Body> AuthManager::send(Method method, QString path, std::optional<QJsonObject> body,
                                                 std::optional<QString> token)
{
    const std::optional<QUrl> url = serviceUrl(m_proxy.serverBase(), path);
    if (!url)
        co_return AccountError(AuthError::invalidURL());

    QNetworkRequest request(*url);
    request.setTransferTimeout(int(m_config.requestTimeout.count()));
    // Requests carry the login token or an SMS code: a redirect may only stay
    // on the same scheme, host and port.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QByteArray payload;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());

    QNetworkReply *sent = nullptr;
    switch (method) {
    case Method::get:
        sent = m_network.get(request);
        break;
    case Method::post:
        sent = m_network.post(request, payload);
        break;
    case Method::deleteResource:
        // QNetworkAccessManager::deleteResource takes no body, so a DELETE with one goes out as a
        // custom request.
        sent = body ? m_network.sendCustomRequest(request, "DELETE", payload) : m_network.deleteResource(request);
        break;
    }
    // The outcomes are tested in order: abandoned, no HTTP status (a network failure), then a
    // status the service refused with. An HTTP error such as 500 is thus judged by its status and
    // body, not by Qt's error code.
    const FetchedReply reply = co_await fetch(sent, maxServiceAnswerBytes, m_config.requestTimeout);
    if (reply.abandoned)
        co_return abandoned();
    if (!reply.status)
        co_return AccountError(NetworkError {reply.error, reply.errorString});
    if (const std::optional<AuthError> refused = checkHTTPResponse(*reply.status, reply.body))
        co_return AccountError(*refused);
    co_return reply.body;
}

// Bounds service text by UTF-16 units and marks the cut with an ellipsis, which comes on top of
// the limit. If the limit were 4 and the fourth unit began a surrogate pair, the cut would fall
// after 3 units, so no broken character is shown.
QString AuthManager::shownServiceText(const QString &text)
{
    if (text.size() <= shownServiceTextChars)
        return text;
    // Never half of a character outside the basic plane.
    const qsizetype cut = text.at(shownServiceTextChars - 1).isHighSurrogate() ? shownServiceTextChars - 1
                                                                             : shownServiceTextChars;
    return text.left(cut) + QStringLiteral("…");
}

// Gives nothing for 200 to 299 and an AuthError otherwise. Statuses 401, 409 and 429 have fixed
// meanings and ignore the body; for the rest, the body's detail is tried as text, then as a list,
// and finally the bare status is used.
std::optional<AuthError> AuthManager::checkHTTPResponse(int status, const QByteArray &data)
{
    if (status >= 200 && status <= 299)
        return std::nullopt;
    if (status == 401)
        return AuthError::unauthorized();
    if (status == 409)
        return AuthError::serverError(QStringLiteral("冲突"));
    if (status == 429)
        return AuthError::rateLimited();
    // Safe on bodies that are not JSON: the missing document gives an empty object and an
    // undefined detail, so an HTML page sent with 502 ends up as "HTTP 502".
    const QJsonValue detail = QJsonDocument::fromJson(data).object().value(QStringLiteral("detail"));
    // The service's text is shown as it is (its line breaks kept), only
    // bounded; the log escapes it where it writes it.
    if (detail.isString())
        return AuthError::serverError(shownServiceText(detail.toString()));
    // A validation failure lists its problems; the first one's text is shown.
    const QJsonValue first = detail.toArray().first().toObject().value(QStringLiteral("msg"));
    // For {"detail":[{"msg":"too short"}]} this gives "too short". An empty list or a missing msg
    // yields no string and falls through to the status text.
    if (first.isString() && !first.toString().isEmpty())
        return AuthError::serverError(shownServiceText(first.toString()));
    return AuthError::serverError(QStringLiteral("HTTP %1").arg(status));
}
