#pragma once

#include "platform/AppCatalog.h"

typedef struct _XDisplay Display;

// Installed applications from XDG desktop entries, running ones from the
// window manager's client list, the browser from xdg-settings.
class XdgAppCatalog : public AppCatalog
{
public:
    XdgAppCatalog();
    ~XdgAppCatalog() override;

    std::optional<InstalledApp> installedApp(const QString &id) override;
    QList<RunningApp> runningApps() override;
    QCoro::Task<QString> defaultBrowser() override;
    void launch(const QString &id, LaunchDone done) override;
    bool openUrl(const QUrl &url) override;

private:
    Display *m_display = nullptr;
};
