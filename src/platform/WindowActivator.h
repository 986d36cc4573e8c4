#pragma once

#include <QString>

#include <memory>
#include <optional>

// The window that has the keyboard.
struct ActiveWindow
{
    quint64 window = 0;
    QString appId; // as AppCatalog names applications
};

// Which window is in front, and bringing one there. Main thread only.
class WindowActivator
{
public:
    virtual ~WindowActivator() = default;

    // The active window, when it is mapped; none otherwise.
    virtual std::optional<ActiveWindow> activeWindow() = 0;
    // Asks the window manager to raise window and give it the keyboard.
    // False when the request could not be made.
    virtual bool activate(quint64 window) = 0;

    // The window manager of this session (X11, EWMH).
    static std::shared_ptr<WindowActivator> create();
};
