/*
 * Ends a refused launch by telling why, and blocks until the user has been told or the time is up.
 * Title and text are fixed first from what the lock knows, then go to the log and standard error,
 * so a trace exists even when nothing can be shown on screen.
 */
#include "startup/DataFolderInUse.h"

#include "platform/DesktopNotifier.h"
#include "shared/DataFolderLock.h"
#include "shared/DebugLog.h"

#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

// How long the dialog waits for the user before the launch ends anyway.
constexpr std::chrono::seconds dialogTime{30};

} // namespace

void DataFolderInUse::tell(const DataFolderLock &lock)
{
    const QString holder = lock.holder() ? QStringLiteral("（进程 %1）").arg(*lock.holder()) : QString();
    // This choice selects title and text together, so the fallback uid 0 further down is never the
    // one printed.
    const bool foreign = lock.foreignOwner().has_value();
    const QString title = foreign ? QStringLiteral("数据文件夹属于另一个用户") : QStringLiteral("塔维已在运行");
    const QString text =
        foreign ? QStringLiteral("数据文件夹 %1 或其中的锁文件属于另一个用户（uid %2），可能是以 sudo 运行塔维时建立的。"
                                 "塔维不读取也不写入别人的文件，所以这次不启动；请把它们的所有者改回你自己"
                                 "（sudo chown -R %3 %1）后再启动。")
                      .arg(lock.folder())
                      .arg(lock.foreignOwner().value_or(0))
                      .arg(qEnvironmentVariable("USER", QStringLiteral("$USER")))
                : QStringLiteral("塔维已在另一个会话中运行%1，它正在使用数据文件夹 %2（%3）。"
                                 "两个塔维同时写入会损坏历史记录，所以这次不启动；请先退出那边的塔维。")
                      .arg(holder, lock.folder(), lock.errorString());
    debugWarning(LogTags::app, title + QStringLiteral(": ") + text);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QCoro::Task<bool> notified = DesktopNotifier::create()->notify(title, text);
    // Runs a nested event loop until the notification has its answer, which keeps tell()
    // synchronous. False leads on to the dialog.
    if (QCoro::waitFor(std::move(notified)))
        return;
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Set before exec(), which blocks; the dialog's own loop fires it.
    QTimer::singleShot(dialogTime, &box, &QMessageBox::accept);
    box.exec();
}
