#include "account/AuthError.h"

QString AuthError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::serverError: return m_message;
    case Kind::invalidURL: return QStringLiteral("无效的服务器地址");
    case Kind::unauthorized: return QStringLiteral("登录已过期，请重新登录");
    case Kind::rateLimited: return QStringLiteral("操作太频繁，请稍后再试");
    }
    return m_message;
}

QString AuthError::description() const
{
    switch (m_kind) {
    case Kind::serverError: return QStringLiteral("serverError(%1)").arg(m_message);
    case Kind::invalidURL: return QStringLiteral("invalidURL");
    case Kind::unauthorized: return QStringLiteral("unauthorized");
    case Kind::rateLimited: return QStringLiteral("rateLimited");
    }
    return {};
}

QString AccountError::localizedDescription() const
{
    return std::visit([](const auto &e) { return e.localizedDescription(); }, m_error);
}

QString AccountError::description() const
{
    return std::visit([](const auto &e) { return e.description(); }, m_error);
}
