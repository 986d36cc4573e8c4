#pragma once

#include "shared/APIProxy.h"
#include "shared/Settings.h"

#include "ServiceProcess.h"

#include <QObject>
#include <QString>

#include <memory>

class AuthManager;
class FakeSecretStore;

// The account client against a running parlino-service, with the keychain in
// memory. The client reads the service base from the "proxyServerBase"
// setting at every request, so tests can take the service out of reach.
class AccountFixture : public QObject
{
    Q_OBJECT
public:
    AccountFixture();
    ~AccountFixture() override;

    // Starts the service and makes a signed-out client; false with errorString() on failure.
    bool start();
    QString errorString() const { return m_error; }
    AuthManager &auth() { return *m_auth; }
    Settings &settings() { return m_settings; }
    const APIProxy &proxy() const { return m_proxy; }
    ServiceProcess &service() { return m_service; }

    // A phone number no other test of this process has used.
    Q_INVOKABLE QString freshPhone();
    // Asks for a code and signs the client in with it.
    Q_INVOKABLE bool signIn(const QString &phone);
    // Signs the same account in from another installation, named deviceName.
    Q_INVOKABLE bool signInElsewhere(const QString &phone, const QString &deviceId, const QString &deviceName);
    // The SMS code the service printed for the number.
    Q_INVOKABLE QString codeFor(const QString &phone);
    // Runs finished dictations of the signed-in account (44 characters and 0.1 minutes each pair).
    Q_INVOKABLE bool dictate(int count);
    // Points the client at the service, or at a port where nothing listens.
    Q_INVOKABLE void setReachable(bool reachable);
    Q_INVOKABLE void signOut();
    // A new client with an empty keychain: signed out, no statistics fetched yet.
    void resetClient();

private:
    QString sendCodeAndRead(const QString &phone, const QString &deviceId, const QString &deviceName);

    ServiceProcess m_service;
    Settings m_settings; // the test process's own settings file
    APIProxy m_proxy {m_settings};
    std::shared_ptr<FakeSecretStore> m_keyring;
    std::unique_ptr<AuthManager> m_auth;
    int m_nextPhone = 0;
    QString m_error;
};
