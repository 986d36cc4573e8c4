/*
 * Builds the application's services from a Platform and wires them to each other. Members are
 * initialised in the order the header declares them, so a service may take references to those
 * declared above it; the dictation controller comes last, in the constructor body, because it
 * needs nearly all of them. Callbacks carry what would otherwise be a circular dependency, such as
 * the hot keys reaching the controller. Nothing records until startRecordingPipeline() has sorted
 * out the takes left on disk and started the hot keys; Escape handling is a separate call.
 */
#include "app/AppDelegate.h"

#include "platform/AppCatalog.h"
#include "platform/AudioBackend.h"
#include "platform/AudioPlayer.h"
#include "platform/DesktopNotifier.h"
#include "platform/Clipboard.h"
#include "platform/OverlayWindowPlatform.h"
#include "platform/FocusedTextField.h"
#include "platform/KeyEventSource.h"
#include "platform/KeyGrab.h"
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

// The settings with their defaults, before any service reads them.
Settings &settingsWithDefaults(Settings &settings)
{
    settings.registerDefaults(SettingsKeys::registeredDefaults());
    // Handing the same object back lets the call stand in the initialiser of m_apiProxy, the first
    // member built after m_settings.
    return settings;
}

// The token is passed as a function, so the monitor reads the current one at the time of use and
// not the one from start-up. The function holds auth by reference, which is sound because
// m_authManager is declared before the monitor and so outlives it.
OCRTextMonitor::Dependencies monitorDependencies(Settings &settings, HotWordStore &hotWords, AuthManager &auth,
                                                 const APIProxy &proxy, std::shared_ptr<ScreenCapturer> capturer,
                                                 std::shared_ptr<TextRecognizer> recognizer,
                                                 std::shared_ptr<FocusedTextField> focus)
{
    return {
        settings,
        hotWords,
        std::move(capturer),
        std::move(recognizer),
        [&auth] { return auth.cachedToken(); },
        proxy,
        {},
        [focus] { return OCRTextMonitor::focusIsPassword(focus); },
    };
}

FeedbackUploaderConfig feedbackConfig(AuthManager &auth, AudioBackend &audio)
{
    FeedbackUploaderConfig config;
    config.audio = &audio;
    // Evaluated when the uploader asks, so a login or logout after construction is seen.
    config.account = [&auth] { return FeedbackAccount::from(auth); };
    return config;
}

// Copies the shared pointers and leaves platform intact for the initialisers that follow. The
// values are matched by position, so their order must stay that of Desktop's fields.
AskAIManager::Desktop askAIDesktop(const AppDelegate::Platform &platform)
{
    return {platform.apps, platform.windows, platform.keySynthesizer, platform.clipboard, platform.focusedTextField};
}

} // namespace

AppDelegate::Platform AppDelegate::systemPlatform()
{
    return {
        .keyEvents = KeyEventSource::create(),
        .makeScreenCapturer = &ScreenCapturer::create,
        .textRecognizer = TextRecognizer::shared(),
        .focusedTextField = FocusedTextField::create(),
        .clipboard = Clipboard::create(),
        .keySynthesizer = KeySynthesizer::create(),
        .windows = WindowActivator::create(),
        .apps = AppCatalog::create(),
        .audio = AudioBackend::create(),
        .lid = LidState::create(),
        .wake = SystemWakeMonitor::create(),
        .screens = ScreenChangeMonitor::create(),
        .overlay = OverlayWindowPlatform::create(),
        .escapeGrab = EscapeKeyGrab::create(),
        .makeKeyGrab = &KeyGrab::create,
        .timers = TimerSource::system(),
        .newSession = [] { return std::shared_ptr<RecognitionSession>(PipelineSession::create()); },
        .notifier = DesktopNotifier::create(),
    };
}

