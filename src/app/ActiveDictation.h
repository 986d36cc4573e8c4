#pragma once

#include "speech/RecognitionSession.h"

#include <QUuid>

#include <memory>
#include <mutex>

// The dictation being recorded as the capture thread and the recorder's
// start see it: its identifier and its session, each read whole, old or
// new. Empty while nothing records.
class ActiveDictation
{
public:
    void set(const QUuid &id, std::shared_ptr<RecognitionSession> session)
    {
        std::lock_guard lock(m_mutex);
        m_id = id;
        m_session = std::move(session);
    }
    QUuid id() const
    {
        std::lock_guard lock(m_mutex);
        return m_id;
    }
    // None once closed.
    std::shared_ptr<RecognitionSession> session() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed ? nullptr : m_session;
    }
    // Drops the session only while it is still the one given.
    void dropSession(const std::shared_ptr<RecognitionSession> &expected)
    {
        std::lock_guard lock(m_mutex);
        if (m_session == expected)
            m_session.reset();
    }
    // The controller is going away: nothing more is handed on.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    bool isClosed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    mutable std::mutex m_mutex;
    QUuid m_id;
    std::shared_ptr<RecognitionSession> m_session;
    bool m_closed = false;
};
