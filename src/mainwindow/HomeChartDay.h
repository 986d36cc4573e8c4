#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One column of the home page's weekly chart.
struct HomeChartDay {
    Q_GADGET
    QML_VALUE_TYPE(homeChartDay)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(double chars MEMBER chars)
    Q_PROPERTY(bool today MEMBER today)
public:
    QString label; // the weekday, as the chart names it
    double chars = 0;
    bool today = false;

    bool operator==(const HomeChartDay &) const = default;
};
