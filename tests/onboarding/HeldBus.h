#pragma once

#include "platform/fake/FakePermissions.h"
#include "shared/Waiter.h"

#include <QTimer>

// Permissions whose session, while held, answers a request to switch the
// accessibility bus on only once the gate's timer fires.
class HeldBus : public FakePermissions
{
public:
    HeldBus() { gate.setSingleShot(true); }
    QCoro::Task<bool> enableAccessibilityBus() override
    {
        ++asked;
        if (held)
            co_await nextSignal(&gate, &QTimer::timeout, std::chrono::minutes(10));
        co_return co_await FakePermissions::enableAccessibilityBus();
    }
    bool held = true;
    QTimer gate;
    int asked = 0;
};
