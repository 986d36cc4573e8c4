#pragma once

// A window the start-up opens and closes: the login window, the onboarding
// and the main window, each behind an adapter over its controller. show()
// builds the window on first use and brings it to the front; close() hides
// it (the main window's adapter also drops its view tree).
class StartupWindow
{
public:
    virtual ~StartupWindow() = default;
    virtual void show() = 0;
    virtual void close() = 0;
};
