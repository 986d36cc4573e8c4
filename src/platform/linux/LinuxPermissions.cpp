/*
 * Collects what the application can currently use and opens the desktop's sound settings. check()
 * reads the consent and the session type directly, runs the blocking device and X server probes
 * under a time limit, then awaits the accessibility bus. recordScreenCaptureConsent() writes to
 * the same settings that check() reads the consent from. Apart from construction, the methods
 * expect the main thread.
 */
#include "platform/linux/LinuxPermissions.h"

#include "platform/AccessibilityBus.h"
#include "platform/AudioBackend.h"
#include "platform/DesktopSession.h"
#include "platform/ScreenCaptureConsent.h"
#include "platform/linux/XInputKeyEventSource.h"
#include "shared/BlockingWork.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// A sound server that does not answer in this time counts as absent.
constexpr std::chrono::milliseconds soundServerLimit{3000};

struct SettingsTool {
    QString program;
    QStringList arguments;
};

// The desktops' own settings tools, in order of preference, per pane.
QList<SettingsTool> toolsFor(Permissions::Pane pane)
{
    // A pane without a case gets an empty list, so openSystemSettings() reports failure.
    switch (pane) {
    case Permissions::Pane::microphone:
        return {{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
                {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
                {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}}};
    }
    return {};
}

} // namespace

std::unique_ptr<Permissions> Permissions::create(AudioBackend &audio, Settings &settings)
{
    return std::make_unique<LinuxPermissions>(audio, settings);
}

LinuxPermissions::LinuxPermissions(AudioBackend &audio, Settings &settings) : m_audio(audio), m_settings(settings) {}

QCoro::Task<PermissionStates> LinuxPermissions::check()
{
    MainThread::expect(LogTags::permissions, "LinuxPermissions::check");
    PermissionStates states;
    states.screenCapture = ScreenCaptureConsent::preflight(m_settings);
    states.waylandSession = DesktopSession::isWayland();
    AudioBackend *audio = &m_audio;
    // The task is a local: g++ 12 destroys a lambda that stands inside a
    // co_await expression twice (scripts/check-coawait).
    auto probing = runWithTimeout<std::pair<bool, bool>>(
        soundServerLimit, [audio](std::stop_token) -> std::optional<std::pair<bool, bool>> {
            // Both probes share one limit, so a stall in either loses both answers. The microphone
            // counts as present with at least one input device.
            return std::make_pair(!audio->inputDevices().isEmpty(), XInputKeyEventSource::sessionHasXInput21());
        });
    const std::optional<std::pair<bool, bool>> blocking = co_await std::move(probing);
    // On a timeout both states keep the values PermissionStates starts with.
    if (blocking) {
        states.microphone = blocking->first;
        // Under XWayland the X server answers, but its events come only from
        // its own clients: hot keys need an X11 session.
        states.keyEvents = blocking->second && !states.waylandSession;
    }
    states.accessibilityBus = co_await AccessibilityBus::isEnabledForApplications();
    co_return states;
}

QCoro::Task<bool> LinuxPermissions::enableAccessibilityBus()
{
    MainThread::expect(LogTags::permissions, "LinuxPermissions::enableAccessibilityBus");
    // Hands on the bus's own task; this method is no coroutine itself.
    return AccessibilityBus::enableForApplications();
}

void LinuxPermissions::recordScreenCaptureConsent(bool granted)
{
    MainThread::expect(LogTags::permissions, "LinuxPermissions::recordScreenCaptureConsent");
    ScreenCaptureConsent::record(m_settings, granted);
}

bool LinuxPermissions::openSystemSettings(Pane pane)
{
    MainThread::expect(LogTags::permissions, "LinuxPermissions::openSystemSettings");
    for (const SettingsTool &tool : toolsFor(pane)) {
        // An empty path means the tool was not found; the next one is tried, as it is when a start
        // fails.
        const QString program = QStandardPaths::findExecutable(tool.program);
        if (program.isEmpty())
            continue;
        if (QProcess::startDetached(program, tool.arguments)) {
            debugLog(LogTags::permissions, QStringLiteral("打开系统设置: ") + tool.program);
            // True says that the tool was started, not that it showed the pane.
            return true;
        }
    }
    debugWarning(LogTags::permissions, QStringLiteral("未找到系统设置工具"));
    return false;
}
