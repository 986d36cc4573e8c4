#include "onboarding/OnboardingWindowController.h"

#include "platform/WindowFit.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace {

// Close requests (the window manager's close, Alt+F4) are refused; where
// the guide offers 退出, they quit the application instead.
class CloseRefusal : public QObject
{
public:
    CloseRefusal(OnboardingViewModel *viewModel, QObject *parent) : QObject(parent), m_viewModel(viewModel) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            if (m_viewModel->quitOffered())
                QMetaObject::invokeMethod(m_viewModel, &OnboardingViewModel::quit, Qt::QueuedConnection);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    OnboardingViewModel *m_viewModel;
};

} // namespace

OnboardingWindowController::OnboardingWindowController(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

OnboardingWindowController::~OnboardingWindowController() = default;

QCoro::Task<bool> OnboardingWindowController::needsOnboarding(const Settings &settings, Permissions &permissions)
{
    if (!settings.boolValue(SettingsKeys::onboardingCompleted))
        co_return true;
    // Only what the user must grant brings the guide back. A capture device
    // missing now (unplugged, or a sound server that starts late) is no
    // permission: the dictation reports it when it happens.
    const PermissionStates states = co_await permissions.check();
    // A Wayland session never has them: the guide said so once, and the
    // start-up notice says so at every start.
    co_return !states.accessibility() && !states.waylandSession;
}

void OnboardingWindowController::build()
{
    m_window = std::make_unique<QQuickView>();
    m_viewModel = new OnboardingViewModel(m_services, m_window.get());
    connect(m_viewModel->flow(), &OnboardingFlow::finished, this, &OnboardingWindowController::complete);
    m_viewModel->offerQuit(m_quit);
    m_window->installEventFilter(new CloseRefusal(m_viewModel, m_window.get()));
    m_window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    m_window->setTitle(QStringLiteral("塔维"));
    m_window->setColor(Qt::white);
    // The guide keeps its designed size; the window shows it whole, scaled
    // down where the screen has less room.
    m_window->setResizeMode(QQuickView::SizeViewToRootObject);
    m_window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_window->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(m_viewModel)}});
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Parlino/Onboarding/OnboardingView.qml")));
    for (const QQmlError &error : m_window->errors())
        debugWarning(LogTags::onboarding, QStringLiteral("QML: ") + error.toString());
    const WindowFit fit = WindowFit::forWindow(*m_window, windowSize, false);
    m_window->contentItem()->setTransformOrigin(QQuickItem::TopLeft);
    m_window->contentItem()->setScale(fit.scale);
    fit.place(*m_window);
}

void OnboardingWindowController::offerQuit(std::function<void()> quit)
{
    MainThread::expect(LogTags::onboarding, "OnboardingWindowController::offerQuit");
    m_quit = std::move(quit);
    if (m_viewModel)
        m_viewModel->offerQuit(m_quit);
}

void OnboardingWindowController::show()
{
    MainThread::expect(LogTags::onboarding, "OnboardingWindowController::show");
    m_services.settings.setValue(SettingsKeys::onboardingCompleted, false);
    if (!m_window)
        build();
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    m_viewModel->begin();
    debugLog(LogTags::onboarding, QStringLiteral("显示新手引导"));
}

void OnboardingWindowController::complete()
{
    m_services.settings.setValue(SettingsKeys::onboardingCompleted, true);
    debugLog(LogTags::onboarding, QStringLiteral("新手引导完成"));
    if (m_window) {
        m_viewModel->end();
        m_window->hide();
        // The finishing click is still being handled inside the window.
        m_window.release()->deleteLater();
        m_viewModel = nullptr;
    }
    if (onCompleted) {
        const std::function<void()> completed = onCompleted;
        completed();
    }
}
