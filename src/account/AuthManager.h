#pragma once

#include "account/AccountRecords.h"
#include "account/AuthError.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;

struct AuthManagerConfig {
    QString serviceBase; // empty: APIProxy's serverBase, read at every request
    std::chrono::milliseconds requestTimeout {15000};
};

// The client of the account service: SMS-code login, the login token (in
// memory and in the keychain under "jwt_token"), the profile with token
// renewal, usage statistics, device sessions, logout and account deletion.
// Published state changes on the main thread; "AuthStateChanged" is posted
// after a login, a logout and an account deletion. Requests run on the main
// thread's event loop.
class AuthManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)

public:
    using Config = AuthManagerConfig;

    static AuthManager &shared();

    // Reads the stored token; with one, the client is logged in at once and
    // loads the profile in the background.
    explicit AuthManager(Config config = {}, QObject *parent = nullptr);

    bool isLoggedIn() const { return m_isLoggedIn; }
    // The dictation controller signs out this way when the service refuses the token.
    void setLoggedIn(bool loggedIn);
    const std::optional<UserInfo> &currentUser() const { return m_currentUser; }
    const QList<DeviceInfo> &devices() const { return m_devices; }
    const std::optional<HomeStats> &homeStats() const { return m_homeStats; }

    // The login token in memory; safe to read from any thread.
    std::optional<QString> cachedToken() const;
    // This installation's identifier, created on first use; any thread.
    QString deviceId() const;
    // The host's name, as the account's device list shows it.
    QString deviceName() const;

    // Forgets the token in memory and deletes it from the keychain.
    void clearLocalToken();

    QCoro::Task<Expected<SendCodeResponse, AccountError>> sendCode(QString phone);
    QCoro::Task<Expected<LoginResponse, AccountError>> login(QString phone, QString code);
    QCoro::Task<> logout();
    QCoro::Task<> refreshProfile();
    QCoro::Task<> fetchHomeStats();
    QCoro::Task<std::optional<AccountError>> removeDevice(QString deviceId);
    QCoro::Task<std::optional<AccountError>> deleteAccount(QString phone, QString code);

signals:
    void isLoggedInChanged();
    void currentUserChanged();
    void devicesChanged();
    void homeStatsChanged();

private:
    enum class Method { get, post, deleteResource };
    using Body = Expected<QByteArray, AccountError>;

    QCoro::Task<Body> getJSONAuth(QString path, QString token);
    QCoro::Task<Body> deleteAuth(QString path, QString token);
    QCoro::Task<Body> postJSONAuth(QString path, QJsonObject body, QString token);
    QCoro::Task<Body> postJSON(QString path, QJsonObject body);
    QCoro::Task<Body> send(Method method, QString path, std::optional<QJsonObject> body,
                           std::optional<QString> token);
    static std::optional<AuthError> checkHTTPResponse(int status, const QByteArray &data);

    void setCachedToken(const std::optional<QString> &token);
    void publishAccount(const UserInfo &user, const QList<DeviceInfo> &devices);
    void signOutLocally();

    Config m_config;
    QNetworkAccessManager m_network;

    bool m_isLoggedIn = false;
    std::optional<UserInfo> m_currentUser;
    QList<DeviceInfo> m_devices;
    std::optional<HomeStats> m_homeStats;

    mutable QMutex m_tokenMutex;
    std::optional<QString> m_cachedToken;

    // Changes at every login, logout and token clearing. Work that started
    // under an older generation is dropped: a late profile answer cannot
    // publish a signed-out account again or store its token back. Keychain
    // writes check it while holding the gate's lock, which clearing takes too.
    struct Gate {
        std::atomic<quint64> generation {0};
        QMutex keychainMutex;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};
