#pragma once

#include <QCoroTask>

#include <memory>

class AudioBackend;
class Settings;

// What the first-run guide asks of this desktop, read afresh at every check.
struct PermissionStates {
    // A sound server answers and offers at least one capture device.
    bool microphone = false;
    // The session delivers global key events (X11 with XInput 2.1): the hot keys.
    bool keyEvents = false;
    // The accessibility bus is switched on: other applications' text fields
    // can receive dictated text.
    bool accessibilityBus = false;
    // The user agreed in our own dialog that the screen may be read.
    bool screenCapture = false;
    // A Wayland session, which the application does not serve: key events
    // never come there, whatever the user grants.
    bool waylandSession = false;

    bool accessibility() const { return keyEvents && accessibilityBus; }
    bool operator==(const PermissionStates &) const = default;
};

// The permissions of the application on this desktop. Main thread only;
// blocking look-ups run elsewhere and are bounded in time.
class Permissions
{
public:
    enum class Pane { microphone };

    virtual ~Permissions() = default;

    virtual QCoro::Task<PermissionStates> check() = 0;
    // Switches the accessibility bus on; false when the session refused.
    // (Key events cannot be granted from inside the session.)
    virtual QCoro::Task<bool> enableAccessibilityBus() = 0;
    // Records the answer of the screen-capture consent dialog.
    virtual void recordScreenCaptureConsent(bool granted) = 0;
    // Starts the desktop's own settings tool at the pane; false when this
    // desktop has none, so the caller explains the step in words instead.
    virtual bool openSystemSettings(Pane pane) = 0;

    static std::unique_ptr<Permissions> create(AudioBackend &audio, Settings &settings);
};
