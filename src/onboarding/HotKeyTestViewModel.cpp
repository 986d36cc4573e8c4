/*
 * Lights the page's drawn hot key as the user tries it. start() copies the stored hot key into
 * members, and handle() compares each event with that copy, so a later change in the settings
 * shows only after the next start(). Modifiers and combinations go out on flag changes, while a
 * key alone goes out by timer; setPressed() is the single place that changes the state.
 */
#include "onboarding/HotKeyTestViewModel.h"

#include "onboarding/HotKeyDisplay.h"
#include "shared/MainThread.h"
#include "shared/TimerSource.h"
#include "shared/SettingsKeys.h"

HotKeyTestViewModel::HotKeyTestViewModel(Settings &settings, std::shared_ptr<KeyEventSource> keys,
                                         TimerSource &timers, QObject *parent)
    : QObject(parent), m_settings(settings), m_timers(timers), m_listening(std::move(keys))
{
}

HotKeyTestViewModel::~HotKeyTestViewModel() = default;

QString HotKeyTestViewModel::targetName() const
{
    return HotKeys::keyName(m_code);
}

void HotKeyTestViewModel::start()
{
    MainThread::expect(LogTags::onboarding, "HotKeyTestViewModel::start");
    const HotKeys::StoredHotKey key = HotKeys::storedHotKey(m_settings, SettingsKeys::hotKeyPrefix);
    const HotKeyDisplay display = HotKeyDisplay::current(m_settings);
    m_display = display;
    m_type = key.kind;
    m_code = key.code;
    m_modifiers = key.modifiers;
    emit hotKeyChanged();
    m_listening.start(this, [this](const KeyEvent &event) { handle(event); });
}

void HotKeyTestViewModel::stop()
{
    MainThread::expect(LogTags::onboarding, "HotKeyTestViewModel::stop");
    m_listening.stop();
    // Pending timers go first, so that none is left to act on a page that has stopped.
    m_resets.clear();
    setPressed(false);
}

void HotKeyTestViewModel::handle(const KeyEvent &event)
{
    if (m_type == HotKeys::HotKeyKind::modifier) {
        // The key code tells left from right, so the same modifier on the other side is ignored.
        if (event.kind != KeyEvent::Kind::flagsChanged || event.keyCode != m_code)
            return;
        const std::optional<quint64> flag = HotKeys::modifierFlag(event.keyCode);
        setPressed(flag && (event.modifierFlags & *flag) == *flag);
        return;
    }
    constexpr quint64 comboFlags = ModifierFlag::shift | ModifierFlag::ctrl | ModifierFlag::alt | ModifierFlag::super;
    // A combination stays lit while its modifiers are held: it goes out when one is let go.
    if (event.kind == KeyEvent::Kind::flagsChanged) {
        // The comparison is exact, so an extra modifier puts the light out too: with Ctrl+Insert
        // lit, adding Shift ends it just as releasing Ctrl does. A key alone has a mask of 0 and
        // skips this, leaving its end to the timers.
        if (m_modifiers != 0 && (event.modifierFlags & comboFlags) != m_modifiers) {
            m_resets.clear();
            setPressed(false);
        }
        return;
    }
    if (event.keyCode != m_code || (event.modifierFlags & comboFlags) != m_modifiers)
        return;
    setPressed(true);
    if (m_modifiers != 0)
        return;
    // A key alone tells nothing of its release: every press (repeats too)
    // keeps it lit for its own span.
    m_resets.push_back(m_timers.schedule(comboLit, false, [this] {
        // All spans are equal, so the oldest timer, at the front, is the one that ends first. With
        // presses at 0 and 200 ms, the first ends at 300 ms and leaves one entry, so the key stays
        // lit until 500 ms.
        m_resets.erase(m_resets.begin());
        if (m_resets.empty())
            setPressed(false);
    }));
}

void HotKeyTestViewModel::setPressed(bool pressed)
{
    // Key repeats call this again with the same value, and QML should hear only of real changes.
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    emit isPressedChanged();
}
