#pragma once

#include "FakeStatusNotifierWatcher.h"
#include "ProcessFigures.h"
#include "ServiceLogin.h"
#include "account/KeychainHelper.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

// The application started as a returning user would start it: the local
// service runs, the user signed in there (the token in the keyring), the
// first-run guide finished; this process plays the desktop's tray host.
// Needs a private desktop (scripts/private-desktop) and an X display.
class SignedInApp
{
public:
    explicit SignedInApp(const char *benchName) : m_name(benchName) {}
    ~SignedInApp()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
        }
        KeychainHelper::remove(QStringLiteral("jwt_token"));
    }

    // Starts the service and the application and waits for its tray item;
    // false, with the reason printed, when any of that fails.
    bool start(const QProcessEnvironment &extra = {})
    {
        if (!service.start())
            return fail(QStringLiteral("the local service did not start: ") + service.errorString());
        if (!watcher.registerOnSessionBus())
            return fail(QStringLiteral("cannot act as the tray host (run it in a private desktop)"));
        if (!signInAtService(service, QStringLiteral("13700004321")))
            return fail(QStringLiteral("cannot log in at the local service (no Secret Service?)"));
        Settings().setValue(SettingsKeys::onboardingCompleted, true);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), service.httpBase());
        environment.insert(extra);
        process.setProcessEnvironment(environment);
        QElapsedTimer sinceStart;
        sinceStart.start();
        process.start(QStringLiteral(PARLINOONLINE), {});
        const bool registered =
            ProcessFigures::waitFor([this] { return !watcher.registeredItems().isEmpty(); }, 60000);
        toTrayMs = sinceStart.elapsed();
        return registered || fail(QStringLiteral("no tray item within 60 s"));
    }

    qint64 pid() const { return process.processId(); }

    ServiceProcess service;
    FakeStatusNotifierWatcher watcher;
    QProcess process;
    qint64 toTrayMs = -1;

private:
    bool fail(const QString &why) const
    {
        std::fprintf(stderr, "%s: %s\n", m_name, qPrintable(why));
        return false;
    }

    const char *m_name;
};
