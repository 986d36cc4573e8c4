#pragma once

#include "onboarding/HotKeyDisplay.h"
#include "onboarding/HotKeyListening.h"
#include "ui/HotKeys.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

class Settings;
class Timer;
class TimerSource;

// The hot-key test page: the stored dictation hot key, and whether it is
// held (a modifier key, or a combination while its modifiers are held) or
// was pressed just now (a key alone), while the dictation hot key itself is
// paused. Main thread only.
class HotKeyTestViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding view model makes it")
    Q_PROPERTY(QString side READ side NOTIFY hotKeyChanged)
    Q_PROPERTY(QString name READ name NOTIFY hotKeyChanged)
    Q_PROPERTY(int targetCode READ targetCode NOTIFY hotKeyChanged)
    // The name of the key the drawn keyboard lifts out ("Insert" of Ctrl+Insert).
    Q_PROPERTY(QString targetName READ targetName NOTIFY hotKeyChanged)
    Q_PROPERTY(bool isPressed READ isPressed NOTIFY isPressedChanged)
public:
    // How long a key alone stays lit after its press.
    static constexpr std::chrono::milliseconds comboLit{300};

    HotKeyTestViewModel(Settings &settings, std::shared_ptr<KeyEventSource> keys, TimerSource &timers,
                        QObject *parent = nullptr);
    ~HotKeyTestViewModel() override;

    QString side() const { return m_display.side; }
    QString name() const { return m_display.name; }
    int targetCode() const { return m_code; }
    QString targetName() const;
    bool isPressed() const { return m_pressed; }

    // Page shown: reads the hot key and listens; page gone: stops.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

signals:
    void hotKeyChanged();
    void isPressedChanged();

private:
    void handle(const KeyEvent &event);
    void setPressed(bool pressed);

    Settings &m_settings;
    TimerSource &m_timers;
    HotKeyListening m_listening;
    HotKeyDisplay m_display;
    HotKeys::HotKeyKind m_type = HotKeys::HotKeyKind::modifier;
    quint16 m_code = keyCodeOf(Key::rightSuper);
    quint64 m_modifiers = 0;
    bool m_pressed = false;
    std::vector<std::unique_ptr<Timer>> m_resets;
};
