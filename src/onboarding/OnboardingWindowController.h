#pragma once

#include "onboarding/OnboardingViewModel.h"

#include <QCoroTask>
#include <QObject>
#include <QSize>

#include <functional>
#include <memory>

class QQuickView;

// The first-run guide's window: 468 × 630, centred, without a title bar,
// and not closable by the user; the guide ends only through its last page,
// or, where it offers 退出 (no tray menu does), by quitting the application,
// which its close request (Alt+F4) then does too. Main thread only.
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

    // Offers the application's quit in the guide (empty: offers none), as
    // long as no tray menu offers it.
    void offerQuit(std::function<void()> quit);

    // Whether the guide is to be shown: never finished, or accessibility is
    // missing (in an X11 session: a Wayland session never has it). Neither
    // the capture device nor the screen permission plays a part.
    static QCoro::Task<bool> needsOnboarding(const Settings &settings, Permissions &permissions);

    // The window while the guide runs; null before show() and after the end.
    QQuickView *window() const { return m_window.get(); }
    OnboardingViewModel *viewModel() const { return m_viewModel; }

private:
    void build();
    void complete();

    Services m_services;
    std::function<void()> m_quit;
    std::unique_ptr<QQuickView> m_window;
    // A child of the window: it goes with it.
    OnboardingViewModel *m_viewModel = nullptr;
};
