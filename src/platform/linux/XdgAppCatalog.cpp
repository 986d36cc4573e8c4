/*
 * Looks up installed and running applications and the default browser, and starts programs and
 * URLs. Desktop entries supply the installed ones and also serve to match the windows listed on
 * m_display to applications. The browser comes from a child process awaited in a coroutine, while
 * launching is handed to the thread pool. The public methods expect the main thread.
 */
#include "platform/linux/XdgAppCatalog.h"

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/X11AppWindows.h"
#include "shared/MainThread.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>

#include <QCoroProcess>

#include <chrono>

// Last: Xlib defines names (Bool, None…) that Qt uses.
#include <X11/Xlib.h>

namespace {

// Applies to starting and to finishing separately, so the query can take up to about six seconds.
constexpr auto browserQueryTimeout = std::chrono::seconds(3);
// A desktop-entry file name; xdg-settings answers with one.
constexpr qint64 maxBrowserAnswer = 300;

} // namespace

std::shared_ptr<AppCatalog> AppCatalog::create()
{
    return std::make_shared<XdgAppCatalog>();
}

XdgAppCatalog::XdgAppCatalog()
    : m_display(XOpenDisplay(nullptr))
{
}

XdgAppCatalog::~XdgAppCatalog()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::optional<InstalledApp> XdgAppCatalog::installedApp(const QString &id)
{
    MainThread::expect(LogTags::platform, "XdgAppCatalog::installedApp");
    return DesktopEntries::shared().find(id);
}

QList<RunningApp> XdgAppCatalog::runningApps()
{
    MainThread::expect(LogTags::platform, "XdgAppCatalog::runningApps");
    QList<RunningApp> apps;
    // An application with several windows is listed once, at the place of its first accepted
    // window.
    QSet<QString> seen;
    const qint64 ownProcess = QCoreApplication::applicationPid();
    for (const unsigned long window : X11AppWindows::clients(m_display)) {
        // Windows of this process are left out, so the application never lists itself.
        if (!X11AppWindows::isNormal(m_display, window) || X11AppWindows::processOf(m_display, window) == ownProcess)
            continue;
        std::optional<RunningApp> app = X11AppWindows::application(m_display, window, DesktopEntries::shared());
        if (!app || seen.contains(app->id))
            continue;
        // The id is recorded before the move below empties app.
        seen.insert(app->id);
        apps.append(std::move(*app));
    }
    return apps;
}

// The process object lives in the coroutine's frame and so survives each suspension. Every
// failure, including an unexpected answer, yields an empty string.
QCoro::Task<QString> XdgAppCatalog::defaultBrowser()
{
    MainThread::expect(LogTags::platform, "XdgAppCatalog::defaultBrowser");
    QProcess process;
    // With no input to wait for, the child cannot hang on a prompt; its error output is discarded.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProgram(QStringLiteral("xdg-settings"));
    process.setArguments({QStringLiteral("get"), QStringLiteral("default-web-browser")});
    auto running = qCoro(process);
    if (!co_await running.start(QIODevice::ReadOnly, browserQueryTimeout))
        co_return QString();
    if (!co_await running.waitForFinished(browserQueryTimeout)) {
        // This second wait blocks the thread, but only until the killed child is reaped, so that
        // process is not destroyed while still running.
        process.kill();
        process.waitForFinished();
        co_return QString();
    }
    // The exit code means something only after a normal exit, so the status is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return QString();
    const QString answer = QString::fromUtf8(process.read(maxBrowserAnswer)).trimmed();
    // The longest accepted name is 255 characters plus 8 for the suffix, 263 in all, which fits
    // the 300 bytes read. An answer of org.example.Web.desktop gives org.example.Web; one with a
    // slash or a space gives an empty string.
    static const QRegularExpression entryName(QStringLiteral("^([A-Za-z0-9_.-]{1,255})\\.desktop$"));
    const QRegularExpressionMatch match = entryName.match(answer);
    co_return match.hasMatch() ? match.captured(1) : QString();
}

// done is called on a pool thread, not on the caller's, so it must not touch main-thread objects
// directly. The id is copied into the task, which may outlive the caller's string.
void XdgAppCatalog::launch(const QString &id, LaunchDone done)
{
    MainThread::expect(LogTags::platform, "XdgAppCatalog::launch");
    // Starting a program may block (slow disks, D-Bus activation).
    QThreadPool::globalInstance()->start([id, done = std::move(done)] { done(DesktopEntries::launch(id)); });
}

bool XdgAppCatalog::openUrl(const QUrl &url)
{
    MainThread::expect(LogTags::platform, "XdgAppCatalog::openUrl");
    return QDesktopServices::openUrl(url);
}
