/*
 * Switches the accessibility bus's IsEnabled property on, or reads it, through the standard D-Bus
 * Properties interface. Each coroutine sends one message on the session bus without blocking,
 * resumes when the reply or an error arrives, and turns failure into false.
 */
#include "platform/AccessibilityBus.h"

#include "shared/DebugLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <QCoroDBusPendingCall>

namespace {

// The status object of the accessibility bus launcher, on the session bus.
QDBusMessage setEnabledMessage()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Properties.Set expects a variant as its third argument; without the QDBusVariant wrapper a
    // bare boolean would be sent and the signature would not match.
    message << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(true));
    return message;
}

QDBusMessage getEnabledMessage()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    return message;
}

} // namespace

QCoro::Task<bool> AccessibilityBus::enableForApplications()
{
    // A reply that takes longer than 5000 ms arrives as an error message, so it ends in the false
    // branch below.
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(setEnabledMessage(), 5000);
    const QDBusMessage reply = co_await call;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        debugWarning(LogTags::platform, QStringLiteral("无法开启辅助功能总线: ") + reply.errorName());
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AccessibilityBus::isEnabledForApplications()
{
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(getEnabledMessage(), 2000);
    const QDBusMessage reply = co_await call;
    // False covers both a property that is off and a bus that did not answer; the caller cannot
    // tell which.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    // Get returns its value inside a variant, so the argument is unwrapped to a QDBusVariant first
    // and then to the boolean.
    co_return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}
