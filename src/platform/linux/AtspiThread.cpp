#include "platform/linux/AtspiThread.h"

#include <QMetaObject>

#include <atspi/atspi.h>

#include <mutex>

std::shared_ptr<AtspiThread> AtspiThread::shared(std::chrono::milliseconds callTimeout)
{
    static std::mutex lock;
    static std::weak_ptr<AtspiThread> current;
    std::lock_guard guard(lock);
    std::shared_ptr<AtspiThread> thread = current.lock();
    if (thread)
        return thread;
    thread = std::make_shared<AtspiThread>();
    current = thread;
    // Connecting to the bus may take a while; every later call queues behind it.
    thread->post([callTimeout] {
        atspi_init();
        // The bus's messages and events are dispatched on this thread's loop, never on the main thread's.
        atspi_set_main_context(g_main_context_get_thread_default());
        atspi_set_timeout(int(callTimeout.count()), -1);
    });
    return thread;
}

void AtspiThread::ownConnectionOf(AtspiAccessible *accessible)
{
    AtspiApplication *application = accessible ? ATSPI_OBJECT(accessible)->app : nullptr;
    if (application && application->bus)
        atspi_dbus_connection_setup_with_g_main(application->bus, g_main_context_get_thread_default());
}

AtspiThread::AtspiThread()
    : m_context(std::make_unique<QObject>())
{
    m_thread.setObjectName(QStringLiteral("atspi"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

AtspiThread::~AtspiThread()
{
    runAndWait([] {}); // the jobs still queued run first
    m_context.release()->deleteLater(); // deleted on its own thread as that ends
    m_thread.quit();
    m_thread.wait();
}

void AtspiThread::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_context.get(), std::move(job), Qt::QueuedConnection);
}

void AtspiThread::runAndWait(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_context.get(), std::move(job), Qt::BlockingQueuedConnection);
}
