#include "TokenRegistry.h"

void TokenRegistry::setStatus(const QString &token, TokenStatus status)
{
    m_tokens.insert(token, status);
}

TokenStatus TokenRegistry::status(const QString &token) const
{
    if (token.isEmpty())
        return TokenStatus::Unknown;
    return m_tokens.value(token, TokenStatus::Unknown);
}
