#include "startup/SingleInstance.h"

#include "shared/DebugLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

const QString objectPath = QStringLiteral("/");

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    if (!m_owner)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath);
    bus.unregisterService(serviceName);
}

SingleInstance::Claim SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        debugLog(QStringLiteral("[App] 无会话 D-Bus，无法保证单实例运行"));
        return Claim::noBus;
    }
    // The object first, so that a launch that finds the name can call it at once.
    bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_owner = true;
        return Claim::first;
    }
    bus.unregisterObject(objectPath);

    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("Reopen"));
    const QDBusMessage answer = bus.call(call, QDBus::Block, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        debugLog(QStringLiteral("[App] 通知已运行的实例失败: ") + answer.errorMessage());
    return Claim::second;
}

void SingleInstance::Reopen()
{
    debugLog(QStringLiteral("[App] 再次启动：打开已运行实例的主窗口"));
    emit reopenRequested();
}
