#include "platform/linux/FreedesktopNotifier.h"

#include "shared/DebugLog.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace {

// How long a notification service may take to answer before it counts as absent.
constexpr int answerTimeoutMs = 5000;

} // namespace

QCoro::Task<bool> FreedesktopNotifier::notify(QString title, QString body)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    // (-1: the server's default). Urgency 1 is "normal".
    message << QStringLiteral("Parlino Online") << uint(0) << QStringLiteral("parlinoonline") << title << body
            << QStringList() << QVariantMap {{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}} << int(-1);
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message, answerTimeoutMs);
    const QDBusMessage reply = co_await call;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        debugWarning(LogTags::platform, QStringLiteral("桌面通知服务未应答: ") + reply.errorName());
        co_return false;
    }
    co_return true;
}

std::shared_ptr<DesktopNotifier> DesktopNotifier::create()
{
    return std::make_shared<FreedesktopNotifier>();
}
