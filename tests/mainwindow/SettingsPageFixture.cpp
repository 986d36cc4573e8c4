#include "SettingsPageFixture.h"

#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeFocusedTextField.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "shared/Settings.h"

SettingsPageFixture::SettingsPageFixture(Settings &settings_, std::shared_ptr<KeyEventSource> keys_,
                                         UpdateManagerConfig updateConfig, const APIProxy *updateAddress)
    : settings(settings_), proxy(settings_), desktop(std::make_shared<FakeDesktop>()), keys(std::move(keys_))
{
    history = std::make_unique<HistoryStore>(settings, folder.filePath(QStringLiteral("support")));
    // The same FakeDesktop fills two roles, so a test sees both through the one desktop member.
    askAI = std::make_unique<AskAIManager>(
        settings, AskAIManager::Desktop {desktop, desktop, std::make_shared<FakeKeySynthesizer>(),
                                         std::make_shared<FakeClipboard>(), std::make_shared<FakeFocusedTextField>()});
    FeedbackUploaderConfig feedbackConfig;
    feedbackConfig.logPath = folder.filePath(QStringLiteral("debug.log"));
    feedbackConfig.recordingPath = folder.filePath(QStringLiteral("last.wav"));
    feedbackConfig.machineModel = [] { return QStringLiteral("Test Machine"); };
    feedback = std::make_unique<FeedbackUploader>(settings, proxy, feedbackConfig);
    update = std::make_unique<UpdateManager>(updateAddress ? *updateAddress : proxy, std::move(updateConfig));
}

SettingsPageFixture::~SettingsPageFixture() = default;

SettingsServices SettingsPageFixture::services(bool withPresence)
{
    // A null presence stands for a page without desktop presence. Otherwise the pointer leads into
    // this fixture, which has to outlive its users.
    return {*history, *askAI, *feedback, *update, keys, withPresence ? &presence : nullptr};
}
