/*
 * Turns account failures into two kinds of text: localizedDescription for the user, in Chinese,
 * and description for the log. AccountError holds one of several error types and forwards both
 * calls to whichever it holds, while AuthError and NetworkError choose their sentences by kind or
 * code.
 */
#include "account/AuthError.h"

#include <QNetworkReply>

QString AuthError::localizedDescription() const
{
    // No default case, so compilers that check enum switches can point out a kind added later. The
    // return after the switch covers a value outside the enumerators.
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
    // The generic lambda is compiled for each alternative of the variant, so an error type added
    // there must offer localizedDescription() and description() or this will not build.
    return std::visit([](const auto &e) { return e.localizedDescription(); }, m_error);
}

QString AccountError::description() const
{
    return std::visit([](const auto &e) { return e.description(); }, m_error);
}

QString NetworkError::localizedDescription() const
{
    // code is stored as a plain int and turned back into Qt's enum here. Codes without a case of
    // their own get the general sentence. A request abandoned by AuthManager carries
    // OperationCanceledError too, so it reads as a timeout.
    switch (QNetworkReply::NetworkError(code)) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("无法连接到服务器，请稍后重试");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器，请检查网络连接");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // a transfer that outlived its limit
        return QStringLiteral("连接超时，请检查网络后重试");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("无法建立安全连接，请检查网络或系统时间");
    default:
        return QStringLiteral("网络连接失败，请检查网络后重试");
    }
}
