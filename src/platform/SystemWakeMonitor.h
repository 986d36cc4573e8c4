#pragma once

#include <QObject>

// Tells when the system has resumed from sleep.
class SystemWakeMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Emitted on the main thread after every resume.
    void woke();
};
