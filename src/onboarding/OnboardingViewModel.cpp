/*
 * Ties the page flow to the view models of the pages, so that the one for the current page is
 * running. Page view models ask to move by signal, the flow changes its page, and switchPage()
 * then stops the old page and starts the new one. m_runningPage remembers what was started,
 * separately from the flow's own page, and a negative value means that nothing runs. Page changes
 * before begin() or after end() therefore start nothing.
 */
#include "onboarding/OnboardingViewModel.h"

#include "onboarding/HotKeyDisplay.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "shared/NotificationCenter.h"

OnboardingViewModel::OnboardingViewModel(Services services, QObject *parent)
    : QObject(parent), m_settings(services.settings), m_flow(new OnboardingFlow(this)),
      m_permissions(new PermissionsViewModel(services.permissions, services.timers, this)),
      m_micTest(new MicTestViewModel(services.audio, services.timers, {}, this)),
      m_hotKeyTest(new HotKeyTestViewModel(services.settings, services.keys, services.timers, this)),
      m_hotKeySetup(new HotKeySetupViewModel(services.settings, services.keys, this))
{
    connect(m_flow, &OnboardingFlow::currentPageChanged, this, &OnboardingViewModel::switchPage);
    connect(m_permissions, &PermissionsViewModel::advanceRequested, m_flow, &OnboardingFlow::advance);
    connect(m_permissions, &PermissionsViewModel::finishRequested, m_flow, &OnboardingFlow::finish);
    connect(m_hotKeySetup, &HotKeySetupViewModel::confirmed, m_flow, &OnboardingFlow::backToTest);
}

OnboardingViewModel::~OnboardingViewModel()
{
    // The page view models are children, which QObject's destructor deletes later, so they can
    // still be stopped here.
    end();
}

HotKeyDisplay OnboardingViewModel::hotKey() const
{
    return HotKeyDisplay::current(m_settings);
}

void OnboardingViewModel::offerQuit(std::function<void()> quit)
{
    MainThread::expect(LogTags::onboarding, "OnboardingViewModel::offerQuit");
    const bool was = quitOffered();
    m_quit = std::move(quit);
    // Signals only when the offer appears or disappears. Swapping one quit function for another
    // changes nothing that the property shows.
    if (was != quitOffered())
        emit quitOfferedChanged();
}

void OnboardingViewModel::quit()
{
    MainThread::expect(LogTags::onboarding, "OnboardingViewModel::quit");
    if (!m_quit)
        return;
    debugLog(LogTags::onboarding, QStringLiteral("在新手引导中退出"));
    // A copy: the quit may take this view model along.
    const std::function<void()> quit = m_quit;
    quit();
}

void OnboardingViewModel::begin()
{
    MainThread::expect(LogTags::onboarding, "OnboardingViewModel::begin");
    // A repeated call, such as showing a window that is already open, must not restart the running
    // page.
    if (m_runningPage >= 0)
        return;
    m_runningPage = m_flow->currentPage();
    startPage(m_runningPage);
}

void OnboardingViewModel::end()
{
    MainThread::expect(LogTags::onboarding, "OnboardingViewModel::end");
    if (m_runningPage < 0)
        return;
    stopPage(m_runningPage);
    m_runningPage = -1;
}

void OnboardingViewModel::switchPage()
{
    if (m_runningPage < 0)
        return;
    // The flow has already moved on when its signal arrives, so the page to stop comes from
    // m_runningPage. The old page stops before the new one starts, which keeps their work from
    // overlapping.
    stopPage(m_runningPage);
    m_runningPage = m_flow->currentPage();
    startPage(m_runningPage);
}

void OnboardingViewModel::startPage(int page)
{
    switch (page) {
    case OnboardingFlow::permissions: m_permissions->start(); break;
    case OnboardingFlow::microphoneTest: m_micTest->start(); break;
    case OnboardingFlow::hotKeyTest: m_hotKeyTest->start(); break;
    case OnboardingFlow::hotKeySetup: m_hotKeySetup->start(); break;
    case OnboardingFlow::usageGuide:
        // hotKey() reads the settings afresh and keeps no copy, so this signal is what makes
        // bindings pick up a key stored since they last read it.
        emit hotKeyChanged();
        // Lets the user try a real dictation on this page.
        NotificationCenter::shared().post(Notifications::onboardingReadyForRecording);
        break;
    default: break;
    }
}

void OnboardingViewModel::stopPage(int page)
{
    switch (page) {
    case OnboardingFlow::permissions: m_permissions->stop(); break;
    case OnboardingFlow::microphoneTest: m_micTest->stop(); break;
    case OnboardingFlow::hotKeyTest: m_hotKeyTest->stop(); break;
    case OnboardingFlow::hotKeySetup: m_hotKeySetup->stop(); break;
    // The usage guide and the ready page start nothing that keeps running, so they have nothing to
    // stop.
    default: break;
    }
}
