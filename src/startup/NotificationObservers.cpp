/*
 * Ties the shared notification center to the two hot-key managers and to the callbacks in the
 * targets. The constructor subscribes with this object as the context, and the handlers act on the
 * managers directly. A changed key is applied by stopping its manager, loading the settings and
 * starting it again, while pauses are counted so that overlapping requests do not cancel each
 * other.
 */
#include "startup/NotificationObservers.h"

#include "app/HotKeyManager.h"
#include "shared/NotificationCenter.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <algorithm>

NotificationObservers::NotificationObservers(Targets targets, QObject *parent)
    : QObject(parent), m_targets(std::move(targets))
{
    NotificationCenter &center = NotificationCenter::shared();
    center.observe(Notifications::authStateChanged, this,
                   [this](const QVariantMap &) { m_targets.authStateChanged(); });
    center.observe(Notifications::hotKeyConfigChanged, this, [this](const QVariantMap &) { hotKeyConfigChanged(); });
    center.observe(Notifications::askAIHotKeyConfigChanged, this,
                   [this](const QVariantMap &) { askAIHotKeyConfigChanged(); });
    center.observe(Notifications::askAIEnabledChanged, this, [this](const QVariantMap &) { askAIEnabledChanged(); });
    center.observe(Notifications::hotKeyPauseRequested, this, [this](const QVariantMap &) { pauseRequested(); });
    center.observe(Notifications::hotKeyResumeRequested, this, [this](const QVariantMap &) { resumeRequested(); });
    center.observe(Notifications::onboardingReadyForRecording, this, [this](const QVariantMap &) {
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
    key.loadFromDefaults(SettingsKeys::askAIHotKeyPrefix);
    key.start();
}

void NotificationObservers::askAIEnabledChanged()
{
    HotKeyManager &key = m_targets.askAIHotKey;
    key.stop();
    // Switched off, the key simply stays stopped from the line above. Switched on, it reads its
    // settings afresh before starting.
    if (m_targets.settings.boolValue(SettingsKeys::askAIEnabled)) {
        key.loadFromDefaults(SettingsKeys::askAIHotKeyPrefix);
        key.start();
    }
}

void NotificationObservers::pauseRequested()
{
    // Two requests make the count 2; the first resume leaves 1 and the key stays paused, the
    // second reaches 0 and frees it.
    ++m_pauseCount;
    m_targets.dictationHotKey.isPaused = true;
}

void NotificationObservers::resumeRequested()
{
    // Held at 0 for a resume without a pause: at -1, two later pauses would count to 1, and a
    // single resume would free the key too early.
    m_pauseCount = std::max(m_pauseCount - 1, 0);
    m_targets.dictationHotKey.isPaused = m_pauseCount > 0;
}
