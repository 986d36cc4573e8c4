#include "account/AuthManager.h"

#include "shared/APIProxy.h"
#include "shared/DebugLog.h"
#include "account/KeychainHelper.h"
#include "shared/NotificationCenter.h"
#include "shared/PhoneMask.h"
#include "account/ServiceUrl.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QSysInfo>
#include <QThreadPool>
#include <QUuid>

namespace {

const QString tokenKey = QStringLiteral("jwt_token");
const QString authStateChanged = QStringLiteral("AuthStateChanged");

// Runs blocking work (the keychain) on the thread pool; the awaiting
// coroutine resumes on its own thread. Callers keep the future in a local
// before awaiting it: g++ 12 destroys a capturing lambda that stands inside a
// co_await expression twice.
template<typename Fn>
QFuture<std::invoke_result_t<Fn>> runInPool(Fn fn)
{
    using Result = std::invoke_result_t<Fn>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, fn]() {
        promise->addResult(fn());
        promise->finish();
    });
    return future;
}

// An answer's body as the records decode it; not JSON gives undefined.
QJsonValue answerJson(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return {};
}

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// Outcome of storing a token from a background job.
struct TokenSave {
    bool discarded = false; // the login changed meanwhile; nothing was written
    std::optional<KeychainStorageError> error;
};

} // namespace

AuthManager &AuthManager::shared()
{
    static AuthManager *instance = new AuthManager();
    return *instance;
}

AuthManager::AuthManager(Config config, QObject *parent)
    : QObject(parent), m_config(std::move(config))
{
    const KeychainHelper::ReadResult stored = KeychainHelper::read(tokenKey);
    if (!stored) {
        debugLog(QStringLiteral("[Auth] 读取登录信息失败: ") + stored.error().description());
        return;
    }
    if (!stored.value() || stored.value()->isEmpty())
        return;
    setCachedToken(stored.value());
    m_isLoggedIn = true;
    refreshProfile();
}

void AuthManager::setLoggedIn(bool loggedIn)
{
    if (m_isLoggedIn == loggedIn)
        return;
    m_isLoggedIn = loggedIn;
    emit isLoggedInChanged();
}

std::optional<QString> AuthManager::cachedToken() const
{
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
    static QMutex creation;
    QMutexLocker lock(&creation);
    Settings &settings = Settings::shared();
    QString id = settings.stringValue(SettingsKeys::authDeviceId);
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        settings.setValue(SettingsKeys::authDeviceId, id);
    }
    return id;
}

QString AuthManager::deviceName() const
{
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("Linux") : host;
}

void AuthManager::clearLocalToken()
{
    ++m_gate->generation;
    setCachedToken(std::nullopt);
    QMutexLocker lock(&m_gate->keychainMutex);
    if (const std::optional<KeychainStorageError> error = KeychainHelper::remove(tokenKey))
        debugLog(QStringLiteral("[Auth] 清理登录信息失败: ") + error->description());
}

void AuthManager::publishAccount(const UserInfo &user, const QList<DeviceInfo> &devices)
{
    m_currentUser = user;
    emit currentUserChanged();
    m_devices = devices;
    emit devicesChanged();
    setLoggedIn(true);
}

void AuthManager::signOutLocally()
{
    setLoggedIn(false);
    m_currentUser.reset();
    emit currentUserChanged();
    m_devices.clear();
    emit devicesChanged();
    NotificationCenter::shared().post(authStateChanged);
}

QCoro::Task<Expected<SendCodeResponse, AccountError>> AuthManager::sendCode(QString phone)
{
    QJsonObject request;
    request.insert(QStringLiteral("phone"), phone);
    const Body body = co_await postJSON(QStringLiteral("/api/auth/send-code"), request);
    if (!body)
        co_return body.error();
    const auto decoded = SendCodeResponse::fromJson(answerJson(body.value()));
    if (!decoded)
        co_return AccountError(decoded.error());
    co_return decoded.value();
}

