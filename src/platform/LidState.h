#pragma once

// Whether the lid of a portable computer is closed. A machine without a lid,
// or one whose state cannot be read, counts as open.
class LidState
{
public:
    virtual ~LidState() = default;
    virtual bool isLidClosed() = 0;
};
