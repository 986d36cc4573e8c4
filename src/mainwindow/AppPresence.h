#pragma once

// How the application shows itself on the desktop, as the settings page
// switches it: the tray item, and whether its windows have a taskbar entry.
// The start-up code implements it; each call takes effect at once.
class AppPresence
{
public:
    virtual ~AppPresence() = default;
    virtual void setMenuBarIconVisible(bool visible) = 0;
    virtual void setDockIconVisible(bool visible) = 0;
};
