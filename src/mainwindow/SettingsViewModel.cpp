/*
 * Backs the settings page. The switches and the volume are read from the settings store on each
 * call and written straight to it, and the store's change signal, filtered by key, tells QML to
 * read again. Retention days, the screen permission and the consent dialog's state are held here.
 * Switching screen context on may take several steps: the dialog opens, answerScreenConsent()
 * records the answer, and a polling timer notices the permission and completes the switch.
 * disappear() ends whatever is still under way.
 */
#include "mainwindow/SettingsViewModel.h"

#include "mainwindow/AppPresence.h"
#include "mainwindow/StoredSetting.h"
#include "platform/ScreenCaptureConsent.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "speech/HistoryStore.h"
#include "update/UpdateManager.h"

#include <algorithm>
#include <cmath>

namespace {

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

SettingsViewModel::SettingsViewModel(Settings &settings, const SettingsServices &services, QString version,
                                     HotKeyCapture::FocusCheck ourWindowFocused, Timing timing, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_services(services)
    , m_dictationHotKey(settings, *services.keys, ourWindowFocused, HotKeyRowModel::dictationRow(),
                        services.hotKeyGrabRefused)
    , m_askAIHotKey(settings, *services.keys, ourWindowFocused, HotKeyRowModel::askAIRow(), services.hotKeyGrabRefused)
    , m_askAI(settings, services.askAI)
    , m_feedback(services.feedback, timing.feedbackSuccessHold)
    , m_about(services.update, std::move(version))
    , m_retentionDays(services.history.retentionDays())
    , m_scrPermissionGranted(ScreenCaptureConsent::preflight(settings))
{
    m_scrPollTimer.setInterval(timing.screenPermissionPoll);
    connect(&m_scrPollTimer, &QTimer::timeout, this, &SettingsViewModel::pollScreenPermission);
    static const QStringList keys {SettingsKeys::toggleSoundEnabled, SettingsKeys::toggleSoundVolume,
                                   SettingsKeys::autoHotWordEnabled, SettingsKeys::screenshotContextEnabled,
                                   SettingsKeys::screenCaptureConsent, SettingsKeys::showMenuBarIcon,
                                   SettingsKeys::showDockIcon};
    // One signal serves all these keys, so a change made elsewhere in the application refreshes
    // the page too.
    connect(&m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        if (keys.contains(key))
            emit settingsChanged();
    });
    if (m_services.presence)
        m_services.presence->watchInputDevices(this, [this] { emit inputDevicesChanged(); });
}

SettingsViewModel::~SettingsViewModel()
{
    // Stops the poll and the key captures even if the page is destroyed without a disappear()
    // call.
    disappear();
}

bool SettingsViewModel::soundEnabled() const
{
    return storedSetting(m_settings, SettingsKeys::toggleSoundEnabled).toBool();
}

void SettingsViewModel::setSoundEnabled(bool enabled)
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::setSoundEnabled");
    m_settings.setValue(SettingsKeys::toggleSoundEnabled, enabled);
}

double SettingsViewModel::soundVolume() const
{
    return storedSetting(m_settings, SettingsKeys::toggleSoundVolume).toDouble();
}

void SettingsViewModel::setSoundVolume(double volume)
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::setSoundVolume");
    // NaN would pass through std::clamp, as its comparisons are false. Infinities are dropped too,
    // not taken as an end of the range.
    if (!std::isfinite(volume))
        return;
    m_settings.setValue(SettingsKeys::toggleSoundVolume, std::clamp(volume, 0.0, 1.0));
}

// The small addition catches products just below a whole percent: 0.29 * 100 comes out as
// 28.999999999999996, which would truncate to 28. A real fraction is still cut, so 0.296 also
// reads 29.
QString SettingsViewModel::soundVolumeText() const
{
    // Truncated, as the slider's steps are not exact in binary: 0.29 reads 29.
    const int percent = int(std::trunc(soundVolume() * 100.0 + 1e-6));
    return QString::number(percent) + QLatin1Char('%');
}

bool SettingsViewModel::autoHotWordEnabled() const
{
    return storedSetting(m_settings, SettingsKeys::autoHotWordEnabled).toBool();
}

void SettingsViewModel::setAutoHotWordEnabled(bool enabled)
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::setAutoHotWordEnabled");
    m_settings.setValue(SettingsKeys::autoHotWordEnabled, enabled);
}

bool SettingsViewModel::screenContextOn() const
{
    // A stored "on" without the permission shows as off. The permission is the one last looked up,
    // not checked anew on each read.
    return m_scrPermissionGranted && storedSetting(m_settings, SettingsKeys::screenshotContextEnabled).toBool();
}

void SettingsViewModel::setScreenContextOn(bool on)
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::setScreenContextOn");
    if (!on) {
        m_settings.setValue(SettingsKeys::screenshotContextEnabled, false);
        return;
    }
    if (ScreenCaptureConsent::preflight(m_settings)) {
        m_scrPermissionGranted = true;
        m_settings.setValue(SettingsKeys::screenshotContextEnabled, true);
        // The permission flag is not a stored setting, so its change is announced here and not
        // left to the write above.
        emit settingsChanged();
        return;
    }
    // Ask with our own dialog; the poll turns the switch on once the user agreed.
    m_showScreenConsent = true;
    emit screenConsentChanged();
    // The stored switch is still untouched at this point. The poll looks for the permission until
    // it is there or the page goes.
    m_scrPollTimer.start();
}

