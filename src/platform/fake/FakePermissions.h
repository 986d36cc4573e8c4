/*
 * Answers from plain fields, and counts or lists the requests so that a test can check them
 * afterwards.
 */
#pragma once

#include "platform/Permissions.h"

#include <QList>

// Permissions the test sets; records what was asked of it.
class FakePermissions : public Permissions
{
public:
    QCoro::Task<PermissionStates> check() override
    {
        ++checks;
        co_return states;
    }
    QCoro::Task<bool> enableAccessibilityBus() override
    {
        ++busRequests;
        // A granted request shows up in the next check(); a refused one is counted but leaves the
        // states alone.
        if (busCanBeEnabled)
            states.accessibilityBus = true;
        co_return busCanBeEnabled;
    }
    void recordScreenCaptureConsent(bool granted) override { states.screenCapture = granted; }
    bool openSystemSettings(Pane pane) override
    {
        // The pane is recorded even when the answer is false.
        openedPanes.append(pane);
        return hasSettingsTool;
    }

    PermissionStates states;
    bool busCanBeEnabled = true;
    bool hasSettingsTool = false;
    int checks = 0;
    int busRequests = 0;
    QList<Pane> openedPanes;
};
