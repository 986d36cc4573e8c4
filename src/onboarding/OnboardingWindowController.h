#pragma once

#include "onboarding/OnboardingViewModel.h"

#include <QCoroTask>
#include <QObject>
#include <QSize>

#include <functional>
#include <memory>

class QQuickView;

// The first-run guide's window: 468 × 630, centred, without a title bar,
// and not closable by the user; the guide ends only through its last page.
// Main thread only.
class OnboardingWindowController : public QObject
{
    Q_OBJECT
public:
    using Services = OnboardingViewModel::Services;
    static constexpr QSize windowSize{468, 630};

    explicit OnboardingWindowController(Services services, QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    // Called once when the user has finished the guide, after the window is gone.
    std::function<void()> onCompleted;

    // Stores "onboardingCompleted" false (a guide quit half-way is offered
    // again), then opens the window on its first page and activates it.
    void show();

    // Whether the guide is to be shown: never finished, or accessibility is
    // missing. Neither the capture device nor the screen permission plays a part.
    static QCoro::Task<bool> needsOnboarding(const Settings &settings, Permissions &permissions);

    // The window while the guide runs; null before show() and after the end.
    QQuickView *window() const { return m_window.get(); }
    OnboardingViewModel *viewModel() const { return m_viewModel; }

private:
    void build();
    void complete();

    Services m_services;
    std::unique_ptr<QQuickView> m_window;
    // A child of the window: it goes with it.
    OnboardingViewModel *m_viewModel = nullptr;
};
