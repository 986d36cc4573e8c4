#include "app/AppDelegate.h"

#include "platform/AppCatalog.h"
#include "platform/AudioBackend.h"
#include "platform/AudioPlayer.h"
#include "platform/LidState.h"
#include "platform/ScreenChangeMonitor.h"
#include "platform/SystemWakeMonitor.h"
#include "platform/Clipboard.h"
#include "platform/EscapeKeyGrab.h"
#include "platform/OverlayWindowPlatform.h"
#include "platform/FocusedTextField.h"
#include "platform/KeyEventSource.h"
#include "platform/KeySynthesizer.h"
#include "platform/ScreenCapturer.h"
#include "platform/TextRecognizer.h"
#include "platform/WindowActivator.h"
#include "shared/AppPaths.h"
#include "shared/DebugLog.h"
#include "shared/NotificationCenter.h"
#include "shared/SettingsKeys.h"
#include "speech/PipelineSession.h"

namespace {

OCRTextMonitor::Dependencies monitorDependencies(Settings &settings, HotWordStore &hotWords, AuthManager &auth,
                                                 APIProxy &proxy, std::shared_ptr<ScreenCapturer> capturer,
                                                 std::shared_ptr<TextRecognizer> recognizer,
                                                 std::shared_ptr<FocusedTextField> focus)
{
    return {
        settings,
        hotWords,
        std::move(capturer),
        std::move(recognizer),
        [&auth] { return auth.cachedToken(); },
        [&proxy] { return proxy.serverBase(); },
        {},
        [focus] { return OCRTextMonitor::focusIsPassword(focus); },
    };
}

FeedbackUploaderConfig feedbackConfig(AuthManager &auth, AudioBackend &audio)
{
    FeedbackUploaderConfig config;
    config.audio = &audio;
    config.account = [&auth] { return FeedbackAccount::from(auth); };
    return config;
}

AskAIManager::Desktop askAIDesktop(std::shared_ptr<WindowActivator> windows, std::shared_ptr<KeySynthesizer> keys,
                                   std::shared_ptr<Clipboard> clipboard, std::shared_ptr<FocusedTextField> focus)
{
    return {AppCatalog::create(), std::move(windows), std::move(keys), std::move(clipboard), std::move(focus)};
}

UpdateManagerConfig updateConfig(const APIProxy &proxy)
{
    UpdateManagerConfig config;
    config.serviceBase = proxy.serverBase();
    return config;
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_apiProxy(m_settings)
    , m_promptStore(m_settings)
    , m_hotWordStore(m_settings)
    , m_historyStore(m_settings, AppPaths::applicationSupportDir())
    , m_authManager(m_settings)
    , m_keyEvents(KeyEventSource::create())
    , m_dictationHotKey(m_settings, m_keyEvents)
    , m_askAIHotKey(m_settings, m_keyEvents)
    , m_screenCapturer(ScreenCapturer::create(m_settings))
    , m_textRecognizer(TextRecognizer::shared())
    , m_focusedTextField(FocusedTextField::create())
    , m_clipboard(Clipboard::create())
    , m_keySynthesizer(KeySynthesizer::create())
    , m_windows(WindowActivator::create())
    , m_ocrTextMonitor(monitorDependencies(m_settings, m_hotWordStore, m_authManager, m_apiProxy, m_screenCapturer,
                                           m_textRecognizer, m_focusedTextField))
    , m_askAIManager(m_settings, askAIDesktop(m_windows, m_keySynthesizer, m_clipboard, m_focusedTextField))
    , m_updateManager(updateConfig(m_apiProxy))
    , m_audio(AudioBackend::create())
    , m_lid(LidState::create())
    , m_wake(SystemWakeMonitor::create())
    , m_screens(ScreenChangeMonitor::create())
    , m_audioRecorder(AudioRecorder::Platform {*m_audio, *m_lid, *m_wake, *m_screens}, m_settings)
    , m_player(m_audio->createPlayer())
    , m_soundEffects(*m_player)
    , m_feedbackUploader(m_settings, feedbackConfig(m_authManager, *m_audio))
    , m_textInjector(m_focusedTextField, m_clipboard, m_keySynthesizer)
    , m_screenContext(m_screenCapturer, m_textRecognizer, m_settings)
    , m_overlayPlatform(OverlayWindowPlatform::create())
    , m_overlay(std::make_unique<OverlayWindowController>(*m_overlayPlatform))
    , m_escapeGrab(EscapeKeyGrab::create())
{
    // The recognition service's notice of a newer release starts a silent check.
    m_updateManager.observeServiceNotices(NotificationCenter::shared());
    m_dictation = std::make_unique<DictationController>(dictationServices());
    OverlayWindowController *overlay = m_overlay.get();
    m_audioRecorder.setOnDeviceAutoSwitched(
        [overlay](const QString &name) { overlay->show(OverlayState::deviceSwitched(name), std::nullopt); });
}

DictationController::Services AppDelegate::dictationServices()
{
    DictationDelivery::Services delivery {
        m_textInjector,
        m_clipboard,
        [this](const QString &text, std::function<void(bool)> done) {
            m_askAIManager.sendToAI(text, std::nullopt, std::move(done));
        },
        m_historyStore,
        m_ocrTextMonitor,
        *m_overlay,
    };
    DictationController::Account account {
        [this] { return m_authManager.isLoggedIn(); },
        [this] { return m_authManager.cachedToken(); },
        [this] {
            m_authManager.clearLocalToken();
            m_authManager.setLoggedIn(false);
        },
    };
    return DictationController::Services {
        m_audioRecorder,
        [] { return std::shared_ptr<RecognitionSession>(PipelineSession::create()); },
        *m_overlay,
        std::move(delivery),
        m_screenContext,
        m_windows,
        m_hotWordStore,
        m_promptStore,
        m_ocrTextMonitor,
        std::move(account),
        [this] { return m_apiProxy.wsBase(); },
        m_settings,
        &m_soundEffects,
        [this] {
            if (onLoginWindowNeeded)
                onLoginWindowNeeded();
        },
        m_keyEvents,
        *m_escapeGrab,
        TimerSource::system(),
        {},
        {},
    };
}

void AppDelegate::startRecordingPipeline()
{
    if (m_recordingPipelineStarted)
        return;
    m_recordingPipelineStarted = true;
    m_overlay->prepare();
    m_audioRecorder.removeLeftoverTakes();
    m_audioRecorder.prepare();
    QPointer<DictationController> dictation(m_dictation.get());
    m_dictationHotKey.onToggle = [dictation] {
        if (dictation)
            dictation->toggleRecording();
    };
    m_dictationHotKey.loadFromDefaults();
    m_dictationHotKey.start();
    m_askAIHotKey.onToggle = [dictation] {
        if (dictation)
            dictation->toggleAskAIRecording();
    };
    m_askAIHotKey.loadFromDefaults(SettingsKeys::askAIHotKeyPrefix);
    if (m_settings.boolValue(SettingsKeys::askAIEnabled))
        m_askAIHotKey.start();
    debugLog(LogTags::app, QStringLiteral("录音 pipeline 已启动（含问 AI 快捷键）"));
}

void AppDelegate::setupEscHandling()
{
    m_dictation->setupEscHandling();
}

AppDelegate::~AppDelegate()
{
    // The recorder outlives the pill: it must not call into it any more.
    m_audioRecorder.setOnDeviceAutoSwitched({});
}
