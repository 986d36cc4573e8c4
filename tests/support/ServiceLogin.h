#pragma once

#include "AwaitTask.h"
#include "ServiceProcess.h"
#include "account/AuthManager.h"
#include "shared/APIProxy.h"
#include "shared/PhoneMask.h"
#include "shared/Settings.h"

#include <QTemporaryDir>

// Logs in at the local service with an SMS code, as a user does, so that the
// login token lands in the keyring for the application to find. The device
// identifier is the one in this process's settings, which the application
// shares when it runs with the same folders.
inline bool signInAtService(ServiceProcess &service, const QString &phone)
{
    Settings settings;
    // The service's address, kept out of the settings the application reads.
    QTemporaryDir dir;
    Settings addressOnly(dir.filePath(QStringLiteral("address.ini")));
    APIProxy proxy(addressOnly);
    proxy.setServerBase(service.httpBase());
    AuthManager auth(settings, proxy);
    if (!awaitTask(auth.sendCode(phone)))
        return false;
    const QString code =
        service.waitForLine(QStringLiteral("parlino-service SMS code for ") + maskedPhone(phone) + QStringLiteral(": "));
    return bool(awaitTask(auth.login(phone, code)));
}
