#include "app/AppDelegate.h"
#include "platform/DesktopSession.h"
#include "platform/FreedMemory.h"
#include "platform/TerminationSignals.h"
#include "shared/AppVersion.h"
#include "startup/AppStartup.h"
#include "startup/SingleInstance.h"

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

    AppDelegate delegate(AppDelegate::systemPlatform());
    delegate.updateManager().setHandOver([&instance](std::chrono::milliseconds limit) { return instance.handOver(limit); });
    AppStartup startup(delegate);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &startup, &AppStartup::reopen);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &startup, &AppStartup::shutdown);
    TerminationSignals::quitEventLoopOnRequest();
    // A display that goes away (a logout without a session manager) ends a
    // take as a quit would, before the process is gone.
    const TerminationSignals::AbruptExit displayLost([&startup] { startup.endAbruptly(); });
    startup.launch();
    return app.exec();
}
