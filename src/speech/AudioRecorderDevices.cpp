// The input-device side of AudioRecorder: which microphone the system
// records from, and the events that make the recorder look again.
#include "speech/AudioRecorder.h"

#include "platform/LidState.h"
#include "platform/ScreenChangeMonitor.h"
#include "platform/SystemWakeMonitor.h"
#include "shared/DebugLog.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/InputDevicePolicy.h"

#include <algorithm>

// A missing key stands for automatic mode. A stored value, even an empty string, counts as a
// manual choice.
std::optional<QString> AudioRecorder::manualDeviceSetting() const
{
    if (!m_settings.contains(SettingsKeys::manualInputDeviceUID))
        return std::nullopt;
    return m_settings.stringValue(SettingsKeys::manualInputDeviceUID);
}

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

// The engine is first built with the stored choice and built again only if the automatic
// evaluation reports a switch. The connections made here are guarded, so a second call does not
// double them.
void AudioRecorder::prepare()
{
    setSelectedDeviceUID(manualDeviceSetting());
    rebuildEngine();

    installDeviceListeners();
    const AutoSwitch result = evaluateAutoSwitch(QStringLiteral("启动"));
    if (result.switched) {
        rebuildEngine();
        if (result.deviceName) {
            // The notice goes through a timer, and the callback is looked up when the timer fires,
            // so one installed after prepare() has returned is still called. The name is captured
            // by value because result is gone by then.
            m_noticeTimer = m_timers.schedule(autoSwitchNoticeDelay, false, [this, name = *result.deviceName] {
                if (m_onDeviceAutoSwitched)
                    m_onDeviceAutoSwitched(name);
            });
        }
    }
    // Filled before the observer is connected, so that the first screensChanged is compared with a
    // real set and not with an empty one.
    m_cachedScreenIDs = m_screens.screenIDs();
    if (!m_screenObserver)
        m_screenObserver = connect(&m_screens, &ScreenChangeMonitor::screensChanged, this,
                                   &AudioRecorder::onScreensChanged);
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
    // installDeviceListeners() tests this handle, so clearing it lets a later call connect again.
    m_deviceListener = {};
}

void AudioRecorder::onScreensChanged()
{
    const QSet<QString> ids = m_screens.screenIDs();
    // A signal that leaves the same set of ids, such as one for a mere change of order, triggers
    // no rebuild.
    if (ids == m_cachedScreenIDs)
        return;
    m_cachedScreenIDs = ids;
    scheduleRebuild(QStringLiteral("屏幕配置变化"));
}

// No uid means a return to automatic mode. The setting must be written or removed before
// evaluateAutoSwitch() runs, because that reads it back through manualDeviceSetting().
void AudioRecorder::setInputDevice(const std::optional<QString> &uid)
{
    // The choice first: whoever watches the setting reads it at once.
    setSelectedDeviceUID(uid);
    if (uid)
        m_settings.setValue(SettingsKeys::manualInputDeviceUID, *uid);
    else
        m_settings.remove(SettingsKeys::manualInputDeviceUID);
    if (m_isRecording) {
        // The engine is left alone during a take. The selection and the setting are already
        // stored, and the flag records that a rebuild is still owed.
        m_needsRebuild = true;
        return;
    }
    if (uid) {
        rebuildEngine();
        return;
    }
    const AutoSwitch result = evaluateAutoSwitch(QStringLiteral("切回自动模式"));
    // rebuildEngine() stands first in the condition so that it runs whether or not a switch
    // happened; behind result.switched it would be skipped. The callback is told only of a switch
    // whose rebuild succeeded.
    if (rebuildEngine() && result.switched && result.deviceName && m_onDeviceAutoSwitched)
        m_onDeviceAutoSwitched(*result.deviceName);
}

