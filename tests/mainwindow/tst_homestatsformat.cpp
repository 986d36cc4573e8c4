// How the home page reads the statistics, and the sidebar's pages.
#include "mainwindow/HomeStatsFormat.h"
#include "mainwindow/SidebarItem.h"

#include <QTest>

#include <limits>

namespace {

// Checks the text and numbers HomeStatsFormat makes from raw figures, and the order, ids, titles
// and symbols of the sidebar's pages. A slot ending in _data fills a table, and Qt Test runs the
// slot of the same name once per row, QFETCH reading the columns by name. The slots share no
// state, so they can run in any order. The helper here wraps one day's characters and minutes in
// otherwise default statistics, the form savedMinutes() takes.
std::optional<HomeStats> today(qint64 chars, double minutes)
{
    HomeStats stats;
    stats.today = {1, chars, minutes};
    return stats;
}

} // namespace

class TestHomeStatsFormat : public QObject
{
    Q_OBJECT

private slots:
    void minutes_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << 0.0 << "0";
        QTest::newRow("half a minute: one decimal") << 0.5 << "0.5";
        // The decimal depends on the value, not on the rounded text: exactly 0 reads "0", while
        // 0.04 is under one minute, keeps its decimal and reads "0.0".
        QTest::newRow("under a twentieth rounds to 0.0") << 0.04 << "0.0";
        // From one minute up the fraction is cut, not rounded: 1.9 gives 1, and 59.99 further down
        // gives 59.
        QTest::newRow("1.9 drops its fraction") << 1.9 << "1";
        QTest::newRow("125.7") << 125.7 << "125";
        QTest::newRow("59.99 total") << 59.99 << "59";
        QTest::newRow("no grouping") << 123456.0 << "123456";
        // Neither 1e300 nor NaN fits a qint64, and casting such a double to an integer is
        // undefined in C++, so the sign has to be chosen before any such cast.
        QTest::newRow("beyond a 64-bit integer") << 1e300 << "∞";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "∞";
    }
    void minutes()
    {
        QFETCH(double, value);
        QFETCH(QString, shown);
        QCOMPARE(HomeStatsFormat::minutes(value), shown);
    }

    void wholeMinutes_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        // Unlike minutes(), there is no decimal below one minute: 0.9 reads "0" here.
        QTest::newRow("0.9 reads 0") << 0.9 << "0";
        QTest::newRow("12.7 reads 12") << 12.7 << "12";
        QTest::newRow("59.99 reads 59") << 59.99 << "59";
    }
    void wholeMinutes()
    {
        QFETCH(double, value);
        QFETCH(QString, shown);
        QCOMPARE(HomeStatsFormat::wholeMinutes(value), shown);
    }

    void characters_data()
    {
        QTest::addColumn<qint64>("chars");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("unit");
        QTest::newRow("none") << qint64(0) << "0" << "字";
        QTest::newRow("20") << qint64(20) << "20" << "字";
        QTest::newRow("1234 grouped") << qint64(1234) << "1,234" << "字";
        QTest::newRow("9999 grouped") << qint64(9999) << "9,999" << "字";
        // From 10000 on the count is divided by 10000 and shown with one decimal. This rounds
        // where minutes are cut: 12345 gives 1.2345, so "1.2", and 99999 gives 9.9999, so "10.0".
        QTest::newRow("10000 in ten-thousands") << qint64(10000) << "1.0" << "万字";
        QTest::newRow("12345") << qint64(12345) << "1.2" << "万字";
        QTest::newRow("99999 rounds up") << qint64(99999) << "10.0" << "万字";
    }
    void characters()
    {
        QFETCH(qint64, chars);
        QFETCH(QString, shown);
        QFETCH(QString, unit);
        QCOMPARE(HomeStatsFormat::shortCount(chars), shown);
        // Number and unit come from separate calls, so both must switch at the same count;
        // otherwise 10000 could read "1.0" beside the small unit.
        QCOMPARE(HomeStatsFormat::charsUnit(chars), unit);
    }

    void savedMinutes_data()
    {
        QTest::addColumn<qint64>("chars");
        QTest::addColumn<double>("minutes");
        QTest::addColumn<qint64>("saved");
        // Typing is reckoned at 40 characters a minute: 2000 / 40 = 50 minutes, less the 10
        // spoken, leaves 40.
        QTest::newRow("2000 characters in 10 minutes") << qint64(2000) << 10.0 << qint64(40);
        // 130 / 40 = 3.25 minutes of typing, less 2 spoken, is 1.25, shown as a whole 1.
        QTest::newRow("130 characters in 2 minutes") << qint64(130) << 2.0 << qint64(1);
        QTest::newRow("100 characters in 3 minutes: none") << qint64(100) << 3.0 << qint64(0);
        QTest::newRow("20 characters in half a minute: none") << qint64(20) << 0.5 << qint64(0);
        // 40 / 40 = 1 minute of typing against 30 spoken would be -29; the result stops at 0.
        QTest::newRow("speaking took longer: never below 0") << qint64(40) << 30.0 << qint64(0);
    }
    void savedMinutes()
    {
        QFETCH(qint64, chars);
        QFETCH(double, minutes);
        QFETCH(qint64, saved);
        QCOMPARE(HomeStatsFormat::savedMinutes(today(chars, minutes)), saved);
    }

    void savedMinutesWithoutStatistics()
    {
        QCOMPARE(HomeStatsFormat::savedMinutes(std::nullopt), qint64(0));
    }

    void weeklyColumns()
    {
        using Column = HomeStatsFormat::DayColumn;
        const QList<Column> emptyWeek {{QStringLiteral("周一"), 0}, {QStringLiteral("周二"), 0}, {QStringLiteral("周三"), 0},
                                       {QStringLiteral("周四"), 0},
                                       {QStringLiteral("周五"), 0}, {QStringLiteral("周六"), 0}, {QStringLiteral("周日"), 0}};
        QCOMPARE(HomeStatsFormat::weeklyColumns(std::nullopt), emptyWeek);

        HomeStats stats;
        // Missing statistics and statistics with an empty week differ: the first gives seven zero
        // columns from Monday to Sunday, the second gives none.
        QVERIFY(HomeStatsFormat::weeklyColumns(stats).isEmpty()); // no placeholder week
        // Unsorted labels, an unknown one and a repeated one must come through in the order given,
        // neither merged nor renamed.
        stats.weekly = {{QStringLiteral("12-03"), 5}, {QStringLiteral("周五"), 700}, {QStringLiteral("12-01"), 0},
                        {QStringLiteral("x"), 9}, {QStringLiteral("周五"), 1}};
        const QList<Column> asSent {{QStringLiteral("12-03"), 5}, {QStringLiteral("周五"), 700}, {QStringLiteral("12-01"),
                                                                                                0}, {QStringLiteral("x"), 9}, {QStringLiteral("周五"), 1}};
        QCOMPARE(HomeStatsFormat::weeklyColumns(stats), asSent);
    }

    void weekdayLabel_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("label");
        // Both ends of the week are covered: QDate numbers Monday 1 and Sunday 7, so Sunday takes
        // the last label, not the first.
        QTest::newRow("a Sunday") << QDate(2024, 5, 5) << "周日";
        QTest::newRow("a Monday") << QDate(2024, 5, 6) << "周一";
        QTest::newRow("a Saturday") << QDate(2024, 5, 11) << "周六";
    }
    void weekdayLabel()
    {
        QFETCH(QDate, date);
        QFETCH(QString, label);
        QCOMPARE(HomeStatsFormat::weekdayLabel(date), label);
    }

    void sidebarItems()
    {
        QStringList raw, titles, symbols;
        for (SidebarItem item : SidebarItems::all()) {
            raw << SidebarItems::rawValue(item);
            titles << SidebarItems::title(item);
            symbols << SidebarItems::symbol(item);
            // The raw value must lead back to the same item, so no two pages may share one.
            QCOMPARE(SidebarItems::fromRawValue(SidebarItems::rawValue(item)), item);
        }
        // The lists were gathered in the order of all(), so these comparisons fix the order of the
        // pages as well as their texts.
        QCOMPARE(raw, QStringList({QStringLiteral("home"), QStringLiteral("account"), QStringLiteral("history"),
                                   QStringLiteral("hotWords"), QStringLiteral("advanced")}));
        QCOMPARE(titles, QStringList({QStringLiteral("首页"), QStringLiteral("我的账户"), QStringLiteral("历史记录"),
                                      QStringLiteral("热词库"), QStringLiteral("设置")}));
        QCOMPARE(symbols, QStringList({QStringLiteral("house"), QStringLiteral("person.circle"),
                                       QStringLiteral("clock"), QStringLiteral("sparkles"), QStringLiteral("gearshape")}));
        // An unknown raw value falls back to the home page instead of failing.
        QCOMPARE(SidebarItems::fromRawValue(QStringLiteral("nonsense")), SidebarItem::home);
    }
};

QTEST_GUILESS_MAIN(TestHomeStatsFormat)
#include "tst_homestatsformat.moc"
