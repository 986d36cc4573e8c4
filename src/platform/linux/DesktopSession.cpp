#include "platform/DesktopSession.h"

#include <QtGlobal>

bool DesktopSession::isWayland()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString DesktopSession::x11OnlyFeatures()
{
    return QStringLiteral("全局快捷键、文字输入到其他应用、屏幕上下文");
}
