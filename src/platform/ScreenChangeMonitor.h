#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

// The screens attached to this session, and when that set may have changed.
class ScreenChangeMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // One stable identifier per attached screen; empty without a display.
    virtual QSet<QString> screenIDs() const = 0;

    // The screens of this session's display.
    static std::unique_ptr<ScreenChangeMonitor> create();

signals:
    // A screen was attached or detached. Emitted on the main thread once
    // screenIDs() reports the new set.
    void screensChanged();
};
