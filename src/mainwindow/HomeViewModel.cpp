/*
 * Computes the home page's figures on request from the statistics AuthManager holds, keeping no
 * copy, and leaves rounding and units to HomeStatsFormat. A visit starts an asynchronous fetch;
 * homeStatsChanged from AuthManager is passed on as statsChanged, on which bindings read the
 * getters again.
 */
#include "mainwindow/HomeViewModel.h"

#include "account/AuthManager.h"
#include "mainwindow/HomeStatsFormat.h"
#include "shared/Detach.h"

#include <QPointer>

#include <algorithm>

HomeViewModel::HomeViewModel(AuthManager &auth, QObject *parent, std::function<QDate()> today)
    : QObject(parent), m_auth(auth), m_today(std::move(today))
{
    connect(&m_auth, &AuthManager::homeStatsChanged, this, &HomeViewModel::statsChanged);
}

void HomeViewModel::appear()
{
    detach(fetch());
}

QCoro::Task<> HomeViewModel::fetch()
{
    // The page can be destroyed while the coroutine is suspended; this pointer then turns null and
    // tells the resumed code so.
    QPointer<HomeViewModel> self(this);
    AuthManager *auth = &m_auth;
    // Visits can overlap, so fetches are counted: two at once go 1, 2, 1, 0, and fetchingChanged
    // is emitted only at the first 1 and at the final 0.
    if (++m_fetches == 1)
        emit fetchingChanged();
    co_await auth->fetchHomeStats();
    // No member may be touched once the page is gone, not even the counter.
    if (!self)
        co_return;
    if (--m_fetches == 0)
        emit fetchingChanged();
}

HomeStatsPeriod HomeViewModel::today() const
{
    return m_auth.homeStats() ? m_auth.homeStats()->today : HomeStatsPeriod {};
}

HomeStatsPeriod HomeViewModel::total() const
{
    return m_auth.homeStats() ? m_auth.homeStats()->total : HomeStatsPeriod {};
}

QString HomeViewModel::todayMinutes() const { return HomeStatsFormat::minutes(today().durationMinutes); }
QString HomeViewModel::todayChars() const { return HomeStatsFormat::shortCount(today().chars); }
QString HomeViewModel::todayCharsUnit() const { return HomeStatsFormat::charsUnit(today().chars); }
QString HomeViewModel::todaySessions() const { return QString::number(today().sessions); }
QString HomeViewModel::totalMinutes() const { return HomeStatsFormat::minutes(total().durationMinutes); }
QString HomeViewModel::totalChars() const { return HomeStatsFormat::shortCount(total().chars); }
QString HomeViewModel::totalCharsUnit() const { return HomeStatsFormat::charsUnit(total().chars); }

QString HomeViewModel::savedMinutes() const
{
    return QString::number(HomeStatsFormat::savedMinutes(m_auth.homeStats()));
}

QString HomeViewModel::voiceMinutesText() const
{
    return HomeStatsFormat::wholeMinutes(today().durationMinutes) + QStringLiteral(" min");
}

QString HomeViewModel::typingMinutesText() const
{
    return HomeStatsFormat::wholeMinutes(HomeStatsFormat::typingMinutes(today().chars)) + QStringLiteral(" min");
}

double HomeViewModel::voiceRatio() const
{
    const double typing = HomeStatsFormat::typingMinutes(today().chars);
    // With 400 characters typing takes 10 minutes, so 4 spoken minutes give 0.4; the check avoids
    // dividing by zero on a day without characters.
    return typing > 0 ? today().durationMinutes / typing : 0.0;
}

bool HomeViewModel::hasTypingTime() const
{
    return HomeStatsFormat::typingMinutes(today().chars) > 0;
}

QList<HomeChartDay> HomeViewModel::weekly() const
{
    // Today's column is found by comparing label text, so the labels must be spelled as
    // weekdayLabel spells them for one to be marked. The placeholder week shown without statistics
    // uses the same names, so today is marked there too.
    const QString todayLabel = HomeStatsFormat::weekdayLabel(m_today());
    QList<HomeChartDay> days;
    for (const HomeStatsFormat::DayColumn &column : HomeStatsFormat::weeklyColumns(m_auth.homeStats()))
        days.append({column.label, double(column.chars), column.label == todayLabel});
    return days;
}

double HomeViewModel::maxChars() const
{
    const auto columns = HomeStatsFormat::weeklyColumns(m_auth.homeStats());
    // first() needs an element, so a list without columns is answered before it.
    if (columns.isEmpty())
        return 1;
    qint64 most = columns.first().chars;
    for (const auto &column : columns)
        most = std::max(most, column.chars);
    return double(most);
}
