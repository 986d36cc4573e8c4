/*
 * Keeps each key's event times oldest first; isBlocked only asks and record only adds, and both
 * trim expired times before counting.
 */
#include "RateLimiter.h"

namespace {

// Past this many keys, every key whose window has passed is dropped.
constexpr qsizetype sweepAbove = 10000;

} // namespace

RateLimiter::RateLimiter(int limit, qint64 windowSeconds, Clock clock)
    : m_limit(limit), m_windowSeconds(windowSeconds), m_clock(std::move(clock))
{
}

void RateLimiter::forgetOld(std::deque<QDateTime> &times, const QDateTime &now) const
{
    // An event exactly m_windowSeconds old no longer counts.
    while (!times.empty() && times.front().secsTo(now) >= m_windowSeconds)
        times.pop_front();
}

bool RateLimiter::isBlocked(const QString &key)
{
    const auto found = m_events.find(key);
    if (found == m_events.end())
        return false;
    forgetOld(*found, m_clock());
    return qsizetype(found->size()) >= m_limit;
}

void RateLimiter::record(const QString &key)
{
    const QDateTime now = m_clock();
    // Sweeping comes before the lookup below, since an erase could invalidate the reference into
    // the hash.
    if (m_events.size() > sweepAbove) {
        for (auto it = m_events.begin(); it != m_events.end();) {
            forgetOld(*it, now);
            it = it->empty() ? m_events.erase(it) : std::next(it);
        }
    }
    std::deque<QDateTime> &times = m_events[key];
    forgetOld(times, now);
    times.push_back(now);
    // The newest m_limit times suffice for isBlocked; recording while blocked pushes out the
    // oldest, which prolongs the block.
    while (qsizetype(times.size()) > m_limit)
        times.pop_front();
}
