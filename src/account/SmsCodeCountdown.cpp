/*
 * Counts the seconds until a code may be requested again, announcing each step, and holds the
 * input rules of the code forms.
 */
#include "account/SmsCodeCountdown.h"

#include "shared/MainThread.h"
#include "shared/TimerSource.h"

#include <QTextBoundaryFinder>

SmsCodeCountdown::SmsCodeCountdown(TimerSource &timers, QObject *parent) : QObject(parent), m_timers(timers) {}

SmsCodeCountdown::~SmsCodeCountdown() = default;

void SmsCodeCountdown::start()
{
    MainThread::expect(LogTags::login, "SmsCodeCountdown::start");
    m_remaining = seconds;
    // Assigning replaces the timer of an earlier start, so two never count at once.
    m_timer = m_timers.schedule(std::chrono::seconds(1), true, [this] { tick(); });
    emit changed();
}

void SmsCodeCountdown::tick()
{
    // Tick 60 brings the count to 0; tick 61 ends up here.
    if (m_remaining < 1) {
        m_timer.reset();
        return;
    }
    --m_remaining;
    emit changed();
}

QString SmsCodeCountdown::label(const QString &idleText) const
{
    return m_remaining < 1 ? idleText : QString::number(m_remaining) + QLatin1Char('s');
}

bool isCompletePhoneNumber(const QString &phone)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, phone);
    int characters = 0;
    while (finder.toNextBoundary() >= 0)
        ++characters;
    return characters == 11;
}

bool assignBounded(QString &field, const QString &text, int bound)
{
    // Compared after cutting: a 65th character added to a full field of 64 changes nothing and
    // returns false.
    const QString bounded = text.left(bound);
    if (bounded == field)
        return false;
    field = bounded;
    return true;
}
