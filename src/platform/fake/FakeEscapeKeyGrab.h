#pragma once

#include "platform/EscapeKeyGrab.h"

// A grab the test can refuse, recording whether it is armed.
class FakeEscapeKeyGrab : public EscapeKeyGrab
{
public:
    bool arm() override
    {
        armed = !refuse;
        ++armCalls;
        return armed;
    }
    void release() override { armed = false; }
    bool isArmed() const override { return armed; }

    bool refuse = false;
    bool armed = false;
    int armCalls = 0;
};
