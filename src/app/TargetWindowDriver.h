#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class FocusedTextField;
class KeySynthesizer;
class AppCatalog;
class WindowActivator;

// Drives another application's window with synthesised keys: brings it to
// the front, waits until it is ready, and sends each key only while that
// window is the active one, so that no key lands in a window the user moved
// to meanwhile. Main thread only.
class TargetWindowDriver : public QObject
{
    Q_OBJECT
public:
    struct Timing
    {
        std::chrono::milliseconds readinessPoll {200};
        std::chrono::milliseconds readinessTimeout {15000};
        std::chrono::milliseconds fieldPoll {300};
        std::chrono::milliseconds fieldDeadline {1500};
        std::chrono::milliseconds modifierWait {1000}; // longest wait for the user to release modifiers
        std::chrono::milliseconds modifierPoll {20};
    };

    enum class Key { newConversation, paste, enter };

    TargetWindowDriver(std::shared_ptr<AppCatalog> apps, std::shared_ptr<WindowActivator> windows,
                       std::shared_ptr<KeySynthesizer> keys, std::shared_ptr<FocusedTextField> focus,
                       QObject *parent = nullptr);
    ~TargetWindowDriver() override;

    void setTiming(const Timing &timing) { m_timing = timing; }

    // The top-most window of application appId; none when it has none.
    std::optional<quint64> windowOf(const QString &appId);
    // Asks for a window of appId to come to the front until one of them is
    // mapped and active, and gives that window; none after the time-out.
    QCoro::Task<std::optional<quint64>> waitForReady(QString appId);
    // Whether a text field of window gets the keyboard focus before the deadline.
    QCoro::Task<bool> waitForFocusedTextField(quint64 window);
    // Sends key once the user holds no modifier, if window is still active.
    QCoro::Task<bool> press(quint64 window, Key key);

private:
    bool isActive(quint64 window);
    QCoro::Task<bool> checkFocusedTextField(quint64 window);

    std::shared_ptr<AppCatalog> m_apps;
    std::shared_ptr<WindowActivator> m_windows;
    std::shared_ptr<KeySynthesizer> m_keys;
    std::shared_ptr<FocusedTextField> m_focus;
    Timing m_timing;
};
