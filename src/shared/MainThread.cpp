#include "shared/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

namespace {

std::atomic<QThread *> standIn = nullptr;

} // namespace

MainThread::StandIn::StandIn()
{
    standIn = QThread::currentThread();
}

MainThread::StandIn::~StandIn()
{
    standIn = nullptr;
}

bool MainThread::expect(LogTag tag, const char *what, const char *file, int line)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread() || QThread::currentThread() == standIn)
        return true;
    static std::mutex mutex;
    // Keyed by the file name's pointer and the line: a second call from the same place finds its
    // pair and stays silent.
    static std::set<std::pair<const char *, int>> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.emplace(file, line).second)
            return false;
    }
    debugWarning(tag, QString::fromUtf8(what) + QStringLiteral(" called off the main thread (")
                      + QString::fromUtf8(file) + QLatin1Char(':') + QString::number(line)
                      + QLatin1Char(')'));
    return false;
}
