#pragma once

// How the application shows itself on the desktop, as the settings page
// switches it: the tray item, and whether its windows have a taskbar entry;
// and, where the desktop has no tray host, what the tray would offer.
// The start-up code implements it; each call takes effect at once.
class AppPresence
{
public:
    virtual ~AppPresence() = default;
    virtual void setMenuBarIconVisible(bool visible) = 0;
    virtual void setDockIconVisible(bool visible) = 0;
    // False while the desktop has no tray host to show the item.
    virtual bool hasTrayHost() const = 0;
    // Ends the application, as 退出 in the tray menu does.
    virtual void quitApplication() = 0;
};
