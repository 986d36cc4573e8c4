/*
 * Asks the mock daemon over D-Bus for its recorded calls, unpacks the nested reply by hand and
 * keeps one "summary|body" string per Notify call, in the order of the reply.
 */
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantList>

// python-dbusmock's notification daemon ("notification_daemon" template) on
// the session bus: what it was asked to show.
inline const QString notificationService = QStringLiteral("org.freedesktop.Notifications");

// The summaries and bodies of the Notify calls the mock received.
inline QStringList receivedNotifications()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(notificationService, QStringLiteral("/org/freedesktop/Notifications"),
                                                             QStringLiteral("org.freedesktop.DBus.Mock"),
                                                             QStringLiteral("GetCalls"));
    // Blocks until the reply or an error comes. A failed call gives the same empty list as no
    // notifications.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    QStringList received;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return received;
    // Const matters: it selects the reading overload of beginStructure(), not the writing one.
    const QDBusArgument calls = reply.arguments().constFirst().value<QDBusArgument>();
    calls.beginArray();
    while (!calls.atEnd()) {
        qulonglong time = 0;
        QString method;
        QVariantList arguments;
        calls.beginStructure();
        calls >> time >> method;
        calls.beginArray();
        // The reply is read in sequence, so the arguments of other methods must be consumed too
        // before the structure can be closed.
        while (!calls.atEnd()) {
            QDBusVariant argument;
            calls >> argument;
            arguments.append(argument.variant());
        }
        calls.endArray();
        calls.endStructure();
        // Notify carries the summary at index 3 and the body at 4, hence at least five arguments.
        if (method == QLatin1String("Notify") && arguments.size() >= 5)
            received.append(arguments.at(3).toString() + QLatin1Char('|') + arguments.at(4).toString());
    }
    calls.endArray();
    return received;
}
