/*
 * Checks that a post from one thread reaches an observer on the main thread, and only under the
 * name it registered for. The observer's callback appends the payload and the current thread to
 * two local lists, which the test reads after posting first from the main thread and then from a
 * worker.
 */
#include "shared/NotificationCenter.h"
#include "TestEnvironment.h"

#include <QThread>
#include <QTest>

class TestNotificationCenter : public QObject
{
    Q_OBJECT
private slots:
    void deliveredOnMainThreadByName()
    {
        QObject context;
        QList<QVariantMap> seen;
        QList<QThread *> threads;
        NotificationCenter::shared().observe(QStringLiteral("AddHotWordSuggestion"), &context,
                                             [&](const QVariantMap &info) {
                                                 threads << QThread::currentThread();
                                                 seen << info;
                                             });
        NotificationCenter::shared().post(QStringLiteral("AddHotWordSuggestion"), {{QStringLiteral("word"),
                                                                                    QStringLiteral("Parlino")}});
        // This post carries a different name, so the count below must stay at 1.
        NotificationCenter::shared().post(QStringLiteral("CancelHotWordSuggestion"));
        QCOMPARE(seen.size(), 1);

        QThread *worker = QThread::create([] {
            NotificationCenter::shared().post(QStringLiteral("AddHotWordSuggestion"), {{QStringLiteral("word"),
                                                                                        QStringLiteral("from worker")}});
        });
        worker->start();
        worker->wait();
        delete worker;
        // The main thread was blocked in wait(), so the worker's post can only be delivered once
        // events run here; QTRY_COMPARE runs them until the count is 2.
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.at(1).value(QStringLiteral("word")).toString(), QStringLiteral("from worker"));
        for (QThread *t : threads)
            QCOMPARE(t, QCoreApplication::instance()->thread());
    }
};

PARLINO_TEST_GUILESS_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"
