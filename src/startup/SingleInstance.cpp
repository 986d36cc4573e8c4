#include "startup/SingleInstance.h"

#include "platform/AppInstallation.h"
#include "shared/DebugLog.h"
#include "shared/Waiter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QCoroTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace {

const QString objectPath = QStringLiteral("/");
constexpr std::chrono::seconds handOverLimit {30};
// For the name of a new build that was ended to come free.
constexpr std::chrono::milliseconds nameBackLimit {5000};
constexpr std::chrono::milliseconds nameBackPoll {50};

// Waits until the bus gives this process the name it queued for.
bool waitForName(QDBusConnection &bus)
{
    bool acquired = false;
    QEventLoop loop;
    QObject::connect(bus.interface(), &QDBusConnectionInterface::serviceRegistered, &loop,
                     [&](const QString &name) {
                         if (name == SingleInstance::serviceName) {
                             acquired = true;
                             loop.quit();
                         }
                     });
    QTimer::singleShot(handOverLimit, &loop, &QEventLoop::quit);
    loop.exec();
    return acquired;
}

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
        debugWarning(LogTags::app, QStringLiteral("无会话 D-Bus，无法保证单实例运行"));
        return Claim::noBus;
    }
    // The build a self-update started replaces the one that started it, which
    // quits a moment later: it queues for the name instead of handing over.
    const bool relaunched = qEnvironmentVariableIsSet(AppInstallation::relaunchedVariable);
    qunsetenv(AppInstallation::relaunchedVariable);
    // The object first, so that a launch that finds the name can call it at once.
    bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName, relaunched ? QDBusConnectionInterface::QueueService : QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid()
        && (reply.value() == QDBusConnectionInterface::ServiceRegistered
            || (reply.value() == QDBusConnectionInterface::ServiceQueued && waitForName(bus)))) {
        m_owner = true;
        return Claim::first;
    }
    if (relaunched) {
        debugLog(LogTags::app, QStringLiteral("更新前的实例未退出，交由它继续运行"));
        bus.interface()->unregisterService(serviceName); // leaves the queue
    }
    bus.unregisterObject(objectPath);

    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("Reopen"));
    const QDBusMessage answer = bus.call(call, QDBus::Block, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        debugWarning(LogTags::app, QStringLiteral("通知已运行的实例失败: ") + answer.errorMessage());
    return Claim::second;
}

QCoro::Task<bool> SingleInstance::handOver(std::chrono::milliseconds limit, std::function<bool()> isUp,
                                           std::function<void()> endNewBuild)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_owner)
        co_return false;
    QPointer<SingleInstance> self(this);
    const QString own = bus.baseService();
    // Taking the name is not enough: a build that dies a moment later, or
    // hangs before or inside its event loop, has not started. It has once it
    // says it is up, or when it lets go of the name having said so (a clean
    // quit after it was up).
    auto outcome = std::make_shared<Waiter<bool>>();
    auto taken = std::make_shared<bool>(false);
    QDBusServiceWatcher watcher(serviceName, bus, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &watcher,
                     [outcome, taken, own, isUp](const QString &, const QString &, const QString &newOwner) {
                         if (!newOwner.isEmpty() && newOwner != own)
                             *taken = true;
                         else if (newOwner.isEmpty() && *taken)
                             outcome->resolve(isUp());
                     });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &watcher, [outcome, taken, isUp] {
        if (*taken && isUp())
            outcome->resolve(true);
    });
    poll.start(std::chrono::milliseconds(200));
    // At the limit only a build that is up has taken over: one that holds
    // the name without being up hangs.
    QTimer::singleShot(limit, &watcher, [outcome, own, bus, isUp] {
        const QString owner = bus.interface()->serviceOwner(serviceName).value();
        outcome->resolve(!owner.isEmpty() && owner != own && isUp());
    });
    bus.interface()->unregisterService(serviceName);
    m_owner = false;
    const QString owner = bus.interface()->serviceOwner(serviceName).value();
    if (!owner.isEmpty() && owner != own)
        *taken = true;
    const bool handedOver = co_await outcome->wait();
    if (!self)
        co_return false;
    if (handedOver)
        co_return true;
    endNewBuild();
    // The bus lets go of the name of a process that ended a moment after it has.
    for (auto waited = std::chrono::milliseconds::zero(); waited < nameBackLimit; waited += nameBackPoll) {
        const QString holder = bus.interface()->serviceOwner(serviceName).value();
        if (holder.isEmpty() || holder == own)
            break;
        QCoro::Task<> pause = QCoro::sleepFor(nameBackPoll);
        co_await std::move(pause);
        if (!self)
            co_return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    m_owner = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    co_return false;
}

void SingleInstance::Reopen()
{
    debugLog(LogTags::app, QStringLiteral("再次启动：打开已运行实例的主窗口"));
    emit reopenRequested();
}
