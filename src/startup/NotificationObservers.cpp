#include "startup/NotificationObservers.h"

#include "app/HotKeyManager.h"
#include "shared/DebugLog.h"
#include "shared/NotificationCenter.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/HotWordStore.h"
#include "speech/OCRTextMonitor.h"

#include <algorithm>

NotificationObservers::NotificationObservers(Targets targets, QObject *parent)
    : QObject(parent), m_targets(std::move(targets))
{
    NotificationCenter &center = NotificationCenter::shared();
    center.observe(QStringLiteral("AuthStateChanged"), this,
                   [this](const QVariantMap &) { m_targets.authStateChanged(); });
    center.observe(QStringLiteral("AddHotWordSuggestion"), this,
                   [this](const QVariantMap &info) { addSuggestion(info); });
    center.observe(QStringLiteral("CancelHotWordSuggestion"), this, [this](const QVariantMap &) { cancelSuggestion(); });
    center.observe(QStringLiteral("HotKeyConfigChanged"), this, [this](const QVariantMap &) { hotKeyConfigChanged(); });
    center.observe(QStringLiteral("AskAIHotKeyConfigChanged"), this,
                   [this](const QVariantMap &) { askAIHotKeyConfigChanged(); });
    center.observe(QStringLiteral("AskAIEnabledChanged"), this, [this](const QVariantMap &) { askAIEnabledChanged(); });
    center.observe(QStringLiteral("HotKeyPauseRequested"), this, [this](const QVariantMap &) { pauseRequested(); });
    center.observe(QStringLiteral("HotKeyResumeRequested"), this, [this](const QVariantMap &) { resumeRequested(); });
    center.observe(QStringLiteral("OnboardingReadyForRecording"), this, [this](const QVariantMap &) {
        m_targets.readyForRecording();
    });
}

void NotificationObservers::hotKeyConfigChanged()
{
    HotKeyManager &key = m_targets.dictationHotKey;
    key.stop();
    key.loadFromDefaults();
    key.start();
}

void NotificationObservers::askAIHotKeyConfigChanged()
{
    // Always the Ask AI key's own settings, also before the pipeline first
    // gave the manager its prefix: without it the manager would read the
    // dictation key's settings.
    HotKeyManager &key = m_targets.askAIHotKey;
    key.stop();
    key.loadFromDefaults(askAIPrefix);
    key.start();
}

void NotificationObservers::askAIEnabledChanged()
{
    HotKeyManager &key = m_targets.askAIHotKey;
    key.stop();
    if (m_targets.settings.boolValue(SettingsKeys::askAIEnabled)) {
        key.loadFromDefaults(askAIPrefix);
        key.start();
    }
}

void NotificationObservers::pauseRequested()
{
    ++m_pauseCount;
    m_targets.dictationHotKey.isPaused = true;
}

void NotificationObservers::resumeRequested()
{
    m_pauseCount = std::max(m_pauseCount - 1, 0);
    m_targets.dictationHotKey.isPaused = m_pauseCount > 0;
}

void NotificationObservers::addSuggestion(const QVariantMap &info)
{
    // An answer learns only while a suggestion is queued; the wrong form is
    // the one of the suggestion on show, when the answer is about it.
    const QList<SuggestionPair> &queue = m_targets.monitor.suggestionQueue();
    const QVariant value = info.value(QStringLiteral("word"));
    if (!queue.isEmpty() && value.typeId() == QMetaType::QString) {
        const QString word = value.toString();
        const std::optional<QString> wrong = queue.first().right == word ? queue.first().wrong : std::nullopt;
        m_targets.hotWords.addLearnedPair(wrong, word);
        debugLog(QStringLiteral("[App] 热词建议已加入: '") + word + QStringLiteral("' wrong=")
                 + wrong.value_or(QStringLiteral("nil")));
    }
    cancelSuggestion();
}

void NotificationObservers::cancelSuggestion()
{
    OCRTextMonitor &monitor = m_targets.monitor;
    if (!monitor.suggestionQueue().isEmpty())
        monitor.acknowledgeCurrentWord(monitor.suggestionQueue().first().right);
}
