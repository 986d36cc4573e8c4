#include "app/HotKeyManager.h"

#include "shared/DebugLog.h"
#include "shared/Settings.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace {

qint64 monotonicMs()
{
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
    return QStringLiteral("0x") + QString::number(flags, 16).toUpper();
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

HotKeyManager::HotKeyManager(Settings &settings, std::shared_ptr<KeyEventSource> source, Clock clock,
                             QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_source(std::move(source))
    , m_clock(clock ? std::move(clock) : Clock(monotonicMs))
{
    m_permissionCheckTimer.setInterval(permissionPollMs);
    connect(&m_permissionCheckTimer, &QTimer::timeout, this, [this] {
        if (!m_source->isRunning() && !m_source->start())
            return;
        m_permissionCheckTimer.stop();
        setupMonitors();
        debugLog(QStringLiteral("[HotKey] 辅助功能权限已获取"));
    });
}

HotKeyManager::~HotKeyManager()
{
    stop();
}

QString HotKeyManager::logPrefix() const
{
    return QStringLiteral("[HotKey:") + m_defaultsPrefix + QStringLiteral("] ");
}

void HotKeyManager::loadFromDefaults(const QString &prefix)
{
    if (!prefix.isEmpty())
        m_defaultsPrefix = prefix;
    const StoredHotKey stored = storedHotKey(m_settings, m_defaultsPrefix);
    m_keyType = stored.type;
    m_keyCode = stored.code;
    m_keyModifiers = stored.modifiers;
    debugLog(logPrefix() + QStringLiteral("配置已加载: type=%1 code=%2 modifiers=%3 → %4")
                               .arg(m_keyType)
                               .arg(m_keyCode)
                               .arg(m_keyModifiers)
                               .arg(displayName(m_keyType, m_keyCode, m_keyModifiers)));
}

HotKeyManager::StoredHotKey HotKeyManager::storedHotKey(const Settings &settings, const QString &prefix)
{
    StoredHotKey key;
    const QString typeKey = prefix + QStringLiteral("Type");
    key.type = settings.contains(typeKey) ? settings.stringValue(typeKey) : QStringLiteral("modifier");
    key.code = quint16(std::clamp<qint64>(settings.value(prefix + QStringLiteral("Code")).toLongLong(), 0, 65535));
    // 0 is no modifier key (an absent code reads as 0), but in a combination it is the A key.
    if (key.code == 0 && key.type != QLatin1String("combo"))
        key.code = prefix == QLatin1String("askAIHotKey") ? 61 : 54;
    // A negative mask is no mask at all.
    const qint64 modifiers = settings.value(prefix + QStringLiteral("Modifiers")).toLongLong();
    key.modifiers = modifiers < 0 ? 0 : quint64(modifiers);
    return key;
}

void HotKeyManager::start()
{
    if (m_listening || m_permissionCheckTimer.isActive())
        return;
    if (m_source->isRunning() || m_source->start()) {
        setupMonitors();
        return;
    }
    m_permissionCheckTimer.start();
    debugLog(QStringLiteral("[HotKey] 等待辅助功能权限..."));
}

void HotKeyManager::stop()
{
    if (m_connection)
        disconnect(m_connection);
    m_connection = {};
    m_listening = false;
    m_permissionCheckTimer.stop();
}

void HotKeyManager::setupMonitors()
{
    debugLog(QStringLiteral("[HotKey] AXIsProcessTrusted=true"));
    m_connection = connect(m_source.get(), &KeyEventSource::keyEvent, this, &HotKeyManager::handleKeyEvent);
    m_listening = true;
    if (m_keyType == QLatin1String("combo"))
        debugLog(QStringLiteral("[HotKey] combo模式: 已注册 global+local keyDown 监听"));
    else
        debugLog(QStringLiteral("[HotKey] modifier模式: 已注册 global+local flagsChanged+keyDown 监听"));
    debugLog(QStringLiteral("[HotKey] 全局监听已启动 (") + displayName(m_keyType, m_keyCode, m_keyModifiers)
             + QLatin1Char(')'));
}

void HotKeyManager::handleKeyEvent(const KeyEvent &event)
{
    if (m_keyType == QLatin1String("combo")) {
        if (event.kind == KeyEvent::Kind::keyDown)
            handleComboKeyDown(event);
        return;
    }
    if (event.kind == KeyEvent::Kind::flagsChanged) {
        handleFlagsChanged(event);
    } else if (m_isModifierPressed) {
        m_otherKeyPressed = true;
        debugLog(QStringLiteral("[HotKey] ⚠️ 修饰键按住期间检测到其他键，本次不触发"));
    }
}

void HotKeyManager::handleFlagsChanged(const KeyEvent &event)
{
    const bool isTarget = event.keyCode == m_keyCode;
    const std::optional<quint64> flag = modifierFlag(m_keyCode);
    const bool flagActive = flag && (event.modifierFlags & *flag);
    debugLog(QStringLiteral("[HotKey] flagsChanged: keyCode=%1 flags=%2 isTarget=%3 flagActive=%4 expecting=%5")
                 .arg(event.keyCode)
                 .arg(hex(event.modifierFlags), yesNo(isTarget), yesNo(flagActive))
                 .arg(m_keyCode));
    if (isTarget && flagActive) {
        if (!m_isModifierPressed) {
            m_isModifierPressed = true;
            m_modifierPressTime = eventTime(event);
            m_otherKeyPressed = false;
            debugLog(QStringLiteral("[HotKey] ✅ 目标键按下，开始计时"));
        }
        return;
    }
    if (flagActive || !m_isModifierPressed)
        return;
    m_isModifierPressed = false;
    if (!m_modifierPressTime)
        return;
    const qint64 now = eventTime(event);
    const qint64 hold = elapsedMs(*m_modifierPressTime, now);
    std::optional<qint64> sinceToggle;
    if (hold < tapLimitMs && !m_otherKeyPressed && !inCooldown(now, sinceToggle)) {
        debugLog(QStringLiteral("[HotKey] ✅ 目标键松开，holdDuration=%1s → 触发!").arg(seconds(hold)));
        fireToggle(now);
    } else {
        debugLog(QStringLiteral("[HotKey] ❌ 目标键松开但不触发: holdDuration=%1s otherKeyPressed=%2 cooldown=%3s")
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
    debugLog(QStringLiteral("[HotKey] keyDown: keyCode=%1 flags=%2 expecting=code%3+mods%4")
                 .arg(event.keyCode)
                 .arg(hex(event.modifierFlags))
                 .arg(m_keyCode)
                 .arg(m_keyModifiers));
    const quint64 current = event.modifierFlags & ModifierFlag::comboMask;
    const quint64 required = m_keyModifiers & ModifierFlag::comboMask;
    if (current != required) {
        debugLog(QStringLiteral("[HotKey] ❌ keyCode匹配但修饰键不匹配: required=%1 current=%2").arg(required).arg(current));
        return;
    }
    const qint64 now = eventTime(event);
    std::optional<qint64> sinceToggle;
    if (!inCooldown(now, sinceToggle)) {
        debugLog(QStringLiteral("[HotKey] ✅ combo匹配 → 触发!"));
        fireToggle(now);
    } else {
        debugLog(QStringLiteral("[HotKey] ❌ 冷却中: %1s < 0.25s").arg(seconds(*sinceToggle)));
    }
}

qint64 HotKeyManager::eventTime(const KeyEvent &event) const
{
    return event.time != 0 ? event.time : m_clock();
}

bool HotKeyManager::inCooldown(qint64 now, std::optional<qint64> &sinceToggle) const
{
    if (!m_lastToggleTime)
        return false;
    sinceToggle = elapsedMs(*m_lastToggleTime, now);
    return *sinceToggle <= cooldownMs;
}

void HotKeyManager::fireToggle(qint64 now)
{
    if (isPaused) {
        debugLog(QStringLiteral("[HotKey] ⏸ 暂停中（引导流程），跳过触发"));
        return;
    }
    m_lastToggleTime = now;
    QElapsedTimer queued;
    queued.start();
    QPointer<HotKeyManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, queued] {
            debugLog(QStringLiteral("[HotKey] dispatch延迟: %1ms").arg(queued.nsecsElapsed() / 1e6, 0, 'f', 1));
            if (!self || !self->onToggle)
                return;
            QElapsedTimer callback;
            callback.start();
            self->onToggle();
            debugLog(QStringLiteral("[HotKey] 回调耗时: %1ms").arg(callback.nsecsElapsed() / 1e6, 0, 'f', 1));
        },
        Qt::QueuedConnection);
}

std::optional<quint64> HotKeyManager::modifierFlag(quint16 code)
{
    switch (code) {
    case 54:
    case 55: return ModifierFlag::command;
    case 56:
    case 60: return ModifierFlag::shift;
    case 58:
    case 61: return ModifierFlag::option;
    case 59:
    case 62: return ModifierFlag::control;
    case 63: return ModifierFlag::function;
    default: return std::nullopt;
    }
}

QString HotKeyManager::modifierKeyWord(quint16 code)
{
    switch (code) {
    case 54:
    case 55: return QStringLiteral("Super");
    case 56:
    case 60: return QStringLiteral("Shift");
    case 58:
    case 61: return QStringLiteral("Alt");
    case 59:
    case 62: return QStringLiteral("Ctrl");
    case 63: return QStringLiteral("Fn");
    default: return {};
    }
}

HotKeyManager::KeySide HotKeyManager::modifierKeySide(quint16 code)
{
    switch (code) {
    case 55:
    case 56:
    case 58:
    case 59: return KeySide::left;
    case 54:
    case 60:
    case 61:
    case 62: return KeySide::right;
    default: return KeySide::none;
    }
}

QString HotKeyManager::modifierKeyName(quint16 code)
{
    const QString word = modifierKeyWord(code);
    if (word.isEmpty())
        return QStringLiteral("Key ") + QString::number(code);
    switch (modifierKeySide(code)) {
    case KeySide::left: return QStringLiteral("左 ") + word;
    case KeySide::right: return QStringLiteral("右 ") + word;
    case KeySide::none: break;
    }
    return word;
}

QString HotKeyManager::keyName(quint16 code)
{
    static const QHash<quint16, QString> names {
        {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"},
        {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"}, {18, "1"}, {19, "2"},
        {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="}, {25, "9"}, {26, "7"}, {27, "-"}, {28, "8"},
        {29, "0"}, {30, "]"}, {31, "O"}, {32, "U"}, {33, "["}, {34, "I"}, {35, "P"}, {36, "Enter"}, {37, "L"},
        {38, "J"}, {39, "'"}, {40, "K"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {45, "N"}, {46, "M"},
        {47, "."}, {48, "Tab"}, {49, "Space"}, {51, "Backspace"}, {53, "Esc"}, {96, "F5"}, {97, "F6"}, {98, "F7"},
        {99, "F3"}, {100, "F8"}, {101, "F9"}, {103, "F11"}, {105, "F13"}, {107, "F14"}, {109, "F10"},
        {111, "F12"}, {113, "F15"}, {118, "F4"}, {120, "F2"}, {122, "F1"}, {123, "←"}, {124, "→"},
        {125, "↓"}, {126, "↑"},
    };
    return names.value(code, QStringLiteral("Key") + QString::number(code));
}

QString HotKeyManager::displayName(const QString &type, quint16 code, quint64 modifiers)
{
    if (type != QLatin1String("combo"))
        return modifierKeyName(code);
    QStringList keys = comboModifierNames(modifiers);
    keys.append(keyName(code));
    return keys.join(u'+');
}

QStringList HotKeyManager::comboModifierNames(quint64 modifiers)
{
    static const std::array<std::pair<quint64, QString>, 5> order {{
        {ModifierFlag::function, QStringLiteral("Fn")},
        {ModifierFlag::control, QStringLiteral("Ctrl")},
        {ModifierFlag::option, QStringLiteral("Alt")},
        {ModifierFlag::shift, QStringLiteral("Shift")},
        {ModifierFlag::command, QStringLiteral("Super")},
    }};
    QStringList names;
    for (const auto &[flag, name] : order)
        if (modifiers & flag)
            names.append(name);
    return names;
}

const QSet<QString> &HotKeyManager::dangerousCombos()
{
    // The shortcuts every application and this desktop answer to.
    static const QSet<QString> combos {
        QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+V"), QStringLiteral("Ctrl+X"), QStringLiteral("Ctrl+Z"),
        QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+S"), QStringLiteral("Ctrl+Q"), QStringLiteral("Ctrl+W"),
        QStringLiteral("Ctrl+T"), QStringLiteral("Ctrl+N"), QStringLiteral("Super+Space"), QStringLiteral("Alt+Tab"),
    };
    return combos;
}
