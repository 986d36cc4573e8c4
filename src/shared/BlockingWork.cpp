#include "shared/BlockingWork.h"

#include <QThread>

#include <algorithm>

namespace {

struct BlockingPool : QThreadPool {
    BlockingPool()
    {
        // Most of these jobs wait rather than compute: more threads than cores.
        setMaxThreadCount(std::max(8, 2 * QThread::idealThreadCount()));
    }
};

} // namespace

QThreadPool &blockingPool()
{
    // Destroyed at exit after waiting for the jobs still running.
    static BlockingPool pool;
    return pool;
}
