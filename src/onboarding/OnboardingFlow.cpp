/*
 * Holds the current page of the guide and maps between six pages and five dots. The moves pass
 * through setPage(), which signals real changes only, so asking for the page already shown
 * restarts nothing.
 */
#include "onboarding/OnboardingFlow.h"

#include "shared/MainThread.h"

#include <algorithm>

int OnboardingFlow::activeDot() const
{
    // Pages 0 to 2 match their dots. Later pages shift down by one, so usageGuide (4) gets dot 3,
    // and hotKeySetup (3) shares dot 2 with the test it belongs to.
    return m_page <= hotKeyTest ? m_page : m_page - 1;
}

void OnboardingFlow::advance()
{
    MainThread::expect(LogTags::onboarding, "OnboardingFlow::advance");
    setPage(m_page == hotKeyTest ? usageGuide : std::min(m_page + 1, int(ready)));
}

void OnboardingFlow::goToSetup()
{
    MainThread::expect(LogTags::onboarding, "OnboardingFlow::goToSetup");
    setPage(hotKeySetup);
}

void OnboardingFlow::backToTest()
{
    MainThread::expect(LogTags::onboarding, "OnboardingFlow::backToTest");
    setPage(hotKeyTest);
}

void OnboardingFlow::navigateToDot(int dot)
{
    MainThread::expect(LogTags::onboarding, "OnboardingFlow::navigateToDot");
    if (dot < 0 || dot >= dotCount)
        return;
    // The inverse of activeDot(): dot 3 leads to page 4, so no dot reaches the set-up page.
    setPage(dot <= hotKeyTest ? dot : dot + 1);
}

void OnboardingFlow::finish()
{
    MainThread::expect(LogTags::onboarding, "OnboardingFlow::finish");
    // A double click on the last button must not finish the guide twice.
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}

void OnboardingFlow::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit currentPageChanged();
}
