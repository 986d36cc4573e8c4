/*
 * Forwards the GUI application's screen additions and removals as screensChanged, and reads the
 * set of names afresh on each request, so no list is kept that could go stale.
 */
#include "platform/linux/QtScreenChangeMonitor.h"

#include <QGuiApplication>
#include <QScreen>

std::unique_ptr<ScreenChangeMonitor> ScreenChangeMonitor::create()
{
    return std::make_unique<QtScreenChangeMonitor>();
}

QtScreenChangeMonitor::QtScreenChangeMonitor()
{
    // The application must exist by now: the connections are made only here, never retried later.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // Queued: the screen list is up to date only after the signal.
    connect(app, &QGuiApplication::screenAdded, this, &ScreenChangeMonitor::screensChanged, Qt::QueuedConnection);
    connect(app, &QGuiApplication::screenRemoved, this, &ScreenChangeMonitor::screensChanged, Qt::QueuedConnection);
}

QSet<QString> QtScreenChangeMonitor::screenIDs() const
{
    QSet<QString> ids;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Screens that share a name collapse into one entry.
        for (const QScreen *screen : QGuiApplication::screens())
            ids.insert(screen->name());
    }
    return ids;
}
