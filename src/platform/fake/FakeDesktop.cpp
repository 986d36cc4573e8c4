/*
 * Keeps running applications as a list with one entry per window, and answers catalogue and window
 * calls from it. launch() and openUrl() record the request, then let startApp() add a window where
 * one is needed and makeActive() note it as the active one.
 */
#include "platform/fake/FakeDesktop.h"

#include <algorithm>

FakeDesktop::~FakeDesktop()
{
    // Destroying a std::thread that is still joinable would terminate the program.
    for (std::thread &reporter : m_reporters)
        reporter.join();
}

std::optional<InstalledApp> FakeDesktop::installedApp(const QString &id)
{
    for (const InstalledApp &app : installed)
        if (app.id == id)
            return app;
    return std::nullopt;
}

QList<RunningApp> FakeDesktop::runningApps()
{
    QList<RunningApp> apps;
    // Keeps the first entry of each id: windows of a, b and a again give the first a, then b.
    for (const RunningApp &app : running)
        if (std::none_of(apps.begin(), apps.end(), [&](const RunningApp &seen) { return seen.id == app.id; }))
            apps.append(app);
    return apps;
}

QCoro::Task<QString> FakeDesktop::defaultBrowser()
{
    // A copy: g++ 12 moves a member named in co_return.
    const QString answer = browser;
    co_return answer;
}

void FakeDesktop::launch(const QString &id, LaunchDone done)
{
    launches << id;
    // Copied so that a reporter thread reads its own text and not a field the test may change
    // meanwhile.
    const QString error = launchError;
    if (error.isEmpty() && appsShowWindows) {
        const std::optional<InstalledApp> app = installedApp(id);
        makeActive(startApp(id, app ? app->name : QString()));
    }
    if (reportFromThread)
        m_reporters.emplace_back([done = std::move(done), error] { done(error); });
    else
        done(error);
}

bool FakeDesktop::openUrl(const QUrl &url)
{
    if (!openUrlWorks)
        return false;
    openedUrls << url;
    if (!appsShowWindows)
        return true;
    // A browser window that is already there is reused, whereas launch() adds a new window.
    const quint64 window = windowOf(browser);
    makeActive(window != 0 ? window : startApp(browser));
    return true;
}

std::optional<ActiveWindow> FakeDesktop::activeWindow()
{
    return active;
}

bool FakeDesktop::activate(quint64 window)
{
    activations << window;
    if (activationWorks)
        makeActive(window);
    // True even with activationWorks off: the request was made, but the active window stays the
    // same.
    return true;
}

quint64 FakeDesktop::startApp(const QString &id, const QString &name)
{
    const quint64 window = m_nextWindow++;
    running.prepend(RunningApp {id, name, QString(), window});
    return window;
}

void FakeDesktop::makeActive(quint64 window)
{
    const auto it = std::find_if(running.begin(), running.end(), [&](const RunningApp &app) { return app.window == window; });
    // An unknown window leaves active as it was.
    if (it == running.end())
        return;
    active = ActiveWindow {window, it->id};
}

quint64 FakeDesktop::windowOf(const QString &id) const
{
    for (const RunningApp &app : running)
        if (app.id == id)
            return app.window;
    return 0;
}
