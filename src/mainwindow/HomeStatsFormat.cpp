/*
 * Turns raw usage statistics into the text and numbers the home page shows. Nothing here keeps
 * state; a shared range check guards the casts to whole minutes, and the functions that take the
 * whole statistics also accept their absence.
 */
#include "mainwindow/HomeStatsFormat.h"

#include <cmath>
#include <limits>

namespace HomeStatsFormat {

namespace {

// The bound lies just under 2^63, about 9.22e18, so a value that passes can be cast to qint64; NaN
// and the infinities fail.
bool fitsInteger(double value)
{
    return std::isfinite(value) && std::abs(value) < 9.2e18;
}

QString grouped(qint64 value)
{
    QString digits = QString::number(value < 0 ? -value : value);
    // Works from the right so that earlier insertions do not shift later positions: 1234567
    // becomes 1234,567 at 4, then 1,234,567 at 1.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace

QString minutes(double value)
{
    if (value > 0 && value < 1)
        return QString::number(value, 'f', 1);
    return wholeMinutes(value);
}

QString wholeMinutes(double value)
{
    if (!fitsInteger(value))
        return QStringLiteral("∞");
    return QString::number(qint64(std::trunc(value)));
}

QString shortCount(qint64 chars)
{
    if (chars >= 10000)
        return QString::number(double(chars) / 10000.0, 'f', 1);
    return grouped(chars);
}

QString charsUnit(qint64 chars)
{
    return chars >= 10000 ? QStringLiteral("万字") : QStringLiteral("字");
}

double typingMinutes(qint64 chars)
{
    return double(chars) / 40.0;
}

qint64 savedMinutes(const std::optional<HomeStats> &stats)
{
    if (!stats)
        return 0;
    const double saved = typingMinutes(stats->today.chars) - stats->today.durationMinutes;
    // Written as a negation so that NaN also gives 0, not just zero and negative savings.
    if (!(saved > 0))
        return 0;
    return fitsInteger(saved) ? qint64(std::trunc(saved)) : std::numeric_limits<qint64>::max();
}

QList<DayColumn> weeklyColumns(const std::optional<HomeStats> &stats)
{
    QList<DayColumn> columns;
    if (!stats) {
        for (const char *label : {"周一", "周二", "周三", "周四", "周五", "周六", "周日"})
            columns.append({QString::fromUtf8(label), 0});
        return columns;
    }
    for (const HomeStatsDay &day : stats->weekly)
        columns.append({day.day, day.chars});
    return columns;
}

QString weekdayLabel(const QDate &date)
{
    static const char *const names[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    // dayOfWeek counts from 1 for Monday, so Sunday, 7, reads names[6].
    return QString::fromUtf8(names[date.dayOfWeek() - 1]);
}

} // namespace HomeStatsFormat
