#pragma once

#include "onboarding/HotKeySetupViewModel.h"
#include "onboarding/HotKeyTestViewModel.h"
#include "onboarding/MicTestViewModel.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/PermissionsViewModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AudioBackend;
class KeyEventSource;
class Permissions;
class Settings;
class TimerSource;

// The guide behind the onboarding window: the page flow and one view model
// per page. A page's view model runs while its page is the current one:
// it starts when the page comes and stops when the page goes, so a page
// shown again starts afresh. Main thread only.
class OnboardingViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding window controller makes it")
    Q_PROPERTY(OnboardingFlow *flow READ flow CONSTANT)
    Q_PROPERTY(PermissionsViewModel *permissions READ permissions CONSTANT)
    Q_PROPERTY(MicTestViewModel *micTest READ micTest CONSTANT)
    Q_PROPERTY(HotKeyTestViewModel *hotKeyTest READ hotKeyTest CONSTANT)
    Q_PROPERTY(HotKeySetupViewModel *hotKeySetup READ hotKeySetup CONSTANT)
    Q_PROPERTY(HotKeyDisplay hotKey READ hotKey NOTIFY hotKeyChanged)
    // True where no tray menu offers 退出: the guide offers it itself.
    Q_PROPERTY(bool quitOffered READ quitOffered NOTIFY quitOfferedChanged)
public:
    struct Services {
        Settings &settings;
        Permissions &permissions;
        AudioBackend &audio;
        std::shared_ptr<KeyEventSource> keys;
        TimerSource &timers;
    };

    explicit OnboardingViewModel(Services services, QObject *parent = nullptr);
    ~OnboardingViewModel() override;

    OnboardingFlow *flow() const { return m_flow; }
    PermissionsViewModel *permissions() const { return m_permissions; }
    MicTestViewModel *micTest() const { return m_micTest; }
    HotKeyTestViewModel *hotKeyTest() const { return m_hotKeyTest; }
    HotKeySetupViewModel *hotKeySetup() const { return m_hotKeySetup; }
    // The stored dictation hot key in words: side, symbol, name.
    HotKeyDisplay hotKey() const;

    bool quitOffered() const { return bool(m_quit); }
    // The application's quit while the guide is to offer it; empty: not offered.
    void offerQuit(std::function<void()> quit);
    Q_INVOKABLE void quit();

    // The window came on screen: the first page starts.
    void begin();
    // The guide ends: the current page stops.
    void end();

signals:
    void hotKeyChanged();
    void quitOfferedChanged();

private:
    void switchPage();
    void startPage(int page);
    void stopPage(int page);

    Settings &m_settings;
    OnboardingFlow *m_flow;
    PermissionsViewModel *m_permissions;
    MicTestViewModel *m_micTest;
    HotKeyTestViewModel *m_hotKeyTest;
    HotKeySetupViewModel *m_hotKeySetup;
    // The page that runs now; -1 before begin() and after end().
    int m_runningPage = -1;
    std::function<void()> m_quit;
};
