#pragma once

#include <QString>
#include <QVariant>

#include <span>

// Every setting the application reads, declared once: its key, the default
// registered at launch (invalid when the key is not registered, so that
// "absent" keeps its own meaning), and whether its value must never be logged.
namespace SettingsKeys {

inline const QString toggleSoundEnabled = QStringLiteral("toggleSoundEnabled");
inline const QString toggleSoundVolume = QStringLiteral("toggleSoundVolume");
inline const QString autoHotWordEnabled = QStringLiteral("autoHotWordEnabled");
inline const QString screenshotContextEnabled = QStringLiteral("screenshotContextEnabled");
inline const QString hotKeyType = QStringLiteral("hotKeyType");
inline const QString hotKeyCode = QStringLiteral("hotKeyCode");
inline const QString hotKeyModifiers = QStringLiteral("hotKeyModifiers");
inline const QString askAIHotKeyType = QStringLiteral("askAIHotKeyType");
inline const QString askAIHotKeyCode = QStringLiteral("askAIHotKeyCode");
inline const QString askAIHotKeyModifiers = QStringLiteral("askAIHotKeyModifiers");
// The prefixes the two hot keys' keys share: prefix + "Type", "Code" and
// "Modifiers", as the hot-key manager loads them.
inline const QString hotKeyPrefix = QStringLiteral("hotKey");
inline const QString askAIHotKeyPrefix = QStringLiteral("askAIHotKey");
inline const QString askAIEnabled = QStringLiteral("askAIEnabled");
inline const QString askAISelectedApp = QStringLiteral("askAISelectedApp");
inline const QString askAINewConversation = QStringLiteral("askAINewConversation");
inline const QString showMenuBarIcon = QStringLiteral("showMenuBarIcon");
inline const QString showDockIcon = QStringLiteral("showDockIcon");
inline const QString proxyServerBase = QStringLiteral("proxyServerBase");
inline const QString installEventSent = QStringLiteral("installEventSent");
inline const QString hasSetLaunchAtLogin = QStringLiteral("hasSetLaunchAtLogin");
inline const QString manualInputDeviceUID = QStringLiteral("manualInputDeviceUID");
inline const QString authDeviceId = QStringLiteral("auth_device_id");
inline const QString historyRetentionDays = QStringLiteral("historyRetentionDays");
inline const QString hotWordsV2 = QStringLiteral("hotWordsV2");
inline const QString hotWords = QStringLiteral("hotWords");
inline const QString hotWordsV3ClearAuto = QStringLiteral("hotWordsV3ClearAuto");
// A "hotWordsV2" value that could not be read in full, kept for recovery; later
// ones under this key with 2, 3, … appended.
inline const QString hotWordsV2Unreadable = QStringLiteral("hotWordsV2Unreadable");
inline const QString highPrecisionSelectedEngines = QStringLiteral("highPrecisionSelectedEngines");
inline const QString onboardingCompleted = QStringLiteral("onboardingCompleted");
inline const QString screenCaptureConsent = QStringLiteral("screenCaptureConsent");

struct Declaration {
    QString key;
    QVariant registeredDefault; // invalid: not registered
    bool sensitive = false;     // never written to the log
    // What an absent key means to its readers, for keys that are not
    // registered (invalid: absent has no value of its own).
    QVariant absentMeaning = {};
};

// The whole table, in one place.
std::span<const Declaration> all();

// The registered defaults of the table, as registerDefaults() takes them.
QVariantMap registeredDefaults();

bool isSensitive(const QString &key);

// The value a reader takes when key holds nothing: its registered default,
// else what absence means; invalid when neither is declared.
QVariant defaultValue(const QString &key);

} // namespace SettingsKeys
