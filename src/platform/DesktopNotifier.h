#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

// The desktop's notifications: a message that shows on every desktop with a
// notification service, tray or no tray.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;

    // Shows title and body. True once the desktop's notification service took
    // the message; false when none answered (the caller then shows it itself).
    virtual QCoro::Task<bool> notify(QString title, QString body) = 0;

    // The session's notification service (org.freedesktop.Notifications).
    static std::shared_ptr<DesktopNotifier> create();
};
