#pragma once

#include "shared/Required.h"

#include <QObject>

class HotKeyManager;
class Settings;

// The notifications through which the windows and the pill reach the
// dictation control: hot-key changes and pauses, the Ask AI switch, the
// onboarding's request to start the recording pipeline, and login changes
// (the correction monitor hears the answers to its suggestions itself).
// Registered for the life of this object; handlers run on the main thread.
class NotificationObservers : public QObject
{
    Q_OBJECT
public:
    struct Targets {
        Settings &settings;
        HotKeyManager &dictationHotKey;
        HotKeyManager &askAIHotKey;
        Required<void()> authStateChanged;
        Required<void()> readyForRecording;
    };

    explicit NotificationObservers(Targets targets, QObject *parent = nullptr);

    int hotKeyPauseCount() const { return m_pauseCount; }

private:
    void hotKeyConfigChanged();
    void askAIHotKeyConfigChanged();
    void askAIEnabledChanged();
    void pauseRequested();
    void resumeRequested();

    Targets m_targets;
    int m_pauseCount = 0;
};
