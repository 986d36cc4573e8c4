// The input-device side of AudioRecorder: which microphone the system
// records from, and the events that make the recorder look again.
#include "speech/AudioRecorder.h"

#include "shared/DebugLog.h"
#include "platform/LidState.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "platform/SystemWakeMonitor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

std::optional<QString> manualDeviceSetting()
{
    Settings &settings = Settings::shared();
    if (!settings.contains(SettingsKeys::manualInputDeviceUID))
        return std::nullopt;
    return settings.stringValue(SettingsKeys::manualInputDeviceUID);
}

const AudioInputDevice *findByUid(const QList<AudioInputDevice> &devices, const QString &uid)
{
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&uid](const AudioInputDevice &device) { return device.uid == uid; });
    return found == devices.end() ? nullptr : &*found;
}

} // namespace

QList<AudioInputDevice> AudioRecorder::listInputDevices() const
{
    return m_backend.inputDevices();
}

bool AudioRecorder::isClamshellMode() const
{
    return m_lid.isLidClosed();
}

bool AudioRecorder::isManualSelection() const
{
    return manualDeviceSetting().has_value();
}

void AudioRecorder::prepare()
{
    setSelectedDeviceUID(manualDeviceSetting());
    rebuildEngine();

    installDeviceListeners();
    const AutoSwitch result = evaluateAutoSwitch(QStringLiteral("启动"));
    if (result.switched) {
        rebuildEngine();
        if (result.deviceName) {
            QTimer::singleShot(m_timing.autoSwitchNoticeDelay, this, [this, name = *result.deviceName] {
                if (m_onDeviceAutoSwitched)
                    m_onDeviceAutoSwitched(name);
            });
        }
    }
    m_cachedScreenIDs = currentScreenIDs();
    observeScreens();
    if (!m_wakeObserver)
        m_wakeObserver = connect(&m_wake, &SystemWakeMonitor::woke, this,
                                 [this] { scheduleRebuild(QStringLiteral("系统唤醒")); });
}

void AudioRecorder::installDeviceListeners()
{
    if (m_deviceListener)
        return;
    m_deviceListener = connect(&m_backend, &AudioBackend::devicesChanged, this,
                               [this] { scheduleRebuild(QStringLiteral("设备列表变化")); });
}

void AudioRecorder::removeDeviceListeners()
{
    if (!m_deviceListener)
        return;
    disconnect(m_deviceListener);
    m_deviceListener = {};
}

QSet<QString> AudioRecorder::currentScreenIDs() const
{
    QSet<QString> ids;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        for (const QScreen *screen : QGuiApplication::screens())
            ids.insert(screen->name());
    }
    return ids;
}

void AudioRecorder::observeScreens()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || !m_screenObservers.isEmpty())
        return;
    // Queued: the screen list is up to date only after the signal.
    m_screenObservers = {
        connect(app, &QGuiApplication::screenAdded, this, &AudioRecorder::onScreensChanged, Qt::QueuedConnection),
        connect(app, &QGuiApplication::screenRemoved, this, &AudioRecorder::onScreensChanged,
                Qt::QueuedConnection),
    };
}

void AudioRecorder::onScreensChanged()
{
    const QSet<QString> ids = currentScreenIDs();
    if (ids == m_cachedScreenIDs)
        return;
    m_cachedScreenIDs = ids;
    scheduleRebuild(QStringLiteral("屏幕配置变化"));
}

void AudioRecorder::setInputDevice(const std::optional<QString> &uid)
{
    if (uid)
        Settings::shared().setValue(SettingsKeys::manualInputDeviceUID, *uid);
    else
        Settings::shared().remove(SettingsKeys::manualInputDeviceUID);
    setSelectedDeviceUID(uid);
    if (m_isRecording) {
        m_needsRebuild = true;
        return;
    }
    if (uid) {
        rebuildEngine();
        return;
    }
    const AutoSwitch result = evaluateAutoSwitch(QStringLiteral("切回自动模式"));
    if (rebuildEngine() && result.switched && result.deviceName && m_onDeviceAutoSwitched)
        m_onDeviceAutoSwitched(*result.deviceName);
}

