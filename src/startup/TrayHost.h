#pragma once

#include <QObject>

#include <chrono>
#include <optional>

// Whether the desktop shows tray items, asked without blocking the start-up:
// the StatusNotifierWatcher on the session bus is asked for its host with a
// short limit (a watcher that does not answer counts as no host); without
// one, the X11 tray is looked for. Main thread.
class TrayHost : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds answerLimit {3000};

    using QObject::QObject;

    // Asks the desktop; answered() follows within about answerLimit.
    void ask();
    // The answer, once it came.
    std::optional<bool> isAvailable() const { return m_available; }
    // The desktop answered, and in time. Until then, a tray item must not be
    // built: building one makes Qt ask the same question and wait 25 s for
    // an answer.
    bool answeredInTime() const { return m_inTime; }

signals:
    void answered(bool available);

private:
    void answer(bool available, bool inTime);

    std::optional<bool> m_available;
    bool m_inTime = false;
};
