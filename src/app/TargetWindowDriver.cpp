/*
 * Finds an application's window, brings it to the front and sends it single keys, in coroutines
 * that poll with timed sleeps instead of blocking the thread. waitForReady() yields the window id
 * that the later steps take. Those compare it with the active window again, since the user can
 * switch windows while a coroutine is suspended.
 */
#include "app/TargetWindowDriver.h"

#include "app/ModifierWait.h"
#include "platform/AppCatalog.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"
#include "platform/WindowActivator.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"

#include <QElapsedTimer>
#include <QPointer>

#include <QCoroTimer>

TargetWindowDriver::TargetWindowDriver(std::shared_ptr<AppCatalog> apps, std::shared_ptr<WindowActivator> windows,
                                       std::shared_ptr<KeySynthesizer> keys, std::shared_ptr<FocusedTextField> focus,
                                       QObject *parent)
    : QObject(parent)
    , m_apps(std::move(apps))
    , m_windows(std::move(windows))
    , m_keys(std::move(keys))
    , m_focus(std::move(focus))
{
}

TargetWindowDriver::~TargetWindowDriver() = default;

std::optional<quint64> TargetWindowDriver::windowOf(const QString &appId)
{
    // The first entry with this id wins, so the order of runningApps() decides between several
    // windows.
    for (const RunningApp &running : m_apps->runningApps())
        if (running.id == appId)
            return running.window;
    return std::nullopt;
}

QCoro::Task<std::optional<quint64>> TargetWindowDriver::waitForReady(QString appId)
{
    QPointer<TargetWindowDriver> self(this);
    QElapsedTimer waited;
    waited.start();
    std::optional<quint64> asked; // the window already asked to come to the front
    for (;;) {
        // Whichever window of the application is active ends the wait, not just the one asked for:
        // if 7 was activated but 9 came to the front, 9 is returned.
        if (const std::optional<ActiveWindow> active = m_windows->activeWindow(); active && active->appId == appId)
            co_return active->window;
        if (waited.elapsed() > m_timing.readinessTimeout.count())
            co_return std::nullopt;
        const std::optional<quint64> window = windowOf(appId);
        // A window is not asked again on every poll. One that takes its place, such as a main
        // window after a splash screen, gets a request of its own.
        if (window && window != asked) {
            m_windows->activate(*window);
            asked = window;
        }
        co_await QCoro::sleepFor(m_timing.readinessPoll);
        // The driver may have been destroyed during the sleep, and the next round reads its
        // members.
        if (!self)
            co_return std::nullopt;
    }
}

bool TargetWindowDriver::isActive(quint64 window)
{
    const std::optional<ActiveWindow> active = m_windows->activeWindow();
    return active && active->window == window;
}

QCoro::Task<bool> TargetWindowDriver::checkFocusedTextField(quint64 window)
{
    // The lookup below takes no window, so its answer says something about this one only while it
    // is active.
    if (!isActive(window))
        co_return false;
    // The lookup runs on the accessibility thread; the element it returns
    // answers there too.
    const std::shared_ptr<FocusedTextField> focus = m_focus;
    // From here on only locals are used; the copied pointer keeps the lookup object alive even if
    // the driver goes meanwhile.
    FocusLookup lookup = co_await focus->focusedElement();
    if (!lookup.element)
        co_return false;
    const std::optional<ElementRole> role = co_await lookup.element->role();
    co_return role && (role->field == FieldRole::textArea || role->field == FieldRole::textField);
}

QCoro::Task<bool> TargetWindowDriver::waitForFocusedTextField(quint64 window)
{
    MainThread::expect(LogTags::askAI, "TargetWindowDriver::waitForFocusedTextField");
    QPointer<TargetWindowDriver> self(this);
    QElapsedTimer waited;
    waited.start();
    // A field that already has the focus costs no sleep. With the default timing and quick
    // answers, checks start at about 0, 300, 600, 900 and 1200 ms; at 1500 the deadline ends the
    // wait before another.
    if (co_await checkFocusedTextField(window))
        co_return true;
    for (;;) {
        co_await QCoro::sleepFor(m_timing.fieldPoll);
        if (!self || waited.elapsed() >= m_timing.fieldDeadline.count())
            co_return false;
        if (co_await checkFocusedTextField(window))
            co_return true;
        if (!self)
            co_return false;
    }
}

QCoro::Task<bool> TargetWindowDriver::press(quint64 window, Key key)
{
    MainThread::expect(LogTags::askAI, "TargetWindowDriver::press");
    QPointer<TargetWindowDriver> self(this);
    // A modifier still held would turn the key into another shortcut. The window is checked after
    // this wait, as the user may switch during it.
    if (!co_await waitForModifiersUp(m_keys, m_timing.modifierWait, m_timing.modifierPoll)) {
        if (self)
            debugWarning(LogTags::askAI, QStringLiteral("修饰键一直未松开，不发送按键"));
        co_return false;
    }
    if (!self)
        co_return false;
    // Keys go to whatever window is active: never to one the user moved to.
    if (!isActive(window)) {
        debugWarning(LogTags::askAI, QStringLiteral("目标窗口已不在前台，不发送按键"));
        co_return false;
    }
    // Nothing suspends between the window check and the send; a co_await here would make that
    // check stale.
    const bool sent = key == Key::newConversation ? m_keys->sendNew()
        : key == Key::paste                       ? m_keys->sendPaste()
                                                  : m_keys->sendReturn();
    if (!sent)
        debugWarning(LogTags::askAI, QStringLiteral("无法发送按键"));
    co_return sent;
}
