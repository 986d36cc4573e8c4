#include "startup/InstanceHandOver.h"

#include "shared/DataFolderLock.h"
#include "shared/DebugLog.h"
#include "speech/HistoryStore.h"
#include "startup/SingleInstance.h"

QCoro::Task<bool> handOverInstance(SingleInstance &instance, DataFolderLock &lock, HistoryStore *history,
                                   std::chrono::milliseconds limit)
{
    // The new build reads the history once it holds the name: all of it is on disk by then.
    if (history)
        history->holdWrites();
    lock.release();
    QCoro::Task<bool> handingOver = instance.handOver(limit);
    const bool handedOver = co_await std::move(handingOver);
    if (handedOver)
        co_return true;
    if (!lock.acquire()) {
        // Someone else took the folder meanwhile: this process writes nothing more to it.
        debugLog(LogTags::app, QStringLiteral("数据文件夹已被另一进程占用，本进程不再保存历史记录"));
        co_return false;
    }
    if (history)
        history->resumeWrites();
    co_return false;
}
