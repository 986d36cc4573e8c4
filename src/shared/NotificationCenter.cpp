/*
 * Emits at once on the center's own thread and queues from others; the single instance is never
 * deleted.
 */
#include "shared/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

NotificationCenter &NotificationCenter::shared()
{
    static NotificationCenter *instance = [] {
        auto *center = new NotificationCenter;
        // The first caller may be on another thread, and post() delivers on the thread the center
        // lives in.
        if (QCoreApplication *app = QCoreApplication::instance())
            center->moveToThread(app->thread());
        return center;
    }();
    return *instance;
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    if (QThread::currentThread() == thread()) {
        emit posted(name, userInfo);
        return;
    }
    QMetaObject::invokeMethod(this, [this, name, userInfo] { emit posted(name, userInfo); },
                              Qt::QueuedConnection);
}
