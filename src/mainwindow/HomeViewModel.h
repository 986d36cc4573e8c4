#pragma once

#include "account/AccountRecords.h"
#include "mainwindow/HomeChartDay.h"

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AuthManager;

// The home page: the account's usage statistics as figures, the minutes saved
// today and the weekly chart. The statistics belong to the account client and
// outlive the page; each visit asks for fresh ones.
class HomeViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window model makes it")
    Q_PROPERTY(QString todayMinutes READ todayMinutes NOTIFY statsChanged)
    Q_PROPERTY(QString todayChars READ todayChars NOTIFY statsChanged)
    Q_PROPERTY(QString todayCharsUnit READ todayCharsUnit NOTIFY statsChanged)
    Q_PROPERTY(QString todaySessions READ todaySessions NOTIFY statsChanged)
    Q_PROPERTY(QString savedMinutes READ savedMinutes NOTIFY statsChanged)
    Q_PROPERTY(QString voiceMinutesText READ voiceMinutesText NOTIFY statsChanged)
    Q_PROPERTY(QString typingMinutesText READ typingMinutesText NOTIFY statsChanged)
    // Spoken over typing time; 0 without characters. Not capped at 1.
    Q_PROPERTY(double voiceRatio READ voiceRatio NOTIFY statsChanged)
    // Whether today's characters take any time to type: without, no typing bar.
    Q_PROPERTY(bool hasTypingTime READ hasTypingTime NOTIFY statsChanged)
    Q_PROPERTY(QString totalMinutes READ totalMinutes NOTIFY statsChanged)
    Q_PROPERTY(QString totalChars READ totalChars NOTIFY statsChanged)
    Q_PROPERTY(QString totalCharsUnit READ totalCharsUnit NOTIFY statsChanged)
    // [{label, chars, today}] in the service's order.
    Q_PROPERTY(QList<HomeChartDay> weekly READ weekly NOTIFY statsChanged)
    // The largest day; 1 for an empty week.
    Q_PROPERTY(double maxChars READ maxChars NOTIFY statsChanged)
    Q_PROPERTY(bool fetching READ fetching NOTIFY fetchingChanged)

public:
    explicit HomeViewModel(AuthManager &auth, QObject *parent = nullptr,
                           std::function<QDate()> today = &QDate::currentDate);

    // The page came on screen: fetch the statistics again.
    Q_INVOKABLE void appear();

    QString todayMinutes() const;
    QString todayChars() const;
    QString todayCharsUnit() const;
    QString todaySessions() const;
    QString savedMinutes() const;
    QString voiceMinutesText() const;
    QString typingMinutesText() const;
    double voiceRatio() const;
    bool hasTypingTime() const;
    QString totalMinutes() const;
    QString totalChars() const;
    QString totalCharsUnit() const;
    QList<HomeChartDay> weekly() const;
    double maxChars() const;
    bool fetching() const { return m_fetches > 0; }

signals:
    void statsChanged();
    void fetchingChanged();

private:
    QCoro::Task<> fetch();
    HomeStatsPeriod today() const;
    HomeStatsPeriod total() const;

    AuthManager &m_auth;
    std::function<QDate()> m_today;
    int m_fetches = 0;
};
