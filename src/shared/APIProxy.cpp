/*
 * Determines the base address of the service and which URLs may be used. A stored setting wins,
 * then the environment variable, then the compiled-in value; the WebSocket base is derived from
 * the result on each call. isAllowedUrl() works on its argument alone and does not consult the
 * setting.
 */
#include "shared/APIProxy.h"

#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QHostAddress>
#include <QUrl>

#ifndef PARLINO_SERVICE_BASE
// Used only when the build does not define the macro itself.
#define PARLINO_SERVICE_BASE "http://127.0.0.1:8787"
#endif

APIProxy::APIProxy(Settings &settings)
    : m_settings(settings)
{
}

QString APIProxy::builtInBase()
{
    const QByteArray fromEnv = qgetenv("PARLINO_SERVICE_BASE");
    QString base = fromEnv.isEmpty() ? QStringLiteral(PARLINO_SERVICE_BASE) : QString::fromUtf8(fromEnv);
    // Strips every trailing slash, so that a path beginning with a slash can be appended without
    // doubling it. Only the built-in base gets this; a stored one is returned as it is.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString APIProxy::serverBase() const
{
    // Presence decides, not content: a stored empty string is returned rather than the built-in
    // base.
    if (m_settings.contains(SettingsKeys::proxyServerBase))
        return m_settings.stringValue(SettingsKeys::proxyServerBase);
    return builtInBase();
}

void APIProxy::setServerBase(const QString &base)
{
    m_settings.setValue(SettingsKeys::proxyServerBase, base);
}

QString APIProxy::wsBase() const
{
    return webSocketBase(serverBase());
}

QString APIProxy::webSocketBase(const QString &base)
{
    // Only the scheme prefix changes; host, port and path stay as they are.
    if (base.startsWith(QLatin1String("https://")))
        return QStringLiteral("wss://") + base.mid(8);
    if (base.startsWith(QLatin1String("http://")))
        return QStringLiteral("ws://") + base.mid(7);
    // The prefixes are matched case-sensitively, so a base already in ws or wss form, or with an
    // upper-case scheme, comes back unchanged.
    return base;
}

bool APIProxy::isAllowedUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // QUrl keeps scheme and host in lower case, so plain comparisons are enough here.
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("ws"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    // QHostAddress parses literal addresses and resolves nothing. Any host name other than
    // localhost therefore gives a null address and is refused for plain http and ws, even if it
    // would resolve to this machine.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}
