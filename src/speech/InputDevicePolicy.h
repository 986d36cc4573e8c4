#pragma once

#include "platform/AudioInputDevice.h"

#include <QList>
#include <QString>

#include <optional>

// Which microphone the system records from: the user's manual choice while
// it is present (and usable), otherwise the automatic rule: with the lid
// closed and a built-in or no default input, the first external hardware
// microphone; with the lid open, no device forced. A pure function of what
// the recorder knows at one moment.
class InputDevicePolicy
{
public:
    struct Situation {
        QList<AudioInputDevice> devices;           // in the server's order
        bool lidClosed = false;
        std::optional<QString> manualChoice;       // uid the user chose; none in automatic mode
        std::optional<QString> selectedDeviceUID;  // the device forced now; none when none is
    };

    enum class Switch {
        none,
        toExternal,    // lid closed: forces the first external hardware microphone
        backToDefault, // lid open: stops forcing the device it forced
    };

    struct Decision {
        std::optional<QString> selectedDeviceUID; // the device to force from now on
        bool forgetManualChoice = false;      // the chosen device is gone: back to automatic mode
        bool manualBuiltInOverridden = false; // lid closed: the chosen built-in microphone yields
        Switch switchKind = Switch::none;
        QString deviceName;   // the device switched to; switching back, the default input or "系统默认"
        QString previousName; // switching back: the device forced before, "?" when it is not listed

        bool switched() const { return switchKind != Switch::none; }
    };

    // A source the automatic rule may switch to: a microphone on real
    // hardware that is not built in.
    static bool isAutomaticCandidate(const AudioInputDevice &device);

    static Decision decide(const Situation &situation);
};
