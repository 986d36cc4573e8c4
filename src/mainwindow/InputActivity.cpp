/*
 * Turns a window's event stream into one flag, using an event filter, an elapsed clock and a
 * single-shot timer. Input restarts the clock and raises the flag; the timer, when it fires, reads
 * the clock and either sleeps for the remainder or lowers the flag.
 */
#include "mainwindow/InputActivity.h"

#include "shared/MainThread.h"

#include <QEvent>

#include <algorithm>

namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::Enter:
    case QEvent::WindowActivate:
        return true;
    default:
        return false;
    }
}

} // namespace

InputActivity::InputActivity(QObject *parent) : QObject(parent)
{
    m_idleCheck.setSingleShot(true);
    connect(&m_idleCheck, &QTimer::timeout, this, &InputActivity::checkIdle);
    m_sinceInput.start();
    m_idleCheck.start(m_idleAfter);
}

void InputActivity::setWindow(QWindow *window)
{
    MainThread::expect(LogTags::mainWindow, "InputActivity::setWindow");
    if (window == m_window)
        return;
    // A window destroyed meanwhile reads as null through the QPointer and is not touched.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    noteInput();
    emit windowChanged();
}

void InputActivity::setIdleAfter(int ms)
{
    MainThread::expect(LogTags::mainWindow, "InputActivity::setIdleAfter");
    ms = std::max(0, ms);
    if (ms == m_idleAfter)
        return;
    m_idleAfter = ms;
    emit idleAfterChanged();
    // Applies the new limit at once: 20 s after the last input, a limit of 10000 gives left =
    // -10000 and the flag drops now.
    checkIdle();
}

bool InputActivity::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && isInput(event->type()))
        noteInput();
    // False lets the event go on to the window.
    return false;
}

void InputActivity::noteInput()
{
    m_sinceInput.restart();
    setRecent(true);
    // A pointer moving sends many events: the timer is armed once and, when
    // it fires, looks at the time of the last one.
    if (!m_idleCheck.isActive())
        m_idleCheck.start(m_idleAfter);
}

void InputActivity::checkIdle()
{
    // Armed at 0 s for 30000 ms with the last input at 20 s, it fires at 30 s, finds 20000 left
    // and sleeps until 50 s.
    const qint64 left = m_idleAfter - m_sinceInput.elapsed();
    if (left > 0) {
        m_idleCheck.start(int(left));
        return;
    }
    m_idleCheck.stop();
    setRecent(false);
}

void InputActivity::setRecent(bool recent)
{
    if (recent == m_recent)
        return;
    m_recent = recent;
    emit recentChanged();
}
