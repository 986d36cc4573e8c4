#pragma once

#include "startup/StartupWindow.h"

#include <functional>
#include <memory>

class AppDelegate;
class AppPresence;
class MainWindowController;
class Permissions;
class TrayHost;
class UpdateReadiness;

// The application's three windows behind the router's interface, each built
// on its controller from the composition root's services.
namespace StartupWindows {

std::unique_ptr<StartupWindow> mainWindow(AppDelegate &app, UpdateReadiness &readiness, AppPresence &presence);
// The main window's adapter over a controller made by the caller.
std::unique_ptr<StartupWindow> mainWindow(std::unique_ptr<MainWindowController> controller);
// closedByUser runs each time the user closes the login window.
std::unique_ptr<StartupWindow> loginWindow(AppDelegate &app, std::function<void()> closedByUser);
// Where no tray menu offers 退出, the guide offers it: whether one does (asked
// at every show and every answer of the tray host), and the quit.
struct GuideQuit {
    std::function<bool()> trayOffersQuit;
    TrayHost &trayHost;
    std::function<void()> quit;
};

// The first-run guide; onCompleted runs once, when the user has finished it.
std::unique_ptr<StartupWindow> onboarding(AppDelegate &app, Permissions &permissions,
                                          std::function<void()> onCompleted, GuideQuit quit);

} // namespace StartupWindows