void SettingsViewModel::answerScreenConsent(bool allowed)
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::answerScreenConsent");
    // An answer that arrives with no dialog open, such as after disappear() has closed it, records
    // nothing.
    if (!m_showScreenConsent)
        return;
    m_showScreenConsent = false;
    emit screenConsentChanged();
    // Only the answer is stored here; turning the switch on is left to the next poll.
    ScreenCaptureConsent::record(m_settings, allowed);
}

void SettingsViewModel::pollScreenPermission()
{
    if (!ScreenCaptureConsent::preflight(m_settings))
        return;
    // Stopped before the write, so the poll turns the switch on once and does not undo a later
    // "off" by the user.
    m_scrPollTimer.stop();
    m_scrPermissionGranted = true;
    m_settings.setValue(SettingsKeys::screenshotContextEnabled, true);
    emit settingsChanged();
}

bool SettingsViewModel::showMenuBarIcon() const
{
    return storedSetting(m_settings, SettingsKeys::showMenuBarIcon).toBool();
}

void SettingsViewModel::setShowMenuBarIcon(bool visible)
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::setShowMenuBarIcon");
    setPresence(SettingsKeys::showMenuBarIcon, visible, &AppPresence::setMenuBarIconVisible);
}

bool SettingsViewModel::showDockIcon() const
{
    return storedSetting(m_settings, SettingsKeys::showDockIcon).toBool();
}

void SettingsViewModel::setShowDockIcon(bool visible)
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::setShowDockIcon");
    setPresence(SettingsKeys::showDockIcon, visible, &AppPresence::setDockIconVisible);
}

bool SettingsViewModel::trayMissing() const
{
    return m_services.presence && !m_services.presence->hasTrayHost();
}

// Covers both reasons the tray menu is out of reach: no tray host, or the icon switched off. With
// a host and the icon off, trayMissing() is false but this is true. Without presence both are
// false.
bool SettingsViewModel::trayMenuHidden() const
{
    return m_services.presence && (!m_services.presence->hasTrayHost() || !showMenuBarIcon());
}

bool SettingsViewModel::inAppMenu() const
{
    return !m_services.update.isDevBuild();
}

void SettingsViewModel::quitApplication()
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::quitApplication");
    if (m_services.presence)
        m_services.presence->quitApplication();
}

QList<PickerOption> SettingsViewModel::inputDeviceOptions() const
{
    // The automatic entry's value is an empty string, which inputDevice() returns for automatic
    // choice and setInputDevice() turns into nullopt.
    QList<PickerOption> options {{QStringLiteral("自动选择"), QString()}};
    if (!m_services.presence)
        return options;
    for (const AudioInputDevice &device : m_services.presence->inputDevices())
        options.append({device.isDefault ? device.name + QStringLiteral(" (默认)") : device.name, device.uid});
    return options;
}

QString SettingsViewModel::inputDevice() const
{
    if (!m_services.presence || m_services.presence->isInputDeviceAutomatic())
        return {};
    // No selected device reads the same as automatic choice.
    return m_services.presence->selectedInputDevice().value_or(QString());
}

void SettingsViewModel::setInputDevice(const QString &uid)
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::setInputDevice");
    if (!m_services.presence || uid == inputDevice())
        return;
    m_services.presence->selectInputDevice(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
}

// Shared by the tray and taskbar switches; apply is the AppPresence method that belongs to the
// key. An unchanged value neither writes nor applies anything. The setting is written first and
// regardless of presence, so the choice is kept even when nothing can be switched at once.
void SettingsViewModel::setPresence(const QString &key, bool visible, void (AppPresence::*apply)(bool))
{
    if (visible == storedSetting(m_settings, key).toBool())
        return;
    m_settings.setValue(key, visible);
    debugLog(LogTags::settings, key + QStringLiteral(" → ") + trueFalse(visible));
    if (m_services.presence)
        (m_services.presence->*apply)(visible);
}

void SettingsViewModel::setRetentionDays(int days)
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::setRetentionDays");
    // A number of days the history store does not accept is dropped, and the shown value stays as
    // it was.
    if (days == m_retentionDays || !HistoryStore::isValidRetention(days))
        return;
    // The held copy changes before the signal, so a binding that reads it in response gets the new
    // value.
    m_retentionDays = days;
    emit retentionDaysChanged();
    m_services.history.setRetentionDays(days);
}

QList<PickerOption> SettingsViewModel::retentionOptions() const
{
    QList<PickerOption> options;
    for (int days : {3, 7, 14, 30})
        options.append({QStringLiteral("%1 天").arg(days), days});
    return options;
}

void SettingsViewModel::appear()
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::appear");
    // The permission may have changed since it was last looked up. The signal goes out in any
    // case, as screenContextOn() depends on this flag.
    m_scrPermissionGranted = ScreenCaptureConsent::preflight(m_settings);
    emit settingsChanged();
    m_askAI.appear();
}

void SettingsViewModel::disappear()
{
    MainThread::expect(LogTags::settings, "SettingsViewModel::disappear");
    // Without this the poll could still turn the switch on after the user has left the page.
    m_scrPollTimer.stop();
    m_dictationHotKey.stopCapture();
    m_askAIHotKey.stopCapture();
    // The dialog closes without recording an answer, so leaving the page counts neither as consent
    // nor as refusal.
    if (m_showScreenConsent) {
        m_showScreenConsent = false;
        emit screenConsentChanged();
    }
}
