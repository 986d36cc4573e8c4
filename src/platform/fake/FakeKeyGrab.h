#pragma once

#include "platform/KeyGrab.h"

#include <optional>
#include <utility>

// A grab the test can refuse, recording the key it holds.
class FakeKeyGrab : public KeyGrab
{
public:
    bool grab(quint16 code, quint64 modifierFlags) override
    {
        held.reset();
        if (!refuse)
            held = std::pair(code, modifierFlags);
        return held.has_value();
    }
    void release() override { held.reset(); }
    bool isGrabbed() const override { return held.has_value(); }

    bool refuse = false;
    std::optional<std::pair<quint16, quint64>> held;
};
