// Changes one setting and quits within the same event, as quitting right
// after a change does: used by tst_appdelegate, with the settings the
// composition root owns.
#include "app/AppDelegate.h"
#include "shared/SettingsKeys.h"

#include <QGuiApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    AppDelegate delegate(AppDelegate::systemPlatform());
    Settings &settings = delegate.settings();
    QTimer::singleShot(0, &app, [&settings, value = arguments.value(2)] {
        settings.setValue(SettingsKeys::askAISelectedApp, value);
        QCoreApplication::quit();
    });
    return app.exec();
}
