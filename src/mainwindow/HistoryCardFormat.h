#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The texts of a history card's top row.
namespace HistoryCardFormat {

// "今天", "昨天", or the day as "M月d日", in local time.
QString dateLabel(const QDateTime &date, const QDate &today);
// "HH:mm" in local time.
QString timeLabel(const QDateTime &date);
// Whole minutes, ":" and two-digit seconds ("2:05", "60:00"); empty for an
// absent or non-positive duration.
QString duration(double seconds);

} // namespace HistoryCardFormat
