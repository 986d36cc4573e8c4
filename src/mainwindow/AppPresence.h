#pragma once

#include "platform/AudioInputDevice.h"

#include <QList>

#include <functional>
#include <optional>

class QObject;

// How the application shows itself on the desktop, as the settings page
// switches it: the tray item, and whether its windows have a taskbar entry;
// and, where the desktop has no tray host, what the tray would offer.
// The start-up code implements it; each call takes effect at once.
class AppPresence
{
public:
    virtual ~AppPresence() = default;
    virtual void setMenuBarIconVisible(bool visible) = 0;
    virtual void setDockIconVisible(bool visible) = 0;
    // False while the desktop has no tray host to show the item.
    virtual bool hasTrayHost() const = 0;
    // Ends the application, as 退出 in the tray menu does.
    virtual void quitApplication() = 0;

    // The microphone choice of the tray's 输入设备 menu.
    virtual QList<AudioInputDevice> inputDevices() const = 0;
    virtual std::optional<QString> selectedInputDevice() const = 0;
    // True while no microphone is chosen by hand.
    virtual bool isInputDeviceAutomatic() const = 0;
    // None: automatic choice.
    virtual void selectInputDevice(const std::optional<QString> &uid) = 0;
    // Calls changed, while context lives, whenever the devices or the choice change.
    virtual void watchInputDevices(QObject *context, std::function<void()> changed) = 0;
};
