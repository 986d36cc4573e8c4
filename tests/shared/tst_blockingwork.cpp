#include "shared/BlockingWork.h"
#include "TestEnvironment.h"

#include <QSemaphore>
#include <QThread>
#include <QTest>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// Tells which thread destroyed it.
struct ReleaseProbe
{
    std::shared_ptr<std::atomic<QThread *>> releasedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
    ~ReleaseProbe() { *releasedOn = QThread::currentThread(); }
};

} // namespace

// Blocking jobs have threads of their own: they neither wait for the global
// thread pool nor hold it up.
class TestBlockingWork : public QObject
{
    Q_OBJECT

    static int globalThreads() { return QThreadPool::globalInstance()->maxThreadCount(); }

private slots:
    void globalPoolStaysFreeWhileJobsBlock()
    {
        auto release = std::make_shared<QSemaphore>();
        std::vector<QCoro::Task<std::optional<int>>> blocked;
        for (int i = 0; i < globalThreads(); ++i)
            blocked.push_back(runWithTimeout<int>(60s, [release](std::stop_token) {
                release->acquire();
                return std::optional<int>(1);
            }));
        auto unblock = qScopeGuard([&] { release->release(globalThreads()); });

        auto ran = std::make_shared<std::atomic<bool>>(false);
        QThreadPool::globalInstance()->start([ran] { *ran = true; });
        QTRY_VERIFY(*ran);

        unblock.dismiss();
        release->release(globalThreads());
        for (QCoro::Task<std::optional<int>> &job : blocked)
            QCOMPARE(QCoro::waitFor(std::move(job)), std::optional<int>(1));
    }

    void jobsRunWhileTheGlobalPoolIsBusy()
    {
        auto release = std::make_shared<QSemaphore>();
        for (int i = 0; i < globalThreads(); ++i)
            QThreadPool::globalInstance()->start([release] { release->acquire(); });
        auto unblock = qScopeGuard([&] {
            release->release(globalThreads());
            QThreadPool::globalInstance()->waitForDone();
        });

        const std::optional<int> value = QCoro::waitFor(runWithTimeout<int>(30s, [](std::stop_token) {
            return std::optional<int>(7);
        }));
        QCOMPARE(value, std::optional<int>(7));
    }

    // The job's value belongs to the caller alone: once the caller lets it go
    // it is gone, on the caller's thread, not kept until the time limit runs
    // out and dropped from the timer then.
    void valueGoesWithTheCaller()
    {
        std::optional<std::shared_ptr<ReleaseProbe>> value =
            QCoro::waitFor(runWithTimeout<std::shared_ptr<ReleaseProbe>>(60s, [](std::stop_token) {
                return std::optional(std::make_shared<ReleaseProbe>());
            }));
        QVERIFY(value && *value);
        auto releasedOn = (*value)->releasedOn;
        value.reset();
        QCOMPARE(releasedOn->load(), QThread::currentThread());
    }
};

PARLINO_TEST_GUILESS_MAIN(TestBlockingWork)
#include "tst_blockingwork.moc"
