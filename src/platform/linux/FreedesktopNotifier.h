#pragma once

#include "platform/DesktopNotifier.h"

// org.freedesktop.Notifications on the session bus.
class FreedesktopNotifier : public DesktopNotifier
{
public:
    QCoro::Task<bool> notify(QString title, QString body) override;
};
