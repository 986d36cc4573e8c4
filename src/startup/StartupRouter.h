#pragma once

#include "shared/Required.h"
#include "startup/StartupWindow.h"

#include <QObject>

#include <QCoroTask>

#include <functional>
#include <memory>

// What the routing needs from the rest of the application. The first five
// must be given; the optional factories that are empty stand for windows not
// assembled into this build: routing to them logs and shows nothing.
struct StartupRoutes {
    Required<bool()> isLoggedIn;
    Required<std::unique_ptr<StartupWindow>()> makeMainWindow;
    // The dictation controller: prepares the recorder and starts the hot keys.
    // The router calls it at most once per process.
    Required<void()> startRecordingPipeline;
    // The dictation controller's Escape handling; called when the pipeline
    // starts and at every finished start-up after that.
    Required<void()> setupEscHandling;
    // Shows or removes the tray item and the taskbar entry as the settings say.
    Required<void()> applyPresence;
    // Empty: the onboarding is never needed. Asynchronous: the answer
    // depends on the sound server and the desktop session.
    std::function<QCoro::Task<bool>()> needsOnboarding = {};
    std::function<std::unique_ptr<StartupWindow>()> makeLoginWindow = {};
    // The onboarding calls onCompleted once, when the user has finished it.
    std::function<std::unique_ptr<StartupWindow>(std::function<void()> onCompleted)> makeOnboarding = {};
};

// Which of the login window, the onboarding and the running application the
// user sees, at launch and after every login and logout. Main thread only.
class StartupRouter : public QObject
{
    Q_OBJECT
public:
    enum class State { launching, awaitingLogin, onboarding, running };
    Q_ENUM(State)

    explicit StartupRouter(StartupRoutes routes, QObject *parent = nullptr);
    ~StartupRouter() override;

    State state() const { return m_state; }
    // Whether the main window (shown or closed by the user) or the guide is
    // there beside the login window: none before the first login and after
    // every logout, when only the login window leads on.
    bool hasWindowBesideLogin() const { return m_mainWindow || m_onboarding; }

    // The launch's routing, once the stored login is known.
    void route();
    // "AuthStateChanged": a login or a logout happened.
    void authStateChanged();
    // The tray's first item, the update check, the desktop's reopen request
    // and a second launch: the main window, or the login window when logged
    // out; nothing while the onboarding shows.
    void openMainWindow();
    // A dictation needs the user to sign in: the login window, also while
    // the onboarding shows (which stays, and stays the state).
    void showLoginWindow();
    // "OnboardingReadyForRecording" and every finished start-up.
    void startRecordingPipeline();

private:
    bool loggedIn() const;
    // Logged in: the onboarding when it is needed, else the finished start-up.
    QCoro::Task<> continueAfterLogin();
    void showLogin();
    void presentLoginWindow();
    void showOnboarding();
    void onboardingCompleted(const StartupWindow *onboarding);
    void finishStartup();

    StartupRoutes m_routes;
    State m_state = State::launching;
    bool m_pipelineStarted = false;
    // Counts routings, so that one overtaken while it asked whether the
    // onboarding is needed does nothing.
    quint64 m_routing = 0;
    std::unique_ptr<StartupWindow> m_loginWindow;
    std::unique_ptr<StartupWindow> m_mainWindow;
    std::unique_ptr<StartupWindow> m_onboarding;
};
