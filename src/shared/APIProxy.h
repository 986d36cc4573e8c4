#pragma once

#include <QString>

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
    void setServerBase(const QString &base);

    // serverBase with the scheme prefix swapped: https:// -> wss://, http:// -> ws://.
    QString wsBase() const;

    // The WebSocket form of any base.
    static QString webSocketBase(const QString &base);

private:
    Settings &m_settings;
};
