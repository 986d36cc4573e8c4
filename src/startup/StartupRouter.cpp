/*
 * Decides which start-up window is shown and keeps the windows it has made. A routing, at launch
 * or after a login change, leads either to the login window or through the question about the
 * onboarding to finishStartup(), which applies the presence, starts the pipeline once and opens
 * the main window. Since that question is answered asynchronously, a counter tells an overtaken
 * routing to stop. Windows come from the factories in the routes, the login and main windows when
 * first needed.
 */
#include "startup/StartupRouter.h"

#include "shared/DebugLog.h"
#include "shared/Detach.h"
#include "shared/MainThread.h"

#include <QPointer>
#include <QTimer>

StartupRouter::StartupRouter(StartupRoutes routes, QObject *parent)
    : QObject(parent), m_routes(std::move(routes))
{
}

StartupRouter::~StartupRouter() = default;

bool StartupRouter::loggedIn() const
{
    return m_routes.isLoggedIn();
}

void StartupRouter::route()
{
    MainThread::expect(LogTags::app, "StartupRouter::route");
    // Counted before the login is looked at, so an earlier routing still waiting for its answer is
    // outdated in either case.
    ++m_routing;
    if (!loggedIn())
        showLogin();
    else
        detach(continueAfterLogin());
}

void StartupRouter::authStateChanged()
{
    MainThread::expect(LogTags::app, "StartupRouter::authStateChanged");
    ++m_routing;
    if (loggedIn()) {
        if (m_loginWindow)
            m_loginWindow->close();
        detach(continueAfterLogin());
        return;
    }
    // Logged out: the main window goes with its view tree; the hot keys and
    // the rest keep running.
    if (m_mainWindow) {
        m_mainWindow->close();
        m_mainWindow.reset();
    }
    showLogin();
}

// After the wait the router may be gone or routed anew, so both are checked before a member is
// used. For example, a routing that began as number 1 and finds the counter at 2 after a logout
// ends without opening anything.
QCoro::Task<> StartupRouter::continueAfterLogin()
{
    QPointer<StartupRouter> self(this);
    const quint64 routing = m_routing;
    const bool needed = m_routes.needsOnboarding ? co_await m_routes.needsOnboarding() : false;
    if (!self || routing != m_routing)
        co_return;
    if (needed)
        showOnboarding();
    else
        finishStartup();
}

void StartupRouter::showLogin()
{
    m_state = State::awaitingLogin;
    presentLoginWindow();
}

// While the guide is there the window is presented directly, because showLogin() would change the
// state to awaitingLogin.
void StartupRouter::showLoginWindow()
{
    MainThread::expect(LogTags::app, "StartupRouter::showLoginWindow");
    if (m_onboarding)
        presentLoginWindow();
    else
        showLogin();
}

void StartupRouter::presentLoginWindow()
{
    if (!m_loginWindow) {
        if (!m_routes.makeLoginWindow) {
            debugWarning(LogTags::app, QStringLiteral("登录窗口未装配，无法显示"));
            return;
        }
        m_loginWindow = m_routes.makeLoginWindow();
    }
    m_loginWindow->show();
}

void StartupRouter::showOnboarding()
{
    if (!m_routes.makeOnboarding) {
        debugLog(LogTags::app, QStringLiteral("引导窗口未装配，直接完成启动"));
        finishStartup();
        return;
    }
    m_state = State::onboarding;
    // The controller of an earlier onboarding, if any, is released here.
    QPointer<StartupRouter> self(this);
    // The callback has to name its own window, which exists only once the factory returns, so it
    // reads this shared slot, filled right afterwards. A call made before that passes null and is
    // ignored by onboardingCompleted().
    auto current = std::make_shared<const StartupWindow *>(nullptr);
    std::unique_ptr<StartupWindow> onboarding = m_routes.makeOnboarding([self, current] {
        if (self)
            self->onboardingCompleted(*current);
    });
    *current = onboarding.get();
    m_onboarding = std::move(onboarding);
    m_onboarding->show();
}

void StartupRouter::onboardingCompleted(const StartupWindow *onboarding)
{
    // Only the onboarding on screen finishes the start-up, and only once.
    if (!m_onboarding || m_onboarding.get() != onboarding)
        return;
    // The onboarding calls from inside its own code: drop it after this turn.
    QTimer::singleShot(0, this, [done = std::shared_ptr<StartupWindow>(std::move(m_onboarding))] {});
    // m_onboarding is already empty here, moved into the timer's capture; otherwise
    // openMainWindow() would return early.
    finishStartup();
}

void StartupRouter::finishStartup()
{
    m_state = State::running;
    m_routes.applyPresence();
    // The first start of the pipeline sets up Escape itself, so later start-ups need just that
    // part repeated.
    if (m_pipelineStarted)
        m_routes.setupEscHandling();
    else
        startRecordingPipeline();
    // Asked again, since the login can have changed while the guide was open.
    if (loggedIn())
        openMainWindow();
    else
        showLogin();
}

void StartupRouter::startRecordingPipeline()
{
    MainThread::expect(LogTags::app, "StartupRouter::startRecordingPipeline");
    if (m_pipelineStarted)
        return;
    // Set before the call, so that a request arriving from inside it does not start the pipeline
    // twice.
    m_pipelineStarted = true;
    m_routes.startRecordingPipeline();
    // Dictations start from here on, on the guide's usage page too: Escape cancels them.
    m_routes.setupEscHandling();
}

void StartupRouter::openMainWindow()
{
    MainThread::expect(LogTags::app, "StartupRouter::openMainWindow");
    if (m_onboarding)
        return;
    if (!loggedIn()) {
        showLogin();
        return;
    }
    if (!m_mainWindow)
        m_mainWindow = m_routes.makeMainWindow();
    m_mainWindow->show();
}
