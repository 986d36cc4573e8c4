#pragma once

#include "platform/AppCatalog.h"
#include "platform/WindowActivator.h"

#include <QStringList>

#include <thread>
#include <vector>

// A desktop in memory: installed and running applications, the active
// window and a default browser. Launching an application gives it a window
// that becomes active; activating a window makes it active; opening a page
// brings up the browser. Each behaviour can be turned off or made to fail.
class FakeDesktop : public AppCatalog, public WindowActivator
{
public:
    ~FakeDesktop() override;

    std::optional<InstalledApp> installedApp(const QString &id) override;
    QList<RunningApp> runningApps() override;
    QCoro::Task<QString> defaultBrowser() override;
    void launch(const QString &id, LaunchDone done) override;
    bool openUrl(const QUrl &url) override;

    std::optional<ActiveWindow> activeWindow() override;
    bool activate(quint64 window) override;

    // An application with a new window on top of the others; gives the window.
    quint64 startApp(const QString &id, const QString &name = {});
    // The user brings window (of a running application) to the front.
    void makeActive(quint64 window);
    // The top-most window of id, 0 when it has none.
    quint64 windowOf(const QString &id) const;

    QList<InstalledApp> installed;
    QList<RunningApp> running; // top-most first
    std::optional<ActiveWindow> active;
    QString browser;

    QString launchError;           // launches fail with this text
    bool reportFromThread = false; // launch outcomes arrive on a thread of their own
    bool appsShowWindows = true;   // a launched application or opened page shows a window
    bool activationWorks = true;
    bool openUrlWorks = true;

    QStringList launches;
    QList<quint64> activations;
    QList<QUrl> openedUrls;

private:
    quint64 m_nextWindow = 0x100;
    std::vector<std::thread> m_reporters;
};
