/*
 * Answers what is known of a token from its own table first, then from the resolver if one is set,
 * whose answers are not stored here.
 */
#include "TokenRegistry.h"

void TokenRegistry::setStatus(const QString &token, TokenStatus status)
{
    m_tokens.insert(token, status);
}

TokenStatus TokenRegistry::status(const QString &token) const
{
    // An empty token reaches neither the table nor the resolver.
    if (token.isEmpty())
        return TokenStatus::Unknown;
    const auto known = m_tokens.constFind(token);
    if (known != m_tokens.constEnd())
        return *known;
    return m_resolver ? m_resolver(token) : TokenStatus::Unknown;
}

void TokenRegistry::setResolver(std::function<TokenStatus(const QString &)> resolver)
{
    m_resolver = std::move(resolver);
}