QCoro::Task<Expected<LoginResponse, AccountError>> AuthManager::login(QString phone, QString code)
{
    QJsonObject request;
    request.insert(QStringLiteral("phone"), phone);
    request.insert(QStringLiteral("code"), code);
    request.insert(QStringLiteral("device_id"), deviceId());
    request.insert(QStringLiteral("device_name"), deviceName());
    QPointer<AuthManager> self(this);
    const Body body = co_await postJSON(QStringLiteral("/api/auth/login"), request);
    if (!body)
        co_return body.error();
    const auto decoded = LoginResponse::fromJson(answerJson(body.value()));
    if (!decoded)
        co_return AccountError(decoded.error());
    const LoginResponse response = decoded.value();

    // A new login makes every older profile answer stale.
    const std::shared_ptr<Gate> gate = m_gate;
    const QString token = response.token;
    QFuture<std::optional<KeychainStorageError>> saving = runInPool([gate, token]() {
        QMutexLocker lock(&gate->keychainMutex);
        ++gate->generation;
        return KeychainHelper::save(token, tokenKey);
    });
    const std::optional<KeychainStorageError> saved = co_await saving;
    if (saved)
        co_return AccountError(*saved);
    if (!self)
        co_return response;

    setCachedToken(token);
    publishAccount(response.user, response.devices);
    NotificationCenter::shared().post(authStateChanged);
    debugLog(QStringLiteral("[Auth] 登录成功: ")
             + (response.user.phone ? maskedPhone(*response.user.phone) : QStringLiteral("未知")));
    co_return response;
}

QCoro::Task<> AuthManager::logout()
{
    ++m_gate->generation; // answers still on the way are for the account being left
    QPointer<AuthManager> self(this);
    if (const std::optional<QString> token = cachedToken())
        co_await postJSONAuth(QStringLiteral("/api/auth/logout"), QJsonObject(), *token);
    if (!self)
        co_return;
    clearLocalToken();
    signOutLocally();
    debugLog(QStringLiteral("[Auth] 已登出"));
}

QCoro::Task<> AuthManager::refreshProfile()
{
    const std::optional<QString> token = cachedToken();
    if (!token) {
        setLoggedIn(false);
        co_return;
    }
    const std::shared_ptr<Gate> gate = m_gate;
    const quint64 generation = gate->generation;
    QPointer<AuthManager> self(this);

    const Body body = co_await getJSONAuth(QStringLiteral("/api/auth/me"), *token);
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
        debugLog(QStringLiteral("[Auth] 刷新失败: ") + failure->localizedDescription());
        if (failure->isUnauthorized()) {
            setLoggedIn(false);
            clearLocalToken();
        }
        co_return;
    }

    if (profile->new_token && !profile->new_token->isEmpty()) {
        const QString renewed = *profile->new_token;
        QFuture<TokenSave> saving = runInPool([gate, generation, renewed]() {
            QMutexLocker lock(&gate->keychainMutex);
            if (gate->generation != generation)
                return TokenSave {true, std::nullopt};
            return TokenSave {false, KeychainHelper::save(renewed, tokenKey)};
        });
        const TokenSave saved = co_await saving;
        if (!self || saved.discarded || gate->generation != generation)
            co_return;
        if (saved.error) {
            debugLog(QStringLiteral("[Auth] token 续期保存失败，继续使用旧 token: ") + saved.error->description());
        } else {
            setCachedToken(renewed);
            debugLog(QStringLiteral("[Auth] token 已自动续期"));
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
    if (!body) {
        debugLog(QStringLiteral("[Auth] 首页统计拉取失败: ") + body.error().localizedDescription());
        co_return;
    }
    const auto decoded = HomeStats::fromJson(answerJson(body.value()));
    if (!decoded) {
        debugLog(QStringLiteral("[Auth] 首页统计拉取失败: ") + decoded.error().localizedDescription());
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
    QPointer<AuthManager> self(this);
    const Body body = co_await deleteAuth(QStringLiteral("/api/auth/devices/") + pathSegment(deviceId), *token);
    if (!body)
        co_return body.error();
    if (self)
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
    const Body body = co_await send(Method::deleteResource, QStringLiteral("/api/auth/account"), request, *token);
    if (!body)
        co_return body.error();
    if (!self)
        co_return std::nullopt;
    clearLocalToken();
    signOutLocally();
    debugLog(QStringLiteral("[Auth] 账户已删除"));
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

QCoro::Task<AuthManager::Body> AuthManager::send(Method method, QString path, std::optional<QJsonObject> body,
                                                 std::optional<QString> token)
{
    const QString base = m_config.serviceBase.isEmpty() ? APIProxy::shared().serverBase() : m_config.serviceBase;
    const std::optional<QUrl> url = serviceUrl(base, path);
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
        sent = body ? m_network.sendCustomRequest(request, "DELETE", payload) : m_network.deleteResource(request);
        break;
    }
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(sent);
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return AccountError(NetworkError {int(reply->error()), reply->errorString()});
    const QByteArray data = reply->readAll();
    if (const std::optional<AuthError> refused = checkHTTPResponse(status.toInt(), data))
        co_return AccountError(*refused);
    co_return data;
}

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
    const QJsonValue detail = QJsonDocument::fromJson(data).object().value(QStringLiteral("detail"));
    if (detail.isString())
        return AuthError::serverError(detail.toString());
    return AuthError::serverError(QStringLiteral("HTTP %1").arg(status));
}
