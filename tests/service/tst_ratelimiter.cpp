// The sliding window behind the service's limits on codes and guesses, with
// the clock in the test's hands.
#include "RateLimiter.h"
#include "TestEnvironment.h"

#include <QTest>

class TestRateLimiter : public QObject
{
    Q_OBJECT

private slots:
    void window_data()
    {
        QTest::addColumn<QList<int>>("events"); // seconds after the start
        QTest::addColumn<int>("checkAt");
        QTest::addColumn<bool>("blocked");
        // Three an hour.
        QTest::newRow("under the limit") << QList<int> {0, 10} << 20 << false;
        QTest::newRow("at the limit") << QList<int> {0, 10, 20} << 30 << true;
        QTest::newRow("still within the hour") << QList<int> {0, 10, 20} << 3599 << true;
        // At 3600 the event at 0 is exactly one window old and no longer counts, which leaves 10
        // and 20, two of three. One second earlier it still did.
        QTest::newRow("the first has left the window") << QList<int> {0, 10, 20} << 3600 << false;
        QTest::newRow("many long ago count for nothing") << QList<int> {0, 1, 2, 3, 4, 5} << 7200 << false;
        // At 3601 the events at 0 and 1 are 3601 and 3600 seconds old, so just 3000 and 3500
        // count.
        QTest::newRow("old and new together") << QList<int> {0, 1, 3000, 3500} << 3601 << false;
        QTest::newRow("old and new, at the limit") << QList<int> {0, 3000, 3300, 3500} << 3601 << true;
    }
    void window()
    {
        QFETCH(QList<int>, events);
        QFETCH(int, checkAt);
        QFETCH(bool, blocked);
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        QDateTime now = start;
        // The lambda holds a reference to now, so setting now moves the limiter's clock; now has
        // to be declared first to outlive it.
        RateLimiter limiter(3, 3600, [&now] { return now; });
        for (int at : events) {
            now = start.addSecs(at);
            limiter.record(QStringLiteral("13800000000"));
        }
        now = start.addSecs(checkAt);
        QCOMPARE(limiter.isBlocked(QStringLiteral("13800000000")), blocked);
        // Nothing was recorded under this key, so it stays free even where the other is blocked.
        QVERIFY(!limiter.isBlocked(QStringLiteral("13800000001")));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestRateLimiter)
#include "tst_ratelimiter.moc"
