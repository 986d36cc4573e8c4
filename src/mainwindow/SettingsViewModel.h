#pragma once

#include "mainwindow/AboutUpdateModel.h"
#include "mainwindow/AskAISettingsModel.h"
#include "mainwindow/FeedbackFormModel.h"
#include "mainwindow/HotKeyRowModel.h"
#include "mainwindow/PickerOption.h"
#include "mainwindow/SettingsServices.h"

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

class AppPresence;
class Settings;

// The page's intervals; tests shorten them.
struct SettingsPageTiming {
    std::chrono::milliseconds screenPermissionPoll {1000};
    std::chrono::milliseconds feedbackSuccessHold = FeedbackFormModel::defaultSuccessHold;
};

// The settings page: every switch bound to its setting (a value written
// elsewhere shows at once), the two hot-key rows, Ask AI, the recording and
// assistance rows, the tray item and taskbar entry, the history's retention,
// the feedback form and the about block. What is not a setting lives only
// while the page does. Main thread only.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window model makes it")
    Q_PROPERTY(HotKeyRowModel *dictationHotKey READ dictationHotKey CONSTANT)
    Q_PROPERTY(HotKeyRowModel *askAIHotKey READ askAIHotKey CONSTANT)
    Q_PROPERTY(AskAISettingsModel *askAI READ askAI CONSTANT)
    Q_PROPERTY(FeedbackFormModel *feedback READ feedback CONSTANT)
    Q_PROPERTY(AboutUpdateModel *about READ about CONSTANT)

    Q_PROPERTY(bool soundEnabled READ soundEnabled WRITE setSoundEnabled NOTIFY settingsChanged)
    Q_PROPERTY(double soundVolume READ soundVolume WRITE setSoundVolume NOTIFY settingsChanged)
    Q_PROPERTY(QString soundVolumeText READ soundVolumeText NOTIFY settingsChanged)
    Q_PROPERTY(bool autoHotWordEnabled READ autoHotWordEnabled WRITE setAutoHotWordEnabled NOTIFY settingsChanged)
    // On only while the setting is on and the user has allowed screen capture.
    Q_PROPERTY(bool screenContextOn READ screenContextOn WRITE setScreenContextOn NOTIFY settingsChanged)
    Q_PROPERTY(bool showScreenConsent READ showScreenConsent NOTIFY screenConsentChanged)
    Q_PROPERTY(bool showMenuBarIcon READ showMenuBarIcon WRITE setShowMenuBarIcon NOTIFY settingsChanged)
    Q_PROPERTY(bool showDockIcon READ showDockIcon WRITE setShowDockIcon NOTIFY settingsChanged)
    // True where the desktop has no tray host: the page offers what the tray would.
    Q_PROPERTY(bool trayMissing READ trayMissing CONSTANT)
    // True while no tray icon shows (no tray host, or the icon switched off):
    // the page offers the tray's microphone choice and 退出.
    Q_PROPERTY(bool trayMenuHidden READ trayMenuHidden NOTIFY settingsChanged)
    // An installed copy has an entry in the desktop's application menu; a build tree has none.
    Q_PROPERTY(bool inAppMenu READ inAppMenu CONSTANT)
    // The tray's microphone choice: [{label, value}] with "" for the automatic choice.
    Q_PROPERTY(QList<PickerOption> inputDeviceOptions READ inputDeviceOptions NOTIFY inputDevicesChanged)
    Q_PROPERTY(QString inputDevice READ inputDevice WRITE setInputDevice NOTIFY inputDevicesChanged)
    Q_PROPERTY(int retentionDays READ retentionDays WRITE setRetentionDays NOTIFY retentionDaysChanged)
    // [{label, value}] of the retention picker, the value in days.
    Q_PROPERTY(QList<PickerOption> retentionOptions READ retentionOptions CONSTANT)

public:
    using Timing = SettingsPageTiming;

    SettingsViewModel(Settings &settings, const SettingsServices &services, QString version,
                      HotKeyCapture::FocusCheck ourWindowFocused, Timing timing = {}, QObject *parent = nullptr);
    ~SettingsViewModel() override;

    HotKeyRowModel *dictationHotKey() { return &m_dictationHotKey; }
    HotKeyRowModel *askAIHotKey() { return &m_askAIHotKey; }
    AskAISettingsModel *askAI() { return &m_askAI; }
    FeedbackFormModel *feedback() { return &m_feedback; }
    AboutUpdateModel *about() { return &m_about; }

    bool soundEnabled() const;
    void setSoundEnabled(bool enabled);
    double soundVolume() const;
    void setSoundVolume(double volume);
    QString soundVolumeText() const;
    bool autoHotWordEnabled() const;
    void setAutoHotWordEnabled(bool enabled);
    bool screenContextOn() const;
    void setScreenContextOn(bool on);
    bool showScreenConsent() const { return m_showScreenConsent; }
    bool showMenuBarIcon() const;
    void setShowMenuBarIcon(bool visible);
    bool showDockIcon() const;
    void setShowDockIcon(bool visible);
    bool trayMissing() const;
    bool trayMenuHidden() const;
    bool inAppMenu() const;
    Q_INVOKABLE void quitApplication();
    QList<PickerOption> inputDeviceOptions() const;
    QString inputDevice() const;
    void setInputDevice(const QString &uid);
    int retentionDays() const { return m_retentionDays; }
    void setRetentionDays(int days);
    QList<PickerOption> retentionOptions() const;

    bool isPollingScreenPermission() const { return m_scrPollTimer.isActive(); }

    // The page came on screen, or went: the permission is read again; the
    // permission poll and running captures end.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // The answer of our screen-capture consent dialog.
    Q_INVOKABLE void answerScreenConsent(bool allowed);

signals:
    void settingsChanged();
    void screenConsentChanged();
    void retentionDaysChanged();
    void inputDevicesChanged();

private:
    void pollScreenPermission();
    // Writes a presence setting, logs it and applies it at once where it can.
    void setPresence(const QString &key, bool visible, void (AppPresence::*apply)(bool));

    Settings &m_settings;
    SettingsServices m_services;
    HotKeyRowModel m_dictationHotKey;
    HotKeyRowModel m_askAIHotKey;
    AskAISettingsModel m_askAI;
    FeedbackFormModel m_feedback;
    AboutUpdateModel m_about;
    int m_retentionDays;
    bool m_scrPermissionGranted;
    bool m_showScreenConsent = false;
    QTimer m_scrPollTimer;
};
