/*
 * Decides which input device to force from a snapshot of devices, lid state and earlier choices,
 * changing nothing itself. A usable manual choice ends the decision; otherwise the lid state
 * selects the automatic rule. The result starts from the device forced now, so an early return
 * leaves that selection in place.
 */
#include "speech/InputDevicePolicy.h"

#include <algorithm>

namespace {

// The result points into the given list, so it is valid only while that list lives unchanged.
const AudioInputDevice *findByUid(const QList<AudioInputDevice> &devices, const QString &uid)
{
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&uid](const AudioInputDevice &device) { return device.uid == uid; });
    return found == devices.end() ? nullptr : &*found;
}

} // namespace

bool InputDevicePolicy::isAutomaticCandidate(const AudioInputDevice &device)
{
    return device.isHardware && !device.isBuiltIn;
}

InputDevicePolicy::Decision InputDevicePolicy::decide(const Situation &situation)
{
    const QList<AudioInputDevice> &devices = situation.devices;
    Decision decision;
    decision.selectedDeviceUID = situation.selectedDeviceUID;

    if (situation.manualChoice) {
        const AudioInputDevice *chosen = findByUid(devices, *situation.manualChoice);
        if (!chosen) {
            // Falls through to the automatic rule, so a vanished device is dealt with in the same
            // decision.
            decision.forgetManualChoice = true;
        } else if (chosen->isBuiltIn && situation.lidClosed) {
            decision.manualBuiltInOverridden = true;
        } else {
            // No switch is reported here, even when the uid differs from the one forced before.
            decision.selectedDeviceUID = situation.manualChoice;
            return decision;
        }
    }

    const auto defaultDevice = std::find_if(devices.begin(), devices.end(),
                                            [](const AudioInputDevice &device) { return device.isDefault; });
    const bool hasDefault = defaultDevice != devices.end();
    if (situation.lidClosed) {
        if (hasDefault && !defaultDevice->isBuiltIn)
            return decision;
        const auto external = std::find_if(devices.begin(), devices.end(), &InputDevicePolicy::isAutomaticCandidate);
        // With the first candidate already forced, returning here avoids reporting the same switch
        // at each call.
        if (external == devices.end() || situation.selectedDeviceUID == external->uid)
            return decision;
        decision.selectedDeviceUID = external->uid;
        decision.switchKind = Switch::toExternal;
        decision.deviceName = external->name;
        return decision;
    }

    // Lid open, and no manual choice in force (a present one was followed above).
    if (!situation.selectedDeviceUID)
        return decision;
    // The forced device may have been unplugged, so the lookup can fail; the selection is released
    // either way.
    const AudioInputDevice *previous = findByUid(devices, *situation.selectedDeviceUID);
    decision.previousName = previous ? previous->name : QStringLiteral("?");
    decision.selectedDeviceUID = std::nullopt;
    decision.switchKind = Switch::backToDefault;
    decision.deviceName = hasDefault ? defaultDevice->name : QStringLiteral("系统默认");
    return decision;
}