AudioRecorder::AutoSwitch AudioRecorder::evaluateAutoSwitch(const QString &reason)
{
    if (m_isRecording)
        return {};
    const QList<AudioInputDevice> devices = listInputDevices();
    const bool lidClosed = isClamshellMode();

    if (const std::optional<QString> manual = manualDeviceSetting()) {
        const AudioInputDevice *chosen = findByUid(devices, *manual);
        if (!chosen) {
            Settings::shared().remove(SettingsKeys::manualInputDeviceUID);
            debugLog(QStringLiteral("[Recorder] 手动选择的设备已断开，切换到自动模式"));
        } else if (chosen->isBuiltIn && lidClosed) {
            debugLog(QStringLiteral("[Recorder] 合盖状态，手动选择的内置麦不可用，进入自动切换"));
        } else {
            if (selectedDeviceUID() != manual)
                setSelectedDeviceUID(manual);
            return {};
        }
    }

    const auto defaultDevice = std::find_if(devices.begin(), devices.end(),
                                            [](const AudioInputDevice &device) { return device.isDefault; });
    const bool hasDefault = defaultDevice != devices.end();
    if (lidClosed) {
        if (hasDefault && !defaultDevice->isBuiltIn)
            return {};
        const auto external = std::find_if(devices.begin(), devices.end(),
                                           [](const AudioInputDevice &device) { return !device.isBuiltIn; });
        if (external == devices.end() || selectedDeviceUID() == external->uid)
            return {};
        setSelectedDeviceUID(external->uid);
        debugLog(QStringLiteral("[Recorder] ") + reason + QStringLiteral(" → 自动切换至 ") + external->name
                 + QStringLiteral("（合盖模式）"));
        return {true, external->name};
    }

    const std::optional<QString> selected = selectedDeviceUID();
    if (!selected || manualDeviceSetting())
        return {};
    const AudioInputDevice *previous = findByUid(devices, *selected);
    const QString previousName = previous ? previous->name : QStringLiteral("?");
    setSelectedDeviceUID(std::nullopt);
    const QString newName = hasDefault ? defaultDevice->name : QStringLiteral("系统默认");
    debugLog(QStringLiteral("[Recorder] ") + reason + QStringLiteral(" → 自动切回 ") + newName
             + QStringLiteral("（开盖模式，之前: ") + previousName + QStringLiteral("）"));
    return {true, newName};
}

void AudioRecorder::applySelectedDevice(quint32 systemDefault)
{
    const std::optional<QString> selected = selectedDeviceUID();
    if (!selected) {
        debugLog(QStringLiteral("[Recorder] 使用系统默认输入设备（自动模式）"));
        return;
    }
    const QList<AudioInputDevice> devices = listInputDevices();
    const AudioInputDevice *target = findByUid(devices, *selected);
    if (!target) {
        QStringList available;
        for (const AudioInputDevice &device : devices)
            available.append(QStringLiteral("\"%1(id=%2)\"").arg(device.name).arg(device.id));
        debugLog(QStringLiteral("[Recorder] ❌ 找不到设备 uid=") + *selected + QStringLiteral("，可用: [")
                 + available.join(QStringLiteral(", ")) + QStringLiteral("]"));
        return;
    }
    const QString prefix = QStringLiteral("[Recorder] 🎯 目标设备: %1 (id=%2, ").arg(target->name).arg(target->id);
    if (const std::optional<AudioStreamFormat> format = m_backend.deviceInputFormat(target->id))
        debugLog(prefix + QStringLiteral("%1Hz, %2ch)").arg(format->sampleRate, 0, 'f', 1).arg(format->channels));
    else
        debugLog(prefix + QStringLiteral("格式查询失败)"));

    if (target->id == systemDefault) {
        debugLog(QStringLiteral("[Recorder] ℹ️ 目标设备已是系统默认，无需切换"));
        return;
    }
    QString error;
    if (m_backend.setDefaultInputDevice(target->uid, &error)) {
        const quint32 now = m_backend.defaultInputDevice();
        debugLog(QStringLiteral("[Recorder] ✅ 系统默认输入已切换: ") + deviceName(systemDefault)
                 + QStringLiteral(" → ") + deviceName(now) + QStringLiteral(" (id=%1)").arg(now));
    } else {
        debugLog(QStringLiteral("[Recorder] ❌ 修改系统默认输入失败: ") + error);
    }
}
