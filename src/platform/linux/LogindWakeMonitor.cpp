/*
 * Turns logind's PrepareForSleep signal on the system bus into woke(): the constructor subscribes
 * and the slot passes on the half that follows a resume.
 */
#include "platform/linux/LogindWakeMonitor.h"

#include <QDBusConnection>

LogindWakeMonitor::LogindWakeMonitor(QObject *parent) : SystemWakeMonitor(parent)
{
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this,
                                         SLOT(onPrepareForSleep(bool)));
}

void LogindWakeMonitor::onPrepareForSleep(bool sleeping)
{
    // The signal comes twice per sleep, with true before it and false after it; reacting to both
    // would report a wake while the machine is going down.
    if (!sleeping)
        emit woke();
}

std::unique_ptr<SystemWakeMonitor> SystemWakeMonitor::create()
{
    return std::make_unique<LogindWakeMonitor>();
}
