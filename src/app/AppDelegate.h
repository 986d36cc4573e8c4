#pragma once

#include "account/AuthManager.h"
#include "account/FeedbackUploader.h"
#include "app/AskAIManager.h"
#include "app/DictationController.h"
#include "app/HotKeyManager.h"
#include "app/ScreenContext.h"
#include "app/SoundEffectEngine.h"
#include "app/TextInjector.h"
#include "app/overlay/OverlayWindowController.h"
#include "platform/EscapeKeyGrab.h"
#include "platform/LidState.h"
#include "platform/ScreenChangeMonitor.h"
#include "platform/SystemWakeMonitor.h"
#include "shared/APIProxy.h"
#include "shared/Required.h"
#include "shared/Settings.h"
#include "speech/HistoryStore.h"
#include "speech/HotWordStore.h"
#include "speech/OCRTextMonitor.h"
#include "speech/PromptStore.h"
#include "speech/AudioRecorder.h"
#include "update/UpdateManager.h"

#include <QObject>

#include <memory>
#include <optional>

class AppCatalog;
class AudioBackend;
class AudioPlayer;
class Clipboard;
class FocusedTextField;
class KeySynthesizer;
class OverlayWindowPlatform;
class DesktopNotifier;
class WindowActivator;
class KeyEventSource;
class ScreenCapturer;
class TextRecognizer;

// The composition root: builds the application's long-lived services, each
// given what it needs through its constructor, and owns them for the life of
// the process. The settings' defaults are registered before any service is
// built. Services are declared in the order they depend on each other
// and are destroyed in the reverse order; the settings go last, writing what
// is pending to disk.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // The desktop and the sound server the services run on, the timers and
    // the recognition sessions: the running system's, or a test's doubles.
    struct Platform {
        std::shared_ptr<KeyEventSource> keyEvents;
        // Made once the settings it reads are there.
        std::function<std::shared_ptr<ScreenCapturer>(const Settings &)> makeScreenCapturer;
        std::shared_ptr<TextRecognizer> textRecognizer;
        std::shared_ptr<FocusedTextField> focusedTextField;
        std::shared_ptr<Clipboard> clipboard;
        std::shared_ptr<KeySynthesizer> keySynthesizer;
        std::shared_ptr<WindowActivator> windows;
        std::shared_ptr<AppCatalog> apps;
        std::unique_ptr<AudioBackend> audio;
        std::unique_ptr<LidState> lid;
        std::unique_ptr<SystemWakeMonitor> wake;
        std::unique_ptr<ScreenChangeMonitor> screens;
        std::unique_ptr<OverlayWindowPlatform> overlay;
        std::unique_ptr<EscapeKeyGrab> escapeGrab;
        // One grab for each hot key; none: the hot keys are only observed.
        std::function<std::unique_ptr<KeyGrab>()> makeKeyGrab = {};
        TimerSource &timers;
        DictationController::SessionFactory newSession;
        // None: nothing answers, so notices show as dialogs.
        std::shared_ptr<DesktopNotifier> notifier = {};
    };
    // This desktop session's, with recognition sessions at the service.
    static Platform systemPlatform();

    explicit AppDelegate(Platform platform, QObject *parent = nullptr);
    ~AppDelegate() override;

    Settings &settings() { return m_settings; }
    PromptStore &promptStore() { return m_promptStore; }
    HotWordStore &hotWordStore() { return m_hotWordStore; }
    HistoryStore &historyStore() { return m_historyStore; }
    // The desktop's notifications; may be null.
    DesktopNotifier *desktopNotifier() { return m_notifier.get(); }
    AuthManager &authManager() { return m_authManager; }
    APIProxy &apiProxy() { return m_apiProxy; }
    HotKeyManager &dictationHotKey() { return m_dictationHotKey; }
    HotKeyManager &askAIHotKey() { return m_askAIHotKey; }
    AskAIManager &askAIManager() { return m_askAIManager; }
    UpdateManager &updateManager() { return m_updateManager; }
    AudioRecorder &audioRecorder() { return m_audioRecorder; }
    AudioBackend &audioBackend() { return *m_audio; }
    std::shared_ptr<KeyEventSource> keyEvents() const { return m_keyEvents; }
    FeedbackUploader &feedbackUploader() { return m_feedbackUploader; }
    // For the tests that watch a dictation through the composition root.
    OverlayWindowController &overlayWindow() { return *m_overlay; }
    DictationController &dictation() { return *m_dictation; }

    // Once per run: prepares the recorder and starts the dictation hot key,
    // and the Ask AI hot key when "askAIEnabled" is on. Later calls do nothing.
    // A dictation calls onLoginWindowNeeded when the user must sign in (no
    // login, or the service refused the token); no dictation runs before.
    void startRecordingPipeline(Required<void()> onLoginWindowNeeded);
    // Listens for Escape, taking it from other applications while a
    // dictation would act on it.
    void setupEscHandling();

private:
    DictationController::Services dictationServices(TimerSource &timers,
                                                    DictationController::SessionFactory newSession);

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
    std::shared_ptr<Clipboard> m_clipboard;
    std::shared_ptr<KeySynthesizer> m_keySynthesizer;
    std::shared_ptr<WindowActivator> m_windows;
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
    TextInjector m_textInjector;
    ScreenContext m_screenContext;
    std::unique_ptr<OverlayWindowPlatform> m_overlayPlatform;
    std::unique_ptr<OverlayWindowController> m_overlay;
    std::unique_ptr<EscapeKeyGrab> m_escapeGrab;
    std::unique_ptr<DictationController> m_dictation;
    std::shared_ptr<DesktopNotifier> m_notifier;
    bool m_recordingPipelineStarted = false;
    std::optional<Required<void()>> m_onLoginWindowNeeded;
};