// The order of this list follows the header, and moving a member there changes what exists when
// the next one is built. The recorder dereferences m_audio, m_lid, m_wake and m_screens, for
// example, so those four have to come before it.
AppDelegate::AppDelegate(Platform platform, QObject *parent)
    : QObject(parent)
    , m_apiProxy(settingsWithDefaults(m_settings))
    , m_promptStore(m_settings)
    , m_hotWordStore(m_settings)
    , m_historyStore(m_settings, AppPaths::applicationSupportDir())
    , m_authManager(m_settings, m_apiProxy)
    , m_keyEvents(platform.keyEvents)
    // The hot keys act once the recording pipeline has started.
    , m_dictationHotKey(m_settings, m_keyEvents,
                        [this] {
                            // The handler is stored before the controller exists, hence the test
                            // of the pointer as well as the flag.
                            if (m_recordingPipelineStarted && m_dictation)
                                m_dictation->toggleRecording();
                        },
                        {}, platform.makeKeyGrab ? platform.makeKeyGrab() : nullptr)
    , m_askAIHotKey(m_settings, m_keyEvents,
                    [this] {
                        if (m_recordingPipelineStarted && m_dictation)
                            m_dictation->toggleAskAIRecording();
                    },
                    {}, platform.makeKeyGrab ? platform.makeKeyGrab() : nullptr)
    , m_screenCapturer(platform.makeScreenCapturer(m_settings))
    , m_textRecognizer(platform.textRecognizer)
    , m_focusedTextField(platform.focusedTextField)
    , m_clipboard(platform.clipboard)
    , m_keySynthesizer(platform.keySynthesizer)
    , m_windows(platform.windows)
    , m_ocrTextMonitor(monitorDependencies(m_settings, m_hotWordStore, m_authManager, m_apiProxy, m_screenCapturer,
                                           m_textRecognizer, m_focusedTextField))
    , m_askAIManager(m_settings, askAIDesktop(platform))
    , m_updateManager(m_apiProxy)
    , m_audio(std::move(platform.audio))
    , m_lid(std::move(platform.lid))
    , m_wake(std::move(platform.wake))
    , m_screens(std::move(platform.screens))
    , m_audioRecorder(AudioRecorder::Platform {*m_audio, *m_lid, *m_wake, *m_screens}, m_settings, platform.timers)
    , m_player(m_audio->createPlayer())
    , m_soundEffects(*m_player)
    , m_feedbackUploader(m_settings, m_apiProxy, feedbackConfig(m_authManager, *m_audio))
    , m_textInjector(m_focusedTextField, m_clipboard, m_keySynthesizer)
    , m_screenContext(m_screenCapturer, m_textRecognizer, m_settings)
    , m_overlayPlatform(std::move(platform.overlay))
    , m_overlay(std::make_unique<OverlayWindowController>(*m_overlayPlatform, platform.timers))
    , m_escapeGrab(std::move(platform.escapeGrab))
    , m_notifier(std::move(platform.notifier))
{
    // The recognition service's notice of a newer release starts a silent check.
    m_updateManager.observeServiceNotices(NotificationCenter::shared());
    // Built here and not in the list, since dictationServices() hands out references into
    // m_overlay and m_escapeGrab, which must already be set. The session factory is moved out of
    // platform at this point.
    m_dictation =
        std::make_unique<DictationController>(dictationServices(platform.timers, std::move(platform.newSession)));
    OverlayWindowController *overlay = m_overlay.get();
    m_audioRecorder.setOnDeviceAutoSwitched(
        [overlay](const QString &name) { overlay->show(OverlayState::deviceSwitched(name), std::nullopt); });
    // The pill shows the monitor's suggestions; never inside the monitor's
    // own call, since the pill's answers reach the monitor again.
    m_ocrTextMonitor.setOnWordSuggestion([overlay](const QString &right, const std::optional<QString> &wrong) {
        QMetaObject::invokeMethod(
            overlay, [overlay, right, wrong] { overlay->show(OverlayState::hotWordSuggestion(right, wrong), std::nullopt); },
            Qt::QueuedConnection);
    });
}

