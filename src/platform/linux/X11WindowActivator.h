#pragma once

#include "platform/WindowActivator.h"

typedef struct _XDisplay Display;

// The active window and activation requests through the window manager
// (_NET_ACTIVE_WINDOW), on a display connection of its own.
class X11WindowActivator : public WindowActivator
{
public:
    X11WindowActivator();
    ~X11WindowActivator() override;

    std::optional<ActiveWindow> activeWindow() override;
    bool activate(quint64 window) override;

private:
    Display *m_display = nullptr;
};
