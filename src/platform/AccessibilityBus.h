#pragma once

#include <QCoroTask>

// The desktop's accessibility bus.
namespace AccessibilityBus {

// Tells the desktop that an assistive tool is running (as screen readers
// do), so that applications started from now on (Qt, Chromium and Electron,
// Firefox) put their text fields on the bus. Applications that are already
// running may stay off it. Call once at start-up. False when the session has
// no accessibility bus or it refused.
QCoro::Task<bool> enableForApplications();

// Whether the desktop has been told so (by us, a screen reader or the
// desktop's own setting). False when there is no accessibility bus.
QCoro::Task<bool> isEnabledForApplications();

} // namespace AccessibilityBus
