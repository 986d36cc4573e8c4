#pragma once

#include "account/FeedbackUploader.h"
#include "app/AskAIManager.h"
#include "mainwindow/AppPresence.h"
#include "mainwindow/SettingsServices.h"
#include "shared/APIProxy.h"
#include "speech/HistoryStore.h"
#include "update/UpdateManager.h"

#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class FakeDesktop;
class KeyEventSource;
class Settings;

// Records what the settings page asked of the desktop presence.
class RecordingPresence : public AppPresence
{
public:
    void setMenuBarIconVisible(bool visible) override { calls << QStringLiteral("menuBar=%1").arg(visible); }
    void setDockIconVisible(bool visible) override { calls << QStringLiteral("dock=%1").arg(visible); }
    bool hasTrayHost() const override { return trayHost; }
    void quitApplication() override { calls << QStringLiteral("quit"); }
    QList<AudioInputDevice> inputDevices() const override { return devices; }
    std::optional<QString> selectedInputDevice() const override { return selected; }
    bool isInputDeviceAutomatic() const override { return !selected; }
    void selectInputDevice(const std::optional<QString> &uid) override
    {
        calls << QStringLiteral("device=%1").arg(uid.value_or(QStringLiteral("auto")));
        selected = uid;
        for (const auto &watch : watches)
            if (watch.first)
                watch.second();
    }
    void watchInputDevices(QObject *context, std::function<void()> changed) override
    {
        watches.append({context, std::move(changed)});
    }
    bool trayHost = true;
    QList<AudioInputDevice> devices;
    std::optional<QString> selected;
    QList<QPair<QPointer<QObject>, std::function<void()>>> watches;
    QStringList calls;
};

// The settings page's services over one settings file: the history in a
// folder of its own, the Ask AI sender on a desktop in memory, the feedback
// uploader and the update service talking to the service base stored in the
// settings (the update service at updateAddress where one is given), and the
// given key source.
class SettingsPageFixture
{
public:
    SettingsPageFixture(Settings &settings, std::shared_ptr<KeyEventSource> keys, UpdateManagerConfig update = {},
                        const APIProxy *updateAddress = nullptr);
    ~SettingsPageFixture();

    SettingsServices services(bool withPresence = true);

    Settings &settings;
    APIProxy proxy;
    QTemporaryDir folder;
    std::shared_ptr<FakeDesktop> desktop;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<AskAIManager> askAI;
    std::unique_ptr<FeedbackUploader> feedback;
    std::unique_ptr<UpdateManager> update;
    std::shared_ptr<KeyEventSource> keys;
    RecordingPresence presence;
};
