#pragma once

#include <QObject>
#include <QString>

#include <memory>

class Timer;
class TimerSource;

// The resend countdown of a form that asks the account service for an SMS
// code (the login form, the account deletion panel): 60 once a code was
// sent, one less every second; the timer stops at the first tick that finds
// it below 1. Main thread only.
class SmsCodeCountdown : public QObject
{
    Q_OBJECT
public:
    static constexpr int seconds = 60;

    explicit SmsCodeCountdown(TimerSource &timers, QObject *parent = nullptr);
    ~SmsCodeCountdown() override;

    int remaining() const { return m_remaining; }
    void start();
    // The send button's text: idleText, or while counting the seconds left followed by "s".
    QString label(const QString &idleText) const;

signals:
    void changed();

private:
    void tick();

    TimerSource &m_timers;
    int m_remaining = 0;
    std::unique_ptr<Timer> m_timer;
};

// The rules the code forms share. A phone number is typed without the
// country code; the only local check is that it has exactly 11 characters as
// the user sees them (an emoji or a letter with its accent is one).
bool isCompletePhoneNumber(const QString &phone);
// Stores text cut to bound (UTF-16 code units) in field; true when the field changed.
bool assignBounded(QString &field, const QString &text, int bound);
