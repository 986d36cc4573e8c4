#pragma once

#include "AwaitTask.h"
#include "ServiceProcess.h"
#include "account/AuthManager.h"
#include "shared/PhoneMask.h"
#include "shared/Settings.h"

// Logs in at the local service with an SMS code, as a user does, so that the
// login token lands in the keyring for the application to find. The device
// identifier is the one in this process's settings, which the application
// shares when it runs with the same folders.
inline bool signInAtService(ServiceProcess &service, const QString &phone)
{
    Settings settings;
    AuthManagerConfig config;
    config.serviceBase = service.httpBase();
    AuthManager auth(settings, config);
    if (!awaitTask(auth.sendCode(phone)))
        return false;
    const QString code =
        service.waitForLine(QStringLiteral("parlino-service SMS code for ") + maskedPhone(phone) + QStringLiteral(": "));
    return bool(awaitTask(auth.login(phone, code)));
}
