/*
 * Wraps the controllers of the main window, the login window and the guide in the interface the
 * router works with, and builds them from the application's services. The main and login adapters
 * watch the visibility of their window to notice when it is closed: the first then frees its view
 * tree, the second reports a close by the user. The guide's adapter instead keeps its offer to
 * quit in step with the tray. Factories at the end hand the adapters out, owned by the caller.
 */
#include "startup/StartupWindows.h"

#include "account/LoginWindowController.h"
#include "app/AppDelegate.h"
#include "mainwindow/MainWindowController.h"
#include "onboarding/OnboardingWindowController.h"
#include "shared/AppVersion.h"
#include "shared/SettingsKeys.h"
#include "shared/TimerSource.h"
#include "startup/TrayHost.h"

#include <QQuickView>
#include <QTimer>
#include <QWindow>

namespace {

// The main window behind the router's interface. Closing it with its close
// button drops its view tree too, so that a closed window costs no memory;
// the next show() builds it again on the same page, at the same size and place.
class MainWindowEntry : public StartupWindow
{
public:
    explicit MainWindowEntry(std::unique_ptr<MainWindowController> controller) : m_controller(std::move(controller)) {}

    void show() override
    {
        // Noted before showWindow(), which builds the window. The handler is connected just for a
        // newly built one; connecting at each show() would stack up handlers on the same window.
        const bool building = !m_controller->window();
        m_controller->showWindow();
        if (building && m_controller->window())
            QObject::connect(m_controller->window(), &QWindow::visibleChanged, m_controller.get(),
                             [controller = m_controller.get()](bool visible) {
                                 // The signal comes from the window's own code, so releasing the
                                 // view here would destroy it in the middle of its call. The zero
                                 // timer waits for the next turn of the event loop, and with the
                                 // controller as its context it is dropped if the controller goes
                                 // first.
                                 if (!visible)
                                     QTimer::singleShot(0, controller, [controller] {
                                         // Not when it was shown again meanwhile.
                                         if (controller->window() && !controller->window()->isVisible())
                                             controller->release();
                                     });
                             });
    }
    void close() override { m_controller->close(); }

private:
    std::unique_ptr<MainWindowController> m_controller;
};

// The login window behind the router's interface; closedByUser runs when the
// user closes it (its close button, Alt+F4), not when the router does.
class LoginWindowEntry : public StartupWindow
{
public:
    LoginWindowEntry(AppDelegate &app, std::function<void()> closedByUser)
        : m_controller(app.authManager(), TimerSource::system()), m_closedByUser(std::move(closedByUser))
    {
    }
    void show() override
    {
        const bool building = !m_controller.window();
        m_controller.showWindow();
        if (building && m_controller.window())
            QObject::connect(m_controller.window(), &QWindow::visibleChanged, &m_controller, [this](bool visible) {
                // A hide caused by the router happens inside close(), while m_closing is true, and
                // is not reported. Any other hide counts as the user's.
                if (!visible && !m_closing && m_closedByUser)
                    m_closedByUser();
            });
    }
    void close() override
    {
        // Raised around the call alone, so that a later close by the user, after another show(),
        // is reported again.
        m_closing = true;
        m_controller.close();
        m_closing = false;
    }

private:
    LoginWindowController m_controller;
    std::function<void()> m_closedByUser;
    bool m_closing = false;
};

// The guide cannot be closed by the user; the router only drops it, which
// takes its window along. close() hides it meanwhile.
class OnboardingEntry : public StartupWindow
{
public:
    // Whether the tray offers to quit can change once its host has answered, perhaps with the
    // guide already open, so the offer is worked out again at that signal. The connection ends
    // with the controller.
    OnboardingEntry(AppDelegate &app, Permissions &permissions, std::function<void()> onCompleted,
                    StartupWindows::GuideQuit quit)
        : m_controller(OnboardingWindowController::Services {app.settings(), permissions, app.audioBackend(),
                                                             app.keyEvents(), TimerSource::system()})
        , m_quit(std::move(quit))
    {
        m_controller.onCompleted = std::move(onCompleted);
        QObject::connect(&m_quit.trayHost, &TrayHost::answered, &m_controller, [this] { offerQuit(); });
    }
    void show() override
    {
        // Settled before the window appears, so the guide opens with the right offer.
        offerQuit();
        m_controller.show();
    }
    void close() override
    {
        // Before the first show() there may be no window, and then there is nothing to hide.
        if (m_controller.window())
            m_controller.window()->hide();
    }

private:
    // An empty function withdraws the guide's own way to quit. With no tray icon the guide gets
    // the quit function; once the tray shows one, the next call passes the empty function instead.
    void offerQuit() { m_controller.offerQuit(m_quit.trayOffersQuit() ? std::function<void()>() : m_quit.quit); }

    OnboardingWindowController m_controller;
    StartupWindows::GuideQuit m_quit;
};

} // namespace

namespace StartupWindows {

// The controller keeps references into the application, and the lambda below captures it by
// reference, so the application must outlive the returned window.
std::unique_ptr<StartupWindow> mainWindow(AppDelegate &app, UpdateReadiness &readiness, AppPresence &presence)
{
    return mainWindow(std::make_unique<MainWindowController>(
        app.authManager(), app.apiProxy(), TimerSource::system(), readiness, app.settings(),
        LibraryServices {app.historyStore(), app.hotWordStore(), app.promptStore(), app.audioBackend()},
        SettingsServices {app.historyStore(), app.askAIManager(), app.feedbackUploader(), app.updateManager(),
                          app.keyEvents(), &presence,
                          [&app](const QString &prefix) {
                              // The Ask AI prefix selects that key's manager; any other prefix,
                              // also an empty one, means the dictation key.
                              const HotKeyManager &key =
                                  prefix == SettingsKeys::askAIHotKeyPrefix ? app.askAIHotKey() : app.dictationHotKey();
                              return key.isGrabRefused();
                          }},
        AppVersion::shortVersion()));
}

// Takes a controller assembled by the caller and gives it the same closing behaviour; the overload
// above ends here too.
std::unique_ptr<StartupWindow> mainWindow(std::unique_ptr<MainWindowController> controller)
{
    return std::make_unique<MainWindowEntry>(std::move(controller));
}

std::unique_ptr<StartupWindow> loginWindow(AppDelegate &app, std::function<void()> closedByUser)
{
    return std::make_unique<LoginWindowEntry>(app, std::move(closedByUser));
}

std::unique_ptr<StartupWindow> onboarding(AppDelegate &app, Permissions &permissions,
                                          std::function<void()> onCompleted, GuideQuit quit)
{
    return std::make_unique<OnboardingEntry>(app, permissions, std::move(onCompleted), std::move(quit));
}

} // namespace StartupWindows
