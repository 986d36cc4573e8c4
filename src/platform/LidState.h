#pragma once

#include <memory>

// Whether the lid of a portable computer is closed. A machine without a lid,
// or one whose state cannot be read, counts as open.
class LidState
{
public:
    virtual ~LidState() = default;
    virtual bool isLidClosed() = 0;

    // The lid of this machine (UPower, else the ACPI button).
    static std::unique_ptr<LidState> create();
};
