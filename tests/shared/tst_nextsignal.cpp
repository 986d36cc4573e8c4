#include "shared/Waiter.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

class Sender : public QObject
{
    Q_OBJECT
signals:
    void ping();
    void carries(int value);
};

// Emits ping twice in one go, as a peer answering in a burst does.
void burst(Sender *sender)
{
    QTimer::singleShot(0, sender, [sender] {
        emit sender->ping();
        emit sender->ping();
    });
}

} // namespace

// Waiting for a signal with a time limit, in a loop and after bursts.
class TestNextSignal : public QObject
{
    Q_OBJECT

private slots:
    void comesInTime()
    {
        Sender sender;
        QTimer::singleShot(10ms, &sender, [&sender] { emit sender.carries(7); });
        QVERIFY(QCoro::waitFor(nextSignal(&sender, &Sender::carries, 30s)));
    }

    void timeRunsOut()
    {
        Sender sender;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!QCoro::waitFor(nextSignal(&sender, &Sender::ping, 50ms)));
        QVERIFY(clock.elapsed() >= 45); // a coarse timer may end 5 % early
    }

    void senderGoesFirst()
    {
        auto *sender = new Sender;
        QTimer::singleShot(10ms, sender, &QObject::deleteLater);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!QCoro::waitFor(nextSignal(sender, &Sender::ping, 30s)));
        QVERIFY2(clock.elapsed() < 20000, "the wait outlived its sender");
    }

    // A burst ends one wait; the second emission must reach neither that wait
    // (its frame is gone) nor the next, which waits for a signal of its own.
    void aBurstEndsOneWaitOnly()
    {
        Sender sender;
        auto waits = [](Sender *s) -> QCoro::Task<int> {
            int came = 0;
            for (int round = 0; round < 20; ++round) {
                burst(s);
                if (co_await nextSignal(s, &Sender::ping, 5s))
                    ++came;
            }
            // Nothing further is sent: this wait must run out.
            if (co_await nextSignal(s, &Sender::carries, 100ms))
                ++came;
            co_return came;
        };
        QCOMPARE(QCoro::waitFor(waits(&sender)), 20);
        QTest::qWait(50); // late deliveries, if any were left, land here
    }
};

PARLINO_TEST_GUILESS_MAIN(TestNextSignal)
#include "tst_nextsignal.moc"
