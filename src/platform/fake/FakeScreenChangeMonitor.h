/*
 * Answers from a plain set, which simulateChange() replaces before it signals, so that slots
 * already read the new screens.
 */
#pragma once

#include "platform/ScreenChangeMonitor.h"

// Screens the test attaches and detaches.
class FakeScreenChangeMonitor : public ScreenChangeMonitor
{
public:
    QSet<QString> screenIDs() const override { return screens; }
    void simulateChange(const QSet<QString> &now)
    {
        screens = now;
        emit screensChanged();
    }

    QSet<QString> screens;
};
