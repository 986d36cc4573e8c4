#include "shared/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <set>
#include <utility>

bool MainThread::expect(LogTag tag, const char *what, std::source_location where)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return true;
    static std::mutex mutex;
    static std::set<std::pair<const char *, quint32>> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.emplace(where.file_name(), where.line()).second)
            return false;
    }
    debugLog(tag, QString::fromUtf8(what) + QStringLiteral(" called off the main thread (")
                      + QString::fromUtf8(where.file_name()) + QLatin1Char(':') + QString::number(where.line())
                      + QLatin1Char(')'));
    return false;
}
