#pragma once

#include "platform/KeyEventSource.h"
#include "platform/KeyGrab.h"
#include "shared/Required.h"
#include "shared/SettingsKeys.h"
#include "ui/HotKeys.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class Settings;

// Watches the keyboard of the whole desktop and calls its toggle when the
// configured hot key is pressed: a modifier key tapped alone for less than
// 0.5 s ("modifier"), or a key with or without modifiers ("combo"); at most
// once per 0.25 s. While it listens for a combination, the key with its
// modifiers is grabbed, so that the focused application does not also get
// it (Insert typing into a terminal, Menu opening a context menu); modifier
// keys tapped alone are only observed. Main thread only. HotKeys names them
// for display.
class HotKeyManager : public QObject
{
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock, for events that carry no time of their own.
    using Clock = std::function<qint64()>;

    // onToggle runs one turn of the event loop after the hot key. Without a
    // grab, a combination also reaches the focused application.
    HotKeyManager(Settings &settings, std::shared_ptr<KeyEventSource> source, Required<void()> onToggle,
                  Clock clock = {}, std::unique_ptr<KeyGrab> grab = {}, QObject *parent = nullptr);
    ~HotKeyManager() override;

    bool isPaused = false;

    HotKeys::HotKeyKind keyType() const { return m_keyType; }
    quint16 keyCode() const { return m_keyCode; }
    quint64 keyModifiers() const { return m_keyModifiers; }
    QString defaultsPrefix() const { return m_defaultsPrefix; }
    bool isListening() const { return m_listening; }
    // Whether the key it listens for should be kept from the other
    // applications but the desktop refused the grab (another program, often
    // the window manager, holds it): each press reaches that program too.
    bool isGrabRefused() const { return m_grabRefused; }

    // Reads prefix + "Type", "Code" and "Modifiers" from the settings; an
    // empty prefix keeps the current one. Does not restart the listening.
    void loadFromDefaults(const QString &prefix = {});
    // Listens to the keyboard (and grabs a combination's key), or, while the
    // session offers no global key events, tries again every 2 s. Again while
    // it listens or waits: changes nothing.
    void start();
    // Stops listening and lets the grabbed key through again.
    void stop();

    static constexpr qint64 tapLimitMs = 500;
    static constexpr qint64 cooldownMs = 250;
    static constexpr int permissionPollMs = 2000;

    // Milliseconds from one key time to a later one, right across a wrap of
    // the X server's 32-bit clock.
    static qint64 elapsedMs(qint64 from, qint64 to) { return qint64(quint32(quint64(to) - quint64(from))); }

private:
    void setupMonitors();
    void handleKeyEvent(const KeyEvent &event);
    void handleFlagsChanged(const KeyEvent &event);
    void handleComboKeyDown(const KeyEvent &event);
    // Times of key events come from the source where it has them.
    qint64 eventTime(const KeyEvent &event) const;
    // Whether a tap at now is too soon after the last toggle; the time since
    // it goes to sinceToggle (none before the first toggle).
    bool inCooldown(qint64 now, std::optional<qint64> &sinceToggle) const;
    void fireToggle(qint64 now);
    QString logPrefix() const;

    Settings &m_settings;
    std::shared_ptr<KeyEventSource> m_source;
    std::unique_ptr<KeyGrab> m_grab;
    Required<void()> m_onToggle;
    Clock m_clock;
    QMetaObject::Connection m_connection;
    QTimer m_permissionCheckTimer;
    bool m_listening = false;
    bool m_grabRefused = false;

    HotKeys::HotKeyKind m_keyType = HotKeys::HotKeyKind::modifier;
    quint16 m_keyCode = keyCodeOf(Key::rightSuper);
    quint64 m_keyModifiers = 0;
    QString m_defaultsPrefix = SettingsKeys::hotKeyPrefix;

    bool m_isModifierPressed = false;
    std::optional<qint64> m_modifierPressTime;
    bool m_otherKeyPressed = false;
    std::optional<qint64> m_lastToggleTime;
};