DictationController::Services AppDelegate::dictationServices(TimerSource &timers,
                                                             DictationController::SessionFactory newSession)
{
    // Most entries are references to members or functions that capture this. They stay valid
    // because m_dictation is declared after the services it uses and is therefore destroyed before
    // them.
    return {
        .recorder = m_audioRecorder,
        .newSession = std::move(newSession),
        .overlay = *m_overlay,
        .delivery = {
            .injector = m_textInjector,
            .sendToAI = [this](const QString &text, std::function<void(bool)> done) {
                // No app id is given, so the question goes to the app selected in the settings.
                m_askAIManager.sendToAI(text, std::nullopt, std::move(done));
            },
            .monitor = m_ocrTextMonitor,
            .overlay = *m_overlay,
        },
        .history = m_historyStore,
        .screenContext = m_screenContext,
        .windows = m_windows,
        .hotWords = m_hotWordStore,
        .prompts = m_promptStore,
        .monitor = m_ocrTextMonitor,
        .account = {
            .isLoggedIn = [this] { return m_authManager.isLoggedIn(); },
            .token = [this] { return m_authManager.cachedToken(); },
            .signOut = [this] {
                // The token goes first, so it is already gone when the login state changes.
                m_authManager.clearLocalToken();
                m_authManager.setLoggedIn(false);
            },
        },
        .proxy = m_apiProxy,
        .settings = m_settings,
        .sound = &m_soundEffects,
        .showLoginWindow = [this] {
            // Empty until startRecordingPipeline() stores the callback; a request before that does
            // nothing.
            if (m_onLoginWindowNeeded)
                (*m_onLoginWindowNeeded)();
        },
        .keys = m_keyEvents,
        .escapeGrab = *m_escapeGrab,
        .timers = timers,
        .now = {},             // the steady clock
        .runInBackground = {}, // a thread of the controller's own
    };
}

void AppDelegate::startRecordingPipeline(Required<void()> onLoginWindowNeeded)
{
    if (m_recordingPipelineStarted)
        return;
    // Set at the start, so a second call returns even if it comes while this one is still working.
    m_recordingPipelineStarted = true;
    m_onLoginWindowNeeded = std::move(onLoginWindowNeeded);
    m_overlay->prepare();
    // Collects the audio files that must survive the clean-up below. Suppose the history names
    // a.wav and recovery returns b.wav: recoverInterruptedTakes() is given {a.wav}, and
    // removeLeftoverTakes() then gets {a.wav, b.wav}. Run in another order, the clean-up would not
    // be told of the recovered takes.
    QSet<QString> recorded;
    for (const TranscriptionRecord &record : m_historyStore.records())
        if (record.audioFilePath)
            recorded.insert(*record.audioFilePath);
    const QList<AudioRecorder::InterruptedTake> interrupted = m_audioRecorder.recoverInterruptedTakes(recorded);
    for (const AudioRecorder::InterruptedTake &take : interrupted)
        recorded.insert(take.path);
    m_dictation->keepInterruptedTakes(interrupted);
    m_audioRecorder.removeLeftoverTakes(recorded);
    m_audioRecorder.prepare();
    // The stored key combination is loaded before listening begins. The hot keys start after the
    // recorder and the overlay are prepared, since a press can begin a dictation at once.
    m_dictationHotKey.loadFromDefaults();
    m_dictationHotKey.start();
    // Loaded even when Ask AI is off, so the manager already knows its combination if it is
    // started later.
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
    // The recorder and the monitor outlive the pill: they must not call into it any more.
    m_audioRecorder.setOnDeviceAutoSwitched({});
    // Suggestions already queued need no handling here: their calls are bound to the overlay
    // object, and Qt discards them when it is destroyed.
    m_ocrTextMonitor.setOnWordSuggestion({});
}
