#pragma once

#include "RequestGate.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <variant>

// The service's command line.
struct ServiceOptions
{
    QHostAddress host{QHostAddress::LocalHost};
    quint16 port = 0;
    QString devToken; // empty: generate one at start-up
    bool allowScenarios = false;
    QString dataDir; // where the account records will live; empty: the default folder
    int idleTimeoutMs = 60000; // a recognition socket without a message for this long is closed
    QString updatesDir; // served as /static/updates/; empty: no updates are offered
    GateLimits gate;    // time limits and connection caps of the HTTP side
    int ocrTimeoutMs = 8000; // a text recognition stops after this long

    // Parses the arguments (argv[0] first). Prints help or the problem and
    // returns the exit code when the service must not start.
    static std::variant<ServiceOptions, int> parse(const QStringList &arguments);
};
