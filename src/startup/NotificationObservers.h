#pragma once

#include "shared/Required.h"

#include <QObject>

class HotKeyManager;
class HotWordStore;
class OCRTextMonitor;
class Settings;

// The notifications through which the windows and the pill reach the
// dictation control: hot-key changes and pauses, the Ask AI switch, the
// onboarding's request to start the recording pipeline, hot-word
// suggestions answered in the pill, and login changes. Registered for the
// life of this object; handlers run on the main thread.
class NotificationObservers : public QObject
{
    Q_OBJECT
public:
    struct Targets {
        Settings &settings;
        HotKeyManager &dictationHotKey;
        HotKeyManager &askAIHotKey;
        HotWordStore &hotWords;
        OCRTextMonitor &monitor;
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
    void addSuggestion(const QVariantMap &info);
    void cancelSuggestion();

    Targets m_targets;
    int m_pauseCount = 0;
};
