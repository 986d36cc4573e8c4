/*
 * Turns the desktop's key events into calls of the toggle. start() connects handleKeyEvent() to
 * the shared source, or polls until the source runs; each event then takes the combination path or
 * the modifier path, by the kind of key last loaded. Both paths end in fireToggle(), which queues
 * the callback, and both respect one cooldown counted from the last toggle. loadFromDefaults()
 * replaces the key at once for the event handlers but leaves an existing grab alone, so a new key
 * is grabbed only after stop() and start().
 */
#include "app/HotKeyManager.h"

#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "shared/Settings.h"

#include <QElapsedTimer>
#include <QPointer>

#include <utility>

namespace {

qint64 monotonicMs()
{
    // The timer starts at the first call, so the values mean nothing by themselves; only
    // differences between two of them are used.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

QString hex(quint64 flags)
{
    // Only the digits are upper-cased, because the prefix is added afterwards: 0xa0000 reads
    // "0xA0000".
    return QStringLiteral("0x") + QString::number(flags, 16).toUpper();
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

HotKeyManager::HotKeyManager(Settings &settings, std::shared_ptr<KeyEventSource> source, Required<void()> onToggle,
                             Clock clock, std::unique_ptr<KeyGrab> grab, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_source(std::move(source))
    , m_grab(std::move(grab))
    , m_onToggle(std::move(onToggle))
    , m_clock(clock ? std::move(clock) : Clock(monotonicMs))
{
    // Only sets the timer up; start() sets it running when the source can't start yet.
    m_permissionCheckTimer.setInterval(permissionPollMs);
    connect(&m_permissionCheckTimer, &QTimer::timeout, this, [this] {
        // A failed attempt leaves the timer running, so the next tick tries again. The source may
        // also have been started by another of its users in the meantime.
        if (!m_source->isRunning() && !m_source->start())
            return;
        m_permissionCheckTimer.stop();
        setupMonitors();
        debugLog(LogTags::hotKey, QStringLiteral("全局按键事件已可用"));
    });
}

HotKeyManager::~HotKeyManager()
{
    // The grab must not outlive the manager, or the key would stay away from the other
    // applications.
    stop();
}

QString HotKeyManager::logPrefix() const
{
    return QStringLiteral("[HotKey:") + m_defaultsPrefix + QStringLiteral("] ");
}

void HotKeyManager::loadFromDefaults(const QString &prefix)
{
    MainThread::expect(LogTags::hotKey, "HotKeyManager::loadFromDefaults");
    if (!prefix.isEmpty())
        m_defaultsPrefix = prefix;
    // All three values come from one read, so kind, code and modifiers belong to the same stored
    // key.
    const HotKeys::StoredHotKey stored = HotKeys::storedHotKey(m_settings, m_defaultsPrefix);
    m_keyType = stored.kind;
    m_keyCode = stored.code;
    m_keyModifiers = stored.modifiers;
    debugLog(logPrefix() + QStringLiteral("配置已加载: type=%1 code=%2 modifiers=%3 → %4")
                               .arg(HotKeys::storedType(m_keyType))
                               .arg(m_keyCode)
                               .arg(m_keyModifiers)
                               .arg(HotKeys::displayName(m_keyType, m_keyCode, m_keyModifiers)));
}

void HotKeyManager::start()
{
    MainThread::expect(LogTags::hotKey, "HotKeyManager::start");
    // A second connection would deliver each key event twice, so a manager that listens or waits
    // is left as it is.
    if (m_listening || m_permissionCheckTimer.isActive())
        return;
    // Neither listening nor waiting is set here, so start() works normally once a key has been
    // loaded.
    if (m_keyType == HotKeys::HotKeyKind::none) {
        debugLog(logPrefix() + QStringLiteral("未设置快捷键，不监听"));
        return;
    }
    if (m_source->isRunning() || m_source->start()) {
        setupMonitors();
        return;
    }
    m_permissionCheckTimer.start();
    debugLog(LogTags::hotKey, QStringLiteral("等待全局按键事件（X11 会话的 XInput 2）..."));
}

void HotKeyManager::stop()
{
    MainThread::expect(LogTags::hotKey, "HotKeyManager::stop");
    // Drops just this connection; the source itself is not stopped, since it is shared and may
    // have other listeners.
    if (m_connection)
        disconnect(m_connection);
    m_connection = {};
    m_listening = false;
    m_grabRefused = false;
    // Without this, a manager stopped while it waits would begin to listen at a later tick.
    m_permissionCheckTimer.stop();
    if (m_grab)
        m_grab->release();
}

void HotKeyManager::setupMonitors()
{
    debugLog(LogTags::hotKey, QStringLiteral("全局按键事件: XInput 2 原始按键事件"));
    // The connection is kept so that stop() can undo exactly this one.
    m_connection = connect(m_source.get(), &KeyEventSource::keyEvent, this, &HotKeyManager::handleKeyEvent);
    m_listening = true;
    if (m_keyType == HotKeys::HotKeyKind::combo) {
        debugLog(LogTags::hotKey, QStringLiteral("combo模式: 已注册 global+local keyDown 监听"));
        // Stays false when there is no grab object at all. A refusal is no failure to listen: the
        // connection above still reports the key.
        m_grabRefused = m_grab && !m_grab->grab(m_keyCode, m_keyModifiers);
        if (m_grabRefused)
            debugWarning(LogTags::hotKey, QStringLiteral("⚠️ 无法独占快捷键，前台应用也会收到它"));
    } else
        debugLog(LogTags::hotKey, QStringLiteral("modifier模式: 已注册 global+local flagsChanged+keyDown 监听"));
    debugLog(LogTags::hotKey, QStringLiteral("全局监听已启动 (") + HotKeys::displayName(m_keyType, m_keyCode, m_keyModifiers)
             + QLatin1Char(')'));
}

void HotKeyManager::handleKeyEvent(const KeyEvent &event)
{
    // A combination fires on the key press itself; releases and modifier changes don't matter to
    // it.
    if (m_keyType == HotKeys::HotKeyKind::combo) {
        if (event.kind == KeyEvent::Kind::keyDown)
            handleComboKeyDown(event);
        return;
    }
    if (event.kind == KeyEvent::Kind::flagsChanged) {
        handleFlagsChanged(event);
    } else if (m_isModifierPressed) {
        // The modifier is being used in a shortcut, such as Super+C, so its release must not count
        // as a tap. The mark lasts until the next press of the target key.
        m_otherKeyPressed = true;
        debugLogDetail(LogTags::hotKey, QStringLiteral("⚠️ 修饰键按住期间检测到其他键，本次不触发"));
    }
}

void HotKeyManager::handleFlagsChanged(const KeyEvent &event)
{
    const bool isTarget = event.keyCode == m_keyCode;
    // Empty when the configured code is not a modifier key; flagActive is then false and nothing
    // can fire.
    const std::optional<quint64> flag = HotKeys::modifierFlag(m_keyCode);
    const bool flagActive = flag && (event.modifierFlags & *flag);
    debugLogDetail(LogTags::hotKey, QStringLiteral("flagsChanged: keyCode=%1 flags=%2 isTarget=%3 flagActive=%4 expecting=%5")
                 .arg(event.keyCode)
                 .arg(hex(event.modifierFlags), yesNo(isTarget), yesNo(flagActive))
                 .arg(m_keyCode));
    if (isTarget && flagActive) {
        // Further events of the target while it is held must not restart the time or clear the
        // mark left by another key.
        if (!m_isModifierPressed) {
            m_isModifierPressed = true;
            m_modifierPressTime = eventTime(event);
            m_otherKeyPressed = false;
            debugLog(LogTags::hotKey, QStringLiteral("✅ 目标键按下，开始计时"));
        }
        return;
    }
    // The release is recognised by the flag going away. While the flag is still set, the event is
    // about another modifier and the tap goes on.
    if (flagActive || !m_isModifierPressed)
        return;
    m_isModifierPressed = false;
    if (!m_modifierPressTime)
        return;
    const qint64 now = eventTime(event);
    // Works across the clock's wrap: pressed at 4294967290 and released at 94 gives 100 ms.
    const qint64 hold = elapsedMs(*m_modifierPressTime, now);
    std::optional<qint64> sinceToggle;
    // A hold of 499 ms fires, one of 500 ms does not. The cooldown is tested last, so sinceToggle
    // stays empty when an earlier condition fails, and the log below shows "-" for it.
    if (hold < tapLimitMs && !m_otherKeyPressed && !inCooldown(now, sinceToggle)) {
        debugLog(LogTags::hotKey, QStringLiteral("✅ 目标键松开，holdDuration=%1s → 触发!").arg(seconds(hold)));
        fireToggle(now);
    } else {
        debugLog(LogTags::hotKey, QStringLiteral("❌ 目标键松开但不触发: holdDuration=%1s otherKeyPressed=%2 cooldown=%3s")
                     .arg(seconds(hold), yesNo(m_otherKeyPressed),
                          sinceToggle ? seconds(*sinceToggle) : QStringLiteral("-")));
    }
}

void HotKeyManager::handleComboKeyDown(const KeyEvent &event)
{
    // Only the hot key's own key is logged: the log must never become a
    // record of what the user types.
    if (event.keyCode != m_keyCode)
        return;
    debugLogDetail(LogTags::hotKey, QStringLiteral("keyDown: keyCode=%1 flags=%2 expecting=code%3+mods%4")
                 .arg(event.keyCode)
                 .arg(hex(event.modifierFlags))
                 .arg(m_keyCode)
                 .arg(m_keyModifiers));
    // Both sides are cut to the same mask, so flags outside it don't matter. Within it the match
    // is exact: Ctrl+Shift with the key does not fire a hot key set to Ctrl and that key.
    const quint64 current = event.modifierFlags & ModifierFlag::comboMask;
    const quint64 required = m_keyModifiers & ModifierFlag::comboMask;
    if (current != required) {
        debugLogDetail(LogTags::hotKey, QStringLiteral("❌ keyCode匹配但修饰键不匹配: required=%1 current=%2").arg(required).arg(current));
        return;
    }
    const qint64 now = eventTime(event);
    std::optional<qint64> sinceToggle;
    if (!inCooldown(now, sinceToggle)) {
        debugLog(LogTags::hotKey, QStringLiteral("✅ combo匹配 → 触发!"));
        fireToggle(now);
    } else {
        // sinceToggle has a value here, because inCooldown() returns true only after setting it.
        debugLog(LogTags::hotKey, QStringLiteral("❌ 冷却中: %1s < 0.25s").arg(seconds(*sinceToggle)));
    }
}

qint64 HotKeyManager::eventTime(const KeyEvent &event) const
{
    // A time of 0 means the event carries none, and the manager's own clock steps in.
    return event.time != 0 ? event.time : m_clock();
}

bool HotKeyManager::inCooldown(qint64 now, std::optional<qint64> &sinceToggle) const
{
    if (!m_lastToggleTime)
        return false;
    sinceToggle = elapsedMs(*m_lastToggleTime, now);
    // The limit itself still counts as too soon: 250 ms after a toggle is refused, 251 ms is
    // accepted.
    return *sinceToggle <= cooldownMs;
}

void HotKeyManager::fireToggle(qint64 now)
{
    // Leaves before the time is stored, so a press during the pause starts no cooldown.
    if (isPaused) {
        debugLog(LogTags::hotKey, QStringLiteral("⏸ 暂停中（引导流程），跳过触发"));
        return;
    }
    // The cooldown runs from the key event, not from the moment the queued callback gets its turn.
    m_lastToggleTime = now;
    QElapsedTimer queued;
    queued.start();
    QPointer<HotKeyManager> self(this);
    // Queued, so that the key source's signal returns before the callback runs, however long that
    // takes. The manager may be gone by then, hence the guarded pointer.
    QMetaObject::invokeMethod(
        this,
        [self, queued] {
            debugLog(LogTags::hotKey, QStringLiteral("dispatch延迟: %1ms").arg(queued.nsecsElapsed() / 1e6, 0, 'f', 1));
            if (!self)
                return;
            QElapsedTimer callback;
            callback.start();
            self->m_onToggle();
            debugLog(LogTags::hotKey, QStringLiteral("回调耗时: %1ms").arg(callback.nsecsElapsed() / 1e6, 0, 'f', 1));
        },
        Qt::QueuedConnection);
}
