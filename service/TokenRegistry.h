#pragma once

#include <QHash>
#include <QString>

#include <functional>

// What the service knows about a login token.
enum class TokenStatus {
    Valid,
    Unknown,       // never issued, or expired
    DeviceRemoved, // its device session was signed out of the account
    Banned,        // its account is barred
};

// The tokens this service has issued. Lookups never log the token.
class TokenRegistry
{
public:
    void setStatus(const QString &token, TokenStatus status);
    TokenStatus status(const QString &token) const;
    // Asked about every token the registry was not told of (the account records).
    void setResolver(std::function<TokenStatus(const QString &)> resolver);

private:
    QHash<QString, TokenStatus> m_tokens;
    std::function<TokenStatus(const QString &)> m_resolver;
};
