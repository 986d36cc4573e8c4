#pragma once

#include "account/AuthManager.h"
#include "account/FeedbackUploader.h"
#include "account/UpdateManager.h"
#include "app/AskAIManager.h"
#include "app/HotKeyManager.h"
#include "app/SoundEffectEngine.h"
#include "app/overlay/OverlayWindowController.h"
#include "shared/APIProxy.h"
#include "shared/Settings.h"
#include "speech/HistoryStore.h"
#include "speech/HotWordStore.h"
#include "speech/OCRTextMonitor.h"
#include "speech/PromptStore.h"
#include "speech/AudioRecorder.h"

#include <QObject>

#include <memory>

class AudioBackend;
class AudioPlayer;
class FocusedTextField;
class KeyEventSource;
class LidState;
class OverlayWindowPlatform;
class ScreenChangeMonitor;
class SystemWakeMonitor;
class ScreenCapturer;
class TextRecognizer;

// The composition root: builds the application's long-lived services, each
// given what it needs through its constructor, and owns them for the life of
// the process. Services are declared in the order they depend on each other
// and are destroyed in the reverse order; the settings go last, writing what
// is pending to disk.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    Settings &settings() { return m_settings; }
    PromptStore &promptStore() { return m_promptStore; }
    HotWordStore &hotWordStore() { return m_hotWordStore; }
    HistoryStore &historyStore() { return m_historyStore; }
    AuthManager &authManager() { return m_authManager; }
    APIProxy &apiProxy() { return m_apiProxy; }
    HotKeyManager &dictationHotKey() { return m_dictationHotKey; }
    HotKeyManager &askAIHotKey() { return m_askAIHotKey; }
    OCRTextMonitor &ocrTextMonitor() { return m_ocrTextMonitor; }
    AskAIManager &askAIManager() { return m_askAIManager; }
    UpdateManager &updateManager() { return m_updateManager; }
    AudioRecorder &audioRecorder() { return m_audioRecorder; }
    AudioBackend &audioBackend() { return *m_audio; }
    SoundEffectEngine &soundEffects() { return m_soundEffects; }
    FeedbackUploader &feedbackUploader() { return m_feedbackUploader; }

    // Builds the floating pill (a window: needs the GUI application) and
    // lets it tell of a microphone the recorder switched to by itself.
    // Called once at launch; the pill is null before.
    void setUpOverlay();
    OverlayWindowController *overlay() const { return m_overlay.get(); }

private:
    Settings m_settings;
    APIProxy m_apiProxy;
    PromptStore m_promptStore;
    HotWordStore m_hotWordStore;
    HistoryStore m_historyStore;
    AuthManager m_authManager;
    std::shared_ptr<KeyEventSource> m_keyEvents;
    HotKeyManager m_dictationHotKey;
    HotKeyManager m_askAIHotKey;
    std::shared_ptr<ScreenCapturer> m_screenCapturer;
    std::shared_ptr<TextRecognizer> m_textRecognizer;
    std::shared_ptr<FocusedTextField> m_focusedTextField;
    OCRTextMonitor m_ocrTextMonitor;
    AskAIManager m_askAIManager;
    UpdateManager m_updateManager;
    std::unique_ptr<AudioBackend> m_audio;
    std::unique_ptr<LidState> m_lid;
    std::unique_ptr<SystemWakeMonitor> m_wake;
    std::unique_ptr<ScreenChangeMonitor> m_screens;
    AudioRecorder m_audioRecorder;
    std::unique_ptr<AudioPlayer> m_player;
    SoundEffectEngine m_soundEffects;
    FeedbackUploader m_feedbackUploader;
    std::unique_ptr<OverlayWindowPlatform> m_overlayPlatform;
    std::unique_ptr<OverlayWindowController> m_overlay;
};
