#pragma once

#include <QString>

class QUrl;

class Settings;

// The base of every service URL. serverBase lives in the setting
// "proxyServerBase"; the built-in origin is used while it is absent.
class APIProxy
{
public:
    explicit APIProxy(Settings &settings);

    // The origin built into this build, unless PARLINO_SERVICE_BASE is set in
    // the environment (for tests and for users running their own service).
    static QString builtInBase();

    QString serverBase() const;
    // The base the setting already holds writes nothing (each start sets
    // the built-in one).
    void setServerBase(const QString &base);

    // serverBase with the scheme prefix swapped: https:// -> wss://, http:// -> ws://.
    QString wsBase() const;

    // The WebSocket form of any base.
    static QString webSocketBase(const QString &base);

    // Whether url may carry a login, a token or a report: https or wss to any
    // host, plain http or ws only to a loopback address (a local service).
    static bool isAllowedUrl(const QUrl &url);

private:
    Settings &m_settings;
};
