/*
 * Answers questions about settings from one static table, which the other functions scan row by
 * row. One gathers the defaults to register, one tells whether a value must stay out of the log,
 * and one gives what a key without a stored value means. A new setting therefore needs only its
 * row here.
 */
#include "shared/SettingsKeys.h"

namespace SettingsKeys {

std::span<const Declaration> all()
{
    // Built on the first call and kept, so the returned span stays valid. {} in second place is an
    // invalid QVariant: not registered.
    static const Declaration table[] = {
        {toggleSoundEnabled, true},
        {toggleSoundVolume, 0.5},
        {autoHotWordEnabled, false},
        {screenshotContextEnabled, {}, false, true},
        {hotKeyType, QStringLiteral("modifier")},
        {hotKeyCode, 54},
        {hotKeyModifiers, 0},
        {askAIHotKeyType, QStringLiteral("modifier")},
        {askAIHotKeyCode, 61},
        {askAIHotKeyModifiers, 0},
        {askAIEnabled, true},
        {askAISelectedApp, {}, false, QStringLiteral("doubao")},
        {askAINewConversation, {}, false, QStringLiteral("30")},
        {showMenuBarIcon, true},
        {showDockIcon, true},
        {proxyServerBase, {}},
        {installEventSent, {}},
        {hasSetLaunchAtLogin, {}},
        {manualInputDeviceUID, {}},
        {authDeviceId, {}, true},
        {historyRetentionDays, {}},
        // The user's own words.
        {hotWordsV2, {}, true},
        {hotWords, {}, true},
        {hotWordsV3ClearAuto, {}},
        {hotWordsV2Unreadable, {}, true},
        {highPrecisionSelectedEngines, {}},
        {onboardingCompleted, {}},
        {screenCaptureConsent, {}},
    };
    return table;
}

QVariantMap registeredDefaults()
{
    QVariantMap defaults;
    // screenshotContextEnabled is skipped here, though defaultValue() gives true for it.
    for (const Declaration &d : all())
        if (d.registeredDefault.isValid())
            defaults.insert(d.key, d.registeredDefault);
    return defaults;
}

bool isSensitive(const QString &key)
{
    // "hotWordsV2Unreadable2" has no row of its own, so the loop below would miss it.
    if (key.startsWith(hotWordsV2Unreadable)) // every kept copy, numbered or not
        return true;
    for (const Declaration &d : all())
        if (d.key == key)
            return d.sensitive;
    // A key without a row has its value logged by Settings.
    return false;
}

QVariant defaultValue(const QString &key)
{
    // askAINewConversation gives "30" through absentMeaning; authDeviceId declares neither and
    // gives an invalid QVariant.
    for (const Declaration &d : all())
        if (d.key == key)
            return d.registeredDefault.isValid() ? d.registeredDefault : d.absentMeaning;
    return {};
}

} // namespace SettingsKeys
