/*
 * Polls the permission states while the page is shown and turns them into hints, a card to expand
 * and the decision to go on. Timer ticks and finished requests lead to refresh(), whose answer
 * passes through setStates(), where changes are announced. Requests that wait for an answer are
 * guarded by flags, so repeated clicks do not start a second one.
 */
#include "onboarding/PermissionsViewModel.h"

#include "shared/Detach.h"
#include "shared/MainThread.h"
#include "shared/TimerSource.h"

PermissionsViewModel::PermissionsViewModel(Permissions &permissions, TimerSource &timers, QObject *parent)
    : QObject(parent), m_permissions(permissions), m_timers(timers)
{
}

// Defined here because the header only forward-declares Timer, and destroying the unique_ptr needs
// the complete type.
PermissionsViewModel::~PermissionsViewModel() = default;

QString PermissionsViewModel::expandedPermission() const
{
    // One card at a time, in the order microphone, accessibility, screen. A missing microphone has
    // no card and also holds back the others, so the result is empty even when accessibility is
    // missing too.
    if (!micGranted())
        return {};
    if (!axGranted())
        return QStringLiteral("ax");
    if (!scrGranted())
        return QStringLiteral("screen");
    return {};
}

QString PermissionsViewModel::micHint() const
{
    if (!m_answered || micGranted())
        return {};
    QString hint = QStringLiteral("未找到可用的麦克风：请确认声音服务（PulseAudio 或 PipeWire）正在运行，并已连接麦克风。");
    if (m_micToolMissing)
        hint += QStringLiteral("可在系统的“声音”设置中选择输入设备。");
    return hint;
}

QString PermissionsViewModel::axHint() const
{
    if (!m_answered || axGranted())
        return {};
    // The cases run from the widest obstacle to the narrowest: a Wayland session, then missing key
    // events, then a refused bus. The click is suggested only when none of these applies.
    if (m_states.waylandSession)
        return QStringLiteral("当前是 Wayland 会话，塔维不支持：全局快捷键、文字输入到其他应用和屏幕上下文只在 X11 会话中可用。"
                              "请注销，在登录界面选择 Xorg 会话后重新登录。");
    if (!m_states.keyEvents)
        return QStringLiteral("全局快捷键需要 X11 会话（XInput 2.1）：请注销，在登录界面选择 Xorg 会话后重新登录。");
    // Once the bus refused, a click no longer helps and no desktop setting
    // does either (the bus itself is missing): say what does.
    if (m_busRefused)
        return QStringLiteral("无法自动开启辅助功能：请确认已安装辅助功能服务（at-spi2-core），然后注销并重新登录。");
    return QStringLiteral("点击即可开启；已打开的应用需重新启动后才能接收文字。");
}

void PermissionsViewModel::start()
{
    MainThread::expect(LogTags::permissions, "PermissionsViewModel::start");
    m_pollTimer = m_timers.schedule(pollInterval, true, [this] { detach(refresh()); });
    // Reads at once rather than leaving the first answer to the timer.
    detach(refresh());
}

void PermissionsViewModel::stop()
{
    MainThread::expect(LogTags::permissions, "PermissionsViewModel::stop");
    // Ends the polling only; a check already under way still delivers its states.
    m_pollTimer.reset();
}

QCoro::Task<void> PermissionsViewModel::refresh()
{
    // A slow sound server must not pile up checks.
    if (m_checking)
        co_return;
    m_checking = true;
    QPointer<PermissionsViewModel> self(this);
    const PermissionStates states = co_await m_permissions.check();
    if (!self)
        co_return;
    m_checking = false;
    setStates(states);
}

void PermissionsViewModel::setStates(const PermissionStates &states)
{
    // The first answer is announced even if it equals the initial states, because answered()
    // changes with it and the hints stay empty until then.
    if (m_answered && states == m_states)
        return;
    m_answered = true;
    m_states = states;
    emit statesChanged();
    emit hintsChanged();
}

void PermissionsViewModel::requestMic()
{
    MainThread::expect(LogTags::permissions, "PermissionsViewModel::requestMic");
    if (micGranted())
        return;
    // The settings are tried on every request, but the flag is set and announced once. It adds the
    // sentence to micHint() that tells the user where to choose a device.
    if (!m_permissions.openSystemSettings(Permissions::Pane::microphone) && !m_micToolMissing) {
        m_micToolMissing = true;
        emit hintsChanged();
    }
}

void PermissionsViewModel::requestAX()
{
    // Without key events nothing in the session can help: the hint says what to do.
    // One request at a time: the session answers the first.
    if (axGranted() || !m_states.keyEvents || m_enablingBus)
        return;
    detach(enableBus());
}

QCoro::Task<void> PermissionsViewModel::enableBus()
{
    QPointer<PermissionsViewModel> self(this);
    // A new request: the last refusal no longer stands.
    m_enablingBus = true;
    m_busRefused = false;
    emit busRequestChanged();
    emit hintsChanged();
    const bool enabled = co_await m_permissions.enableAccessibilityBus();
    if (!self)
        co_return;
    // Cleared before the signals, so that a refused request can be repeated as soon as the page
    // hears of it.
    m_enablingBus = false;
    if (!enabled) {
        m_busRefused = true;
        emit hintsChanged();
    }
    emit busRequestChanged();
    // Shows the outcome without waiting for the next tick. If a check is already running, this
    // returns at once and a later poll brings the change.
    co_await refresh();
}

void PermissionsViewModel::requestScreen()
{
    if (scrGranted() || m_consentRequested)
        return;
    m_consentRequested = true;
    emit consentRequestedChanged();
}

void PermissionsViewModel::answerScreenConsent(bool granted)
{
    if (!m_consentRequested)
        return;
    m_consentRequested = false;
    emit consentRequestedChanged();
    m_permissions.recordScreenCaptureConsent(granted);
    // The answer goes into a copy, since setStates() compares with m_states and would see no
    // difference if that were edited directly.
    PermissionStates states = m_states;
    states.screenCapture = granted;
    setStates(states);
}

void PermissionsViewModel::continueIfAllowed()
{
    // The permissions are tested before the session, so finishing is the fallback for an unserved
    // session. If neither condition holds, the click does nothing.
    if (canContinue())
        emit advanceRequested();
    else if (sessionUnserved())
        emit finishRequested();
}
