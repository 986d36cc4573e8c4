/*
 * Captures a candidate for the dictation hot key and saves it on request. Key events reach
 * handle(), which replaces the whole capture and emits captureChanged(), whereupon QML reads the
 * warning and canSave() again. Both judge the same four capture fields, with an empty m_keys
 * meaning that nothing has been captured yet.
 */
#include "onboarding/HotKeySetupViewModel.h"

#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "shared/NotificationCenter.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <utility>

HotKeySetupViewModel::HotKeySetupViewModel(Settings &settings, std::shared_ptr<KeyEventSource> keys,
                                           QObject *parent)
    : QObject(parent), m_settings(settings), m_listening(std::move(keys))
{
}

HotKeySetupViewModel::~HotKeySetupViewModel() = default;

QString HotKeySetupViewModel::warning() const
{
    if (m_keys.isEmpty())
        return {};
    // A refusal comes before the system-shortcut warning, since it also blocks saving; the warning
    // below leaves canSave() true.
    const QString refusal = HotKeys::refusal(m_settings, SettingsKeys::hotKeyPrefix, m_type, m_code, m_modifiers);
    if (!refusal.isEmpty())
        return refusal;
    const QString name = HotKeys::displayName(m_type, m_code, m_modifiers);
    if (m_type == HotKeys::HotKeyKind::combo && HotKeys::dangerousCombos().contains(name))
        return name + QStringLiteral(" 是常用的系统快捷键，设为录音键后它将无法正常使用。");
    return {};
}

bool HotKeySetupViewModel::canSave() const
{
    return !m_keys.isEmpty()
           && HotKeys::refusal(m_settings, SettingsKeys::hotKeyPrefix, m_type, m_code, m_modifiers).isEmpty();
}

void HotKeySetupViewModel::start()
{
    MainThread::expect(LogTags::onboarding, "HotKeySetupViewModel::start");
    m_keys.clear();
    m_type = HotKeys::HotKeyKind::modifier;
    m_code = 0;
    m_modifiers = 0;
    emit captureChanged();
    // Does nothing if the page already listens, so a repeated start() only clears the capture.
    m_listening.start(this, [this](const KeyEvent &event) { handle(event); });
}

void HotKeySetupViewModel::stop()
{
    MainThread::expect(LogTags::onboarding, "HotKeySetupViewModel::stop");
    m_listening.stop();
}

void HotKeySetupViewModel::handle(const KeyEvent &event)
{
    // Pressing Ctrl and then Insert first captures Ctrl alone, then this branch replaces it with
    // the combination. A key without modifiers also becomes a combo, with a mask of 0. Flags
    // outside these four are dropped, so they are neither shown nor stored.
    if (event.kind == KeyEvent::Kind::keyDown) {
        // Modifiers in the order of the key's name, whatever the order of pressing.
        const quint64 mask = event.modifierFlags & (ModifierFlag::super | ModifierFlag::alt
                                                    | ModifierFlag::shift | ModifierFlag::ctrl);
        QStringList keys = HotKeys::comboModifierNames(mask);
        keys.append(HotKeys::keyName(event.keyCode));
        m_keys = keys;
        m_code = event.keyCode;
        m_modifiers = mask;
        m_type = HotKeys::HotKeyKind::combo;
        emit captureChanged();
        return;
    }
    // A modifier key alone counts on its press; Caps Lock is shown and refused.
    const std::optional<ModifierKey> key = modifierKey(event.keyCode);
    // On release the key's flag is normally gone, so the event is ignored and the last capture
    // stays on the page, ready to be saved.
    if (!key || (event.modifierFlags & key->flag) != key->flag)
        return;
    m_keys = {HotKeys::modifierKeyName(event.keyCode)};
    m_code = event.keyCode;
    // The key code alone identifies a lone modifier, so its own flag is not kept as a modifier of
    // itself.
    m_modifiers = 0;
    m_type = HotKeys::HotKeyKind::modifier;
    emit captureChanged();
}

void HotKeySetupViewModel::save()
{
    MainThread::expect(LogTags::onboarding, "HotKeySetupViewModel::save");
    // QML can invoke this at any time, so the rule is checked here as well as through the canSave
    // property.
    if (!canSave())
        return;
    HotKeys::storeHotKey(m_settings, SettingsKeys::hotKeyPrefix, {m_type, m_code, m_modifiers});
    debugLog(LogTags::onboarding, QStringLiteral("快捷键已保存: ") + HotKeys::displayName(m_type, m_code, m_modifiers));
    // Posted after the store, so that whoever reloads on it finds the new key in the settings.
    NotificationCenter::shared().post(Notifications::hotKeyConfigChanged);
    emit confirmed();
}
