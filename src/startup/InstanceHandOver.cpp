#include "startup/InstanceHandOver.h"

#include "shared/DataFolderLock.h"
#include "shared/DebugLog.h"
#include "speech/HistoryStore.h"
#include "startup/SingleInstance.h"

#include <QCoroTimer>

namespace {

// A new build that died holding the folder lets go of it as it ends, which
// may come a moment after the bus has seen it go.
constexpr std::chrono::milliseconds lockBackLimit {2000};
constexpr std::chrono::milliseconds lockBackPoll {50};

} // namespace

QCoro::Task<bool> handOverInstance(SingleInstance &instance, DataFolderLock &lock, HistoryStore *history,
                                   std::chrono::milliseconds limit, std::function<bool()> isUp,
                                   std::function<void()> endNewBuild)
{
    // The new build reads the history once it holds the name: all of it is on disk by then.
    if (history)
        history->holdWrites();
    lock.release();
    QCoro::Task<bool> handingOver = instance.handOver(limit, std::move(isUp), std::move(endNewBuild));
    const bool handedOver = co_await std::move(handingOver);
    if (handedOver)
        co_return true;
    bool back = lock.acquire();
    for (auto waited = std::chrono::milliseconds::zero(); !back && lock.isHeldElsewhere() && waited < lockBackLimit;
         waited += lockBackPoll) {
        co_await QCoro::sleepFor(lockBackPoll);
        back = lock.acquire();
    }
    if (!back) {
        // Someone else took the folder meanwhile: this process writes nothing more to it.
        debugWarning(LogTags::app, QStringLiteral("数据文件夹已被另一进程占用，本进程不再保存历史记录"));
        co_return false;
    }
    if (history)
        history->resumeWrites();
    co_return false;
}
