#pragma once

#include "platform/LidState.h"

// A lid the test opens and closes.
class FakeLidState : public LidState
{
public:
    bool isLidClosed() override { return closed; }
    bool closed = false;
};
