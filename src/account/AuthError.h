#pragma once

#include "account/JsonReader.h"
#include "account/KeychainStorageError.h"

#include <QString>

#include <variant>

// What the account service refused.
class AuthError
{
public:
    enum class Kind { serverError, invalidURL, unauthorized, rateLimited };

    static AuthError serverError(const QString &message) { return {Kind::serverError, message}; }
    static AuthError invalidURL() { return {Kind::invalidURL, {}}; }
    static AuthError unauthorized() { return {Kind::unauthorized, {}}; }
    static AuthError rateLimited() { return {Kind::rateLimited, {}}; }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    QString localizedDescription() const;
    QString description() const;
    bool operator==(const AuthError &) const = default;

private:
    AuthError(Kind kind, const QString &message) : m_kind(kind), m_message(message) {}

    Kind m_kind;
    QString m_message;
};

// A request that did not reach the service or got no answer.
struct NetworkError {
    int code = 0; // QNetworkReply::NetworkError
    QString message;

    // A plain Chinese sentence for the kind of failure; message is for the log.
    QString localizedDescription() const;
    QString description() const { return QStringLiteral("network error %1: %2").arg(code).arg(message); }
};

// Any failure of an account operation: the service's refusal, the network,
// an answer that does not decode, or the keychain.
class AccountError
{
public:
    AccountError(AuthError e) : m_error(std::move(e)) {}
    AccountError(NetworkError e) : m_error(std::move(e)) {}
    AccountError(DecodingError e) : m_error(std::move(e)) {}
    AccountError(KeychainStorageError e) : m_error(std::move(e)) {}

    const AuthError *authError() const { return std::get_if<AuthError>(&m_error); }
    const NetworkError *networkError() const { return std::get_if<NetworkError>(&m_error); }
    const KeychainStorageError *keychainError() const { return std::get_if<KeychainStorageError>(&m_error); }

    bool isUnauthorized() const { return authError() && authError()->kind() == AuthError::Kind::unauthorized; }

    // The text shown to the user.
    QString localizedDescription() const;
    // The case and its values, for the log.
    QString description() const;

private:
    std::variant<AuthError, NetworkError, DecodingError, KeychainStorageError> m_error;
};
