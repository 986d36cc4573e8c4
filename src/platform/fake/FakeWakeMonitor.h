#pragma once

#include "platform/SystemWakeMonitor.h"

// Resumes from sleep when the test says so.
class FakeWakeMonitor : public SystemWakeMonitor
{
public:
    void simulateWake() { emit woke(); }
};
