#include "app/AppDelegate.h"

#include "platform/AppCatalog.h"
#include "platform/AudioBackend.h"
#include "platform/AudioPlayer.h"
#include "platform/LidState.h"
#include "platform/OverlayWindowPlatform.h"
#include "platform/ScreenChangeMonitor.h"
#include "platform/SystemWakeMonitor.h"
#include "platform/Clipboard.h"
#include "platform/FocusedTextField.h"
#include "platform/KeyEventSource.h"
#include "platform/KeySynthesizer.h"
#include "platform/ScreenCapturer.h"
#include "platform/TextRecognizer.h"
#include "platform/WindowActivator.h"
#include "shared/AppPaths.h"
#include "shared/NotificationCenter.h"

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

AskAIManager::Desktop askAIDesktop(std::shared_ptr<FocusedTextField> focus)
{
    return {AppCatalog::create(), WindowActivator::create(), KeySynthesizer::create(), Clipboard::create(),
            std::move(focus)};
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
    , m_ocrTextMonitor(monitorDependencies(m_settings, m_hotWordStore, m_authManager, m_apiProxy, m_screenCapturer,
                                           m_textRecognizer, m_focusedTextField))
    , m_askAIManager(m_settings, askAIDesktop(m_focusedTextField))
    , m_updateManager(updateConfig(m_apiProxy))
    , m_audio(AudioBackend::create())
    , m_lid(LidState::create())
    , m_wake(SystemWakeMonitor::create())
    , m_screens(ScreenChangeMonitor::create())
    , m_audioRecorder(AudioRecorder::Platform {*m_audio, *m_lid, *m_wake, *m_screens}, m_settings)
    , m_player(m_audio->createPlayer())
    , m_soundEffects(*m_player)
    , m_feedbackUploader(m_settings, feedbackConfig(m_authManager, *m_audio))
{
    // The recognition service's notice of a newer release starts a silent check.
    m_updateManager.observeServiceNotices(NotificationCenter::shared());
}

AppDelegate::~AppDelegate()
{
    // The recorder outlives the pill: it must not call into it any more.
    m_audioRecorder.setOnDeviceAutoSwitched({});
}

void AppDelegate::setUpOverlay()
{
    if (m_overlay)
        return;
    m_overlayPlatform = OverlayWindowPlatform::create();
    m_overlay = std::make_unique<OverlayWindowController>(*m_overlayPlatform);
    OverlayWindowController *overlay = m_overlay.get();
    m_audioRecorder.setOnDeviceAutoSwitched(
        [overlay](const QString &name) { overlay->show(OverlayState::deviceSwitched(name), std::nullopt); });
}
