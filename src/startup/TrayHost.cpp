#include "startup/TrayHost.h"

#include "shared/MainThread.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSystemTrayIcon>

void TrayHost::ask()
{
    MainThread::expect(LogTags::app, "TrayHost::ask");
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusPendingCall call =
        QDBusConnection::sessionBus().asyncCall(get, int(std::chrono::milliseconds(answerLimit).count()));
    auto *watching = new QDBusPendingCallWatcher(call, this);
    connect(watching, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (!reply.isError() && reply.value().variant().toBool())
            return answer(true, true);
        // A watcher that did not answer in time would hold Qt's own check
        // just as long: it counts as none.
        if (reply.isError() && reply.error().type() == QDBusError::NoReply)
            return answer(false, false);
        // It answered, or there is none: Qt's check (which also knows the
        // X11 tray) answers at once.
        answer(QSystemTrayIcon::isSystemTrayAvailable(), true);
    });
}

void TrayHost::answer(bool available, bool inTime)
{
    m_available = available;
    m_inTime = inTime;
    emit answered(available);
}
