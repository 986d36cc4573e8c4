#pragma once

#include "mainwindow/AppPresence.h"
#include "startup/StartupRouter.h"
#include "startup/TrayHost.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppDelegate;
class QMessageBox;
class Permissions;
class NotificationObservers;
class StatusMenu;
class StatusTray;
class UpdateManagerReadiness;

// The application's launch, its tray item and menu, the notification
// observers, the routing between login, onboarding and the main window, and
// the shutdown. Built on the services of the composition root. Main thread.
class AppStartup : public QObject, public AppPresence
{
    Q_OBJECT
public:
    explicit AppStartup(AppDelegate &app, QObject *parent = nullptr);
    ~AppStartup() override;

    // The launch sequence; the routing follows once the stored login is known.
    void launch();
    // A click on the application's entry, or a second launch.
    void reopen();
    // Before the event loop ends.
    void shutdown();
    // The process ends at once without its event loop (the display's
    // connection broke): the take ends as a quit ends it, and the history is
    // written; nothing is shown.
    void endAbruptly();

    void setMenuBarIconVisible(bool visible) override;
    void setDockIconVisible(bool visible) override;
    bool hasTrayHost() const override;
    void quitApplication() override;
    QList<AudioInputDevice> inputDevices() const override;
    std::optional<QString> selectedInputDevice() const override;
    bool isInputDeviceAutomatic() const override;
    void selectInputDevice(const std::optional<QString> &uid) override;
    void watchInputDevices(QObject *context, std::function<void()> changed) override;

    StartupRouter &router() { return *m_router; }
    StatusTray &tray() { return *m_tray; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyPresence();
    // Shows or removes the tray item; shown only once the tray host answered.
    void setTrayItemVisible(bool visible);
    void addHotWords();
    QCoro::Task<> submitFeedback();
    void tellAboutWayland();
    // Once at start, when a damaged file was set aside.
    void tellAboutDamagedFiles();
    // At quit, when the history or a recording could not be saved.
    void tellAboutUnsavedData();
    // A warning the user must see: through the desktop's notifications, else
    // a dialog.
    QCoro::Task<> tellUser(QString title, QString text);
    // Once at launch, when the item cannot show for want of a tray host.
    void tellAboutMissingTray();
    // True while the tray shows its icon, and with it 退出.
    bool trayOffersQuit() const;

    AppDelegate &m_app;
    std::unique_ptr<Permissions> m_permissions;
    std::unique_ptr<UpdateManagerReadiness> m_readiness;
    std::unique_ptr<StatusMenu> m_menu;
    std::unique_ptr<StatusTray> m_tray;
    std::unique_ptr<StartupRouter> m_router;
    std::unique_ptr<NotificationObservers> m_observers;
    TrayHost m_trayHost;
    bool m_routed = false;
    // The notice of a desktop without a tray host, opened once the first window shows.
    QPointer<QMessageBox> m_trayNotice;
    bool m_taskbarEntry = true;
};