// InputDevicePolicy::decide() makes the choice from the device list, the lid state, the stored
// choice and the current selection; this method carries it out on the settings and the selection.
// It does not touch the engine, so prepare() and setInputDevice() rebuild it themselves.
AudioRecorder::AutoSwitch AudioRecorder::evaluateAutoSwitch(const QString &reason)
{
    // During a recording neither the setting nor the selection may move, so the answer is "not
    // switched" without asking the policy.
    if (m_isRecording)
        return {};
    const InputDevicePolicy::Decision decision = InputDevicePolicy::decide(
        {listInputDevices(), isClamshellMode(), manualDeviceSetting(), selectedDeviceUID()});
    if (decision.forgetManualChoice) {
        m_settings.remove(SettingsKeys::manualInputDeviceUID);
        debugWarning(LogTags::recorder, QStringLiteral("手动选择的设备已断开，切换到自动模式"));
    }
    if (decision.manualBuiltInOverridden)
        debugLog(LogTags::recorder, QStringLiteral("合盖状态，手动选择的内置麦不可用，进入自动切换"));
    // Stored for Switch::none as well: the policy can change the selection without a switch being
    // reported.
    setSelectedDeviceUID(decision.selectedDeviceUID);
    switch (decision.switchKind) {
    case InputDevicePolicy::Switch::none:
        return {};
    case InputDevicePolicy::Switch::toExternal:
        debugLog(LogTags::recorder, reason + QStringLiteral(" → 自动切换至 ") + decision.deviceName
                 + QStringLiteral("（合盖模式）"));
        break;
    case InputDevicePolicy::Switch::backToDefault:
        debugLog(LogTags::recorder, reason + QStringLiteral(" → 自动切回 ") + decision.deviceName
                 + QStringLiteral("（开盖模式，之前: ") + decision.previousName + QStringLiteral("）"));
        break;
    }
    return {true, decision.deviceName};
}

// Puts the selection into effect by making that device the system's default input. systemDefault
// is the id of the current default, used to spare a needless change and to name the old device in
// the log.
void AudioRecorder::applySelectedDevice(quint32 systemDefault)
{
    const std::optional<QString> selected = selectedDeviceUID();
    if (!selected) {
        debugLog(LogTags::recorder, QStringLiteral("使用系统默认输入设备（自动模式）"));
        return;
    }
    const QList<AudioInputDevice> devices = listInputDevices();
    const auto target = std::find_if(devices.begin(), devices.end(),
                                     [&selected](const AudioInputDevice &device) { return device.uid == *selected; });
    // A selected uid that is no longer listed leaves the system default as it is; the log names
    // the devices that were there.
    if (target == devices.end()) {
        QStringList available;
        for (const AudioInputDevice &device : devices)
            available.append(QStringLiteral("\"%1(id=%2)\"").arg(device.name).arg(device.id));
        debugWarning(LogTags::recorder, QStringLiteral("❌ 找不到设备 uid=") + *selected + QStringLiteral("，可用: [")
                     + available.join(QStringLiteral(", ")) + QStringLiteral("]"));
        return;
    }
    const QString prefix = QStringLiteral("🎯 目标设备: %1 (id=%2, ").arg(target->name).arg(target->id);
    // The format is queried for the log only, so a failed query does not stop the switch below.
    if (const std::optional<AudioStreamFormat> format = m_backend.deviceInputFormat(target->id))
        debugLog(LogTags::recorder, prefix + QStringLiteral("%1Hz, %2ch)").arg(format->sampleRate, 0, 'f', 1).arg(format->channels));
    else
        debugWarning(LogTags::recorder, prefix + QStringLiteral("格式查询失败)"));

    if (target->id == systemDefault) {
        debugLog(LogTags::recorder, QStringLiteral("ℹ️ 目标设备已是系统默认，无需切换"));
        return;
    }
    QString error;
    if (m_backend.setDefaultInputDevice(target->uid, &error)) {
        // Read back from the backend, so the log shows the default now in force and not merely the
        // one asked for.
        const quint32 now = m_backend.defaultInputDevice();
        debugLog(LogTags::recorder, QStringLiteral("✅ 系统默认输入已切换: ") + deviceName(systemDefault)
                 + QStringLiteral(" → ") + deviceName(now) + QStringLiteral(" (id=%1)").arg(now));
    } else {
        debugWarning(LogTags::recorder, QStringLiteral("❌ 修改系统默认输入失败: ") + error);
    }
}
