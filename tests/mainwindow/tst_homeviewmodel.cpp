// The home page's figures against the reference service: fetched on every
// visit, zeros without statistics, kept when a fetch fails.
#include "AccountFixture.h"
#include "TestEnvironment.h"
#include "account/AuthManager.h"
#include "mainwindow/HomeStatsFormat.h"
#include "mainwindow/HomeViewModel.h"

#include <QSignalSpy>
#include <QTest>

// Runs HomeViewModel against one service that the slots share through m_fixture. visit() builds a
// page and calls appear(), which starts a fetch if someone is logged in; the QTRY macros then run
// the event loop until fetching() turns false and the figures can be read. The last fetched
// figures outlive a page, so a later page can show them even when its own fetch fails. Qt Test
// runs the slots in the order declared: the first needs a signed-out fixture, and the others sign
// in for themselves and sign out at the end.
class TestHomeViewModel : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;

    // A page shown once, whose fetch has ended.
    std::unique_ptr<HomeViewModel> visit(QDate today = QDate(2024, 5, 6))
    {
        // The date comes from a callback, so a test can fix the weekday that the chart highlights.
        auto page = std::make_unique<HomeViewModel>(m_fixture.auth(), nullptr, [today] { return today; });
        // With a login the fetch is still running when the page is returned; callers wait for
        // fetching() to turn false before they rely on the figures.
        page->appear();
        return page;
    }

    static QStringList labels(const QList<HomeChartDay> &week)
    {
        QStringList out;
        for (const HomeChartDay &day : week)
            out << day.label;
        return out;
    }

    static QList<bool> todays(const QList<HomeChartDay> &week)
    {
        QList<bool> out;
        for (const HomeChartDay &day : week)
            out << day.today;
        return out;
    }

private slots:
    void initTestCase()
    {
        // If this check fails, Qt Test skips the remaining slots, so none of them runs without the
        // service.
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
    }

    void signedOutShowsZerosAndAnEmptyWeek()
    {
        QVERIFY(!m_fixture.auth().isLoggedIn());
        auto page = visit(QDate(2024, 5, 5)); // a Sunday
        QVERIFY(!page->fetching()); // nothing to fetch without a login
        QCOMPARE(page->todayMinutes(), QStringLiteral("0"));
        QCOMPARE(page->todayChars(), QStringLiteral("0"));
        QCOMPARE(page->todayCharsUnit(), QStringLiteral("字"));
        QCOMPARE(page->todaySessions(), QStringLiteral("0"));
        QCOMPARE(page->savedMinutes(), QStringLiteral("0"));
        QCOMPARE(page->totalMinutes(), QStringLiteral("0"));
        QCOMPARE(page->totalChars(), QStringLiteral("0"));
        // With nothing typed or spoken the ratio is a plain 0, not the NaN that 0.0 / 0.0 would
        // give.
        QCOMPARE(page->voiceRatio(), 0.0);
        QCOMPARE(page->typingMinutesText(), QStringLiteral("0 min"));
        QCOMPARE(labels(page->weekly()), QStringList({QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                                                      QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                                                      QStringLiteral("周日")}));
        // The placeholder week runs from Monday to Sunday, so a Sunday highlights the seventh
        // column.
        QCOMPARE(todays(page->weekly()), QList<bool>({false, false, false, false, false, false, true}));
        QCOMPARE(page->maxChars(), 0.0);
    }

    void everyVisitFetchesAndAFailedFetchKeepsTheFigures()
    {
        QVERIFY(m_fixture.signIn(m_fixture.freshPhone()));
        QVERIFY(m_fixture.dictate(2));

        auto first = visit(QDate::currentDate());
        // The spy may be attached after appear() because the answer arrives through the event
        // loop, which has not run yet.
        QSignalSpy statsChanged(first.get(), &HomeViewModel::statsChanged);
        QVERIFY(first->fetching());
        QTRY_VERIFY_WITH_TIMEOUT(!first->fetching(), 10000);
        QCOMPARE(statsChanged.count(), 1);
        QCOMPARE(first->todaySessions(), QStringLiteral("2"));
        QCOMPARE(first->todayChars(), QStringLiteral("52"));
        QCOMPARE(first->todayMinutes(), QStringLiteral("0.1"));
        QCOMPARE(first->totalChars(), QStringLiteral("52"));
        // 52 characters take 1.3 minutes to type; 0.1 were spoken.
        QCOMPARE(first->savedMinutes(), QStringLiteral("1"));
        // These texts cut to whole minutes: 0.1 spoken reads "0 min" and 52 / 40 = 1.3 typed reads
        // "1 min", while todayMinutes() keeps the decimal.
        QCOMPARE(first->voiceMinutesText(), QStringLiteral("0 min"));
        QCOMPARE(first->typingMinutesText(), QStringLiteral("1 min"));
        QVERIFY(qAbs(first->voiceRatio() - 0.1 / 1.3) < 1e-9);
        const QList<HomeChartDay> week = first->weekly();
        QCOMPARE(week.size(), 7);
        // A fetched week ends with today, whatever the weekday, unlike the placeholder week that
        // starts on Monday.
        QCOMPARE(week.last().chars, 52.0);
        QCOMPARE(first->maxChars(), 52.0);
        // The last day is today, named by its weekday and highlighted.
        QCOMPARE(week.last().label, HomeStatsFormat::weekdayLabel(QDate::currentDate()));
        QCOMPARE(todays(week), QList<bool>({false, false, false, false, false, false, true}));
        first.reset();

        // A second visit fetches again and sees the new dictation.
        QVERIFY(m_fixture.dictate(1));
        auto second = visit();
        QVERIFY(second->fetching());
        // Waits for the figure itself, as the 2 from the first visit may stand until the new
        // answer arrives.
        QTRY_COMPARE_WITH_TIMEOUT(second->todaySessions(), QStringLiteral("3"), 10000);
        QTRY_VERIFY(!second->fetching());
        second.reset();

        // Out of reach: the fetch fails and the figures stay.
        m_fixture.setReachable(false);
        auto third = visit();
        QSignalSpy thirdChanged(third.get(), &HomeViewModel::statsChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!third->fetching(), 20000);
        // A failed fetch ends fetching() but does not announce a change. The 3 below was fetched
        // by a page that no longer exists, so it was kept outside the page.
        QCOMPARE(thirdChanged.count(), 0);
        QCOMPARE(third->todaySessions(), QStringLiteral("3"));
        // The next slot uses the same fixture and needs the service within reach again.
        m_fixture.setReachable(true);
        m_fixture.signOut();
    }

    void aPageLeftDuringItsFetchIsSafe()
    {
        QVERIFY(m_fixture.signIn(m_fixture.freshPhone()));
        {
            auto page = visit();
            // Makes sure a request is under way when the page is destroyed at the closing brace;
            // without it the slot would prove nothing.
            QVERIFY(page->fetching());
        } // left at once; the fetch ends later
        auto next = visit();
        // This wait runs the event loop, so the answer meant for the destroyed page can arrive
        // here too and must not touch it.
        QTRY_VERIFY_WITH_TIMEOUT(!next->fetching(), 10000);
        // A new account starts at 0; the 3 sessions of the account before it must not show
        // through.
        QCOMPARE(next->todaySessions(), QStringLiteral("0"));
        m_fixture.signOut();
    }
};

PARLINO_TEST_GUILESS_MAIN(TestHomeViewModel)
#include "tst_homeviewmodel.moc"
