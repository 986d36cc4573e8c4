#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <deque>
#include <functional>

// Counts events per key (a phone number, a client address) over a sliding
// window: a key is blocked while `limit` of its events lie within the last
// `windowSeconds`. Keeps at most `limit` times per key and forgets keys whose
// window has passed. Main thread only.
class RateLimiter
{
public:
    using Clock = std::function<QDateTime()>;

    RateLimiter(int limit, qint64 windowSeconds, Clock clock = &QDateTime::currentDateTimeUtc);

    bool isBlocked(const QString &key);
    void record(const QString &key);

private:
    void forgetOld(std::deque<QDateTime> &times, const QDateTime &now) const;

    const int m_limit;
    const qint64 m_windowSeconds;
    Clock m_clock;
    QHash<QString, std::deque<QDateTime>> m_events;
};
