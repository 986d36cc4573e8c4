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

class APIProxy;
class Settings;

struct AuthManagerConfig {
    std::chrono::milliseconds requestTimeout {15000};
    // How long a keychain call may take before it counts as failed.
    std::chrono::milliseconds keychainTimeout {10000};
};

// The client of the account service: SMS-code login, the login token (in
// memory and in the keychain under "jwt_token"), the profile with token
// renewal, usage statistics, device sessions, logout and account deletion.
// Published state changes on the main thread; "AuthStateChanged" is posted
// after a login, a logout and an account deletion. Requests run on the main
// thread's event loop; keychain calls on the keychain's own thread, each
// awaited with a time limit.
class AuthManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)

public:
    using Config = AuthManagerConfig;

    // Touches neither the keychain nor the network. Once the event loop
    // runs, the stored token is read: with one, the client is logged in and
    // loads the profile in the background; loginRestored follows either way.
    // Every request goes to the service address proxy holds at the time.
    AuthManager(Settings &settings, const APIProxy &proxy, Config config = {}, QObject *parent = nullptr);

    // True once the stored token has been looked for.
    bool isLoginRestored() const { return m_loginRestored; }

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

    // Forgets the token in memory at once and deletes it from the keychain
    // in the background.
    void clearLocalToken();

    // Asks the keychain first: a locked one fails the request before a code
    // is spent (the user unlocks it and asks again); one that cannot store
    // the token at all lets the code go, and keyringProblem() says so.
    QCoro::Task<Expected<SendCodeResponse, AccountError>> sendCode(QString phone);
    // What the last sendCode() found wrong with the keychain, as the user
    // reads it; empty when it could store the token.
    QString keyringProblem() const { return m_keyringProblem; }
    // A token the keychain cannot store is kept in memory for the rest of
    // the run (tokenNotStored tells of it): the login holds until the
    // application quits, and no further code is spent on it.
    QCoro::Task<Expected<LoginResponse, AccountError>> login(QString phone, QString code);
    QCoro::Task<> logout();
    QCoro::Task<> refreshProfile();
    QCoro::Task<> fetchHomeStats();
    QCoro::Task<std::optional<AccountError>> removeDevice(QString deviceId);
    QCoro::Task<std::optional<AccountError>> deleteAccount(QString phone, QString code);

signals:
    void loginRestored();
    void isLoggedInChanged();
    void currentUserChanged();
    void devicesChanged();
    void homeStatsChanged();
    // A login succeeded but its token could not be stored: it lasts this run.
    void tokenNotStored(const QString &reason);

public:
    // The most of a service's error text the login window is given.
    static constexpr qsizetype shownServiceTextChars = 2000;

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
    // The service's text as it is, cut after shownServiceTextChars.
    static QString shownServiceText(const QString &text);

    QCoro::Task<> restoreLogin();
    QCoro::Task<> removeStoredToken();

    // Outcome of storing a token on the keychain's thread.
    struct TokenSave {
        bool discarded = false; // the login changed before its turn came; nothing was written
        std::optional<KeychainStorageError> error;
    };
    // Stores token unless the login generation has moved on from generation
    // by the time the keychain's thread gets to it; none when that thread did
    // not finish within the time limit.
    QCoro::Task<std::optional<TokenSave>> saveToken(quint64 generation, QString token);

    void setCachedToken(const std::optional<QString> &token);
    void publishAccount(const UserInfo &user, const QList<DeviceInfo> &devices);
    void signOutLocally();

    Settings &m_settings;
    const APIProxy &m_proxy;
    Config m_config;
    QNetworkAccessManager m_network;

    bool m_loginRestored = false;
    bool m_isLoggedIn = false;
    std::optional<UserInfo> m_currentUser;
    QList<DeviceInfo> m_devices;
    std::optional<HomeStats> m_homeStats;

    mutable QMutex m_tokenMutex;
    std::optional<QString> m_cachedToken;
    QString m_keyringProblem;
    mutable QMutex m_deviceIdMutex;

    // Changes at every login, logout and token clearing. Work that started
    // under an older generation is dropped: a late profile answer cannot
    // publish a signed-out account again or store its token back. Keychain
    // calls run one after the other on one thread, so a renewal queued before
    // a clearing checks the generation when its turn comes.
    struct Gate {
        std::atomic<quint64> generation {0};
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};
