#pragma once

#include <QObject>

#include <memory>

// Tells when the system has resumed from sleep.
class SystemWakeMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The monitor of this session (logind).
    static std::unique_ptr<SystemWakeMonitor> create();

signals:
    // Emitted on the main thread after every resume.
    void woke();
};
