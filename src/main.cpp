#include "app/AppDelegate.h"
#include "platform/AppInstallation.h"
#include "platform/DesktopSession.h"
#include "platform/FreedMemory.h"
#include "platform/TerminationSignals.h"
#include "shared/AppPaths.h"
#include "shared/AppVersion.h"
#include "shared/DataFolderLock.h"
#include "shared/DebugLog.h"
#include "startup/AppStartup.h"
#include "startup/DataFolderInUse.h"
#include "startup/InstanceHandOver.h"
#include "startup/SingleInstance.h"
#include "update/ReleaseTrial.h"

#include <QApplication>
#include <QFont>

int main(int argc, char **argv)
{
    FreedMemory::giveBackPromptly();

    // In a Wayland session, run through XWayland where it is there: the X11
    // parts then work with X11 applications, and the start-up says what does not.
    if (DesktopSession::isWayland() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ParlinoOnline"));
    QApplication::setApplicationVersion(AppVersion::shortVersion());
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));

    SingleInstance instance;
    if (instance.claim() == SingleInstance::Claim::second)
        return 0;
    // One copy per data folder also across sessions and without a session bus.
    DataFolderLock dataFolder(AppPaths::applicationSupportDir());
    if (!dataFolder.acquire()) {
        if (dataFolder.isHeldElsewhere() || dataFolder.foreignOwner()) {
            DataFolderInUse::tell(dataFolder);
            return 1;
        }
        debugWarning(LogTags::app, QStringLiteral("数据文件夹无法加锁: ") + dataFolder.errorString());
    }

    ReleaseTrial trial(AppInstallation::current());
    // The build put back starts while this one still runs: the folder is free for it first.
    if (trial.rollBack(QCoreApplication::arguments().mid(1), [&dataFolder] { dataFolder.release(); }))
        return 0;

    AppDelegate delegate(AppDelegate::systemPlatform());
    HistoryStore *history = &delegate.historyStore();
    delegate.updateManager().setHandOver(
        [&instance, &dataFolder, history](std::chrono::milliseconds limit, std::function<bool()> isUp,
                                          std::function<void()> endNewBuild) {
            return handOverInstance(instance, dataFolder, history, limit, std::move(isUp), std::move(endNewBuild));
        });
    AppStartup startup(delegate);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &startup, &AppStartup::reopen);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &startup, &AppStartup::shutdown);
    TerminationSignals::quitEventLoopOnRequest();
    // A display that goes away (a logout without a session manager) ends a
    // take at once and keeps it as a quit would, before the process is gone.
    AudioRecorder &recorder = delegate.audioRecorder();
    const TerminationSignals::AbruptExit displayLost([&recorder] { recorder.cutCapture(); },
                                                     [&startup] { startup.endAbruptly(); });
    startup.launch();
    trial.begin();
    const int exitCode = app.exec();
    trial.end(exitCode);
    return exitCode;
}
