#include "platform/linux/AtspiThread.h"

#include <QMetaObject>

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
