#pragma once

#include "account/AccountRecords.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// How the home page reads the account's usage statistics.
namespace HomeStatsFormat {

// Minutes: between 0 and 1 with one decimal ("0.5"), otherwise the whole
// minutes truncated toward zero ("125"). Values beyond a 64-bit integer read "∞".
QString minutes(double value);
// Whole minutes truncated toward zero ("12" for 12.7); "∞" beyond a 64-bit integer.
QString wholeMinutes(double value);
// Characters: 10000 or more in units of ten thousand with one decimal ("1.2"),
// otherwise grouped by thousands with "," ("9,999").
QString shortCount(qint64 chars);
// "万字" for 10000 characters or more, "字" below.
QString charsUnit(qint64 chars);

// Whole minutes saved today against typing at 40 characters a minute; never below 0.
qint64 savedMinutes(const std::optional<HomeStats> &stats);
double typingMinutes(qint64 chars);

struct DayColumn {
    QString label;
    qint64 chars = 0;
    bool operator==(const DayColumn &) const = default;
};
// One column per day the service sent, in its order; without statistics an
// empty week from "周一" to "周日".
QList<DayColumn> weeklyColumns(const std::optional<HomeStats> &stats);
// The weekday name of date ("周日" … "周六"), which the chart highlights.
QString weekdayLabel(const QDate &date);

} // namespace HomeStatsFormat
