/*
 * Formats the date, time and length of a recording for display, converting dates to local time
 * first.
 */
#include "mainwindow/HistoryCardFormat.h"

#include <cmath>

namespace HistoryCardFormat {

QString dateLabel(const QDateTime &date, const QDate &today)
{
    const QDate day = date.toLocalTime().date();
    if (day == today)
        return QStringLiteral("今天");
    if (day == today.addDays(-1))
        return QStringLiteral("昨天");
    return QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
}

QString timeLabel(const QDateTime &date)
{
    return date.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString duration(double seconds)
{
    // The negated comparison also turns NaN away.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return {};
    // The cap keeps the conversion within qint64. Fractions are dropped: 125.9 becomes 125, shown
    // as "2:05".
    const qint64 s = qint64(std::min(seconds, 1e12));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace HistoryCardFormat
