#pragma once

#include "platform/SystemWakeMonitor.h"

// Resume from sleep as logind announces it on the system bus:
// PrepareForSleep(false).
class LogindWakeMonitor : public SystemWakeMonitor
{
    Q_OBJECT
public:
    explicit LogindWakeMonitor(QObject *parent = nullptr);

private slots:
    void onPrepareForSleep(bool sleeping);
};
