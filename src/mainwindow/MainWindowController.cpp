#include "mainwindow/MainWindowController.h"

#include "mainwindow/HistoryRetry.h"
#include "mainwindow/MainWindowViewModel.h"
#include "mainwindow/SettingsViewModel.h"
#include "mainwindow/SidebarViewModel.h"
#include "shared/DebugLog.h"

#include <QColor>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

#include <algorithm>

namespace {

// Whether one of the application's windows has the keyboard focus.
bool ourWindowFocused()
{
    return QGuiApplication::focusWindow() != nullptr;
}

} // namespace

MainWindowController::MainWindowController(AuthManager &auth, TimerSource &timers, UpdateReadiness &update,
                                           Settings &settings, LibraryServices library,
                                           SettingsServices settingsServices, QString version, QString resourceDir,
                                           QObject *parent)
    : QObject(parent), m_auth(auth), m_timers(timers), m_update(update), m_settings(settings), m_library(library),
      m_retry(std::make_unique<HistoryRetry>(library, auth, settings)),
      m_settingsServices(std::move(settingsServices)), m_version(std::move(version)),
      m_resourceDir(std::move(resourceDir))
{
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::build()
{
    m_window = std::make_unique<QQuickView>();
    auto *sidebar = new SidebarViewModel(m_update, m_settings, m_version, m_resourceDir, m_window.get());
    m_viewModel = new MainWindowViewModel(m_auth, m_timers, *sidebar, m_library, *m_retry, m_window.get());
    m_viewModel->setSettingsPageFactory([this](QObject *parent) -> QObject * {
        return new SettingsViewModel(m_settings, m_settingsServices, m_version, ourWindowFocused, {}, parent);
    });
    m_window->setTitle(QStringLiteral("塔维"));
    m_window->setColor(QColor::fromRgbF(0.961f, 0.961f, 0.969f));
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    m_window->setMinimumSize(QSize(minimumWidth, minimumHeight));
    m_window->resize(minimumWidth, minimumHeight);
    m_window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (!m_keptSelection.isEmpty())
        m_viewModel->setSelection(m_keptSelection);
    m_window->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(m_viewModel)}});
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Parlino/MainWindow/MainWindowView.qml")));
    for (const QQmlError &error : m_window->errors())
        debugLog(LogTags::mainWindow, QStringLiteral("QML: ") + error.toString());
    if (m_keptGeometry.isValid()) {
        m_window->setGeometry(m_keptGeometry);
    } else if (QScreen *screen = m_window->screen()) {
        const QRect available = screen->availableGeometry();
        m_window->setPosition(available.center() - QPoint(minimumWidth / 2, minimumHeight / 2));
    }
}

void MainWindowController::showWindow()
{
    if (!m_window) {
        build();
    } else if (m_window->width() < minimumWidth || m_window->height() < minimumHeight) {
        m_window->resize(std::max(m_window->width(), minimumWidth), std::max(m_window->height(), minimumHeight));
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void MainWindowController::release()
{
    if (!m_window)
        return;
    m_keptSelection = m_viewModel->selection();
    m_keptGeometry = m_window->geometry();
    dropWindow();
}

void MainWindowController::close()
{
    m_keptSelection.clear();
    m_keptGeometry = {};
    dropWindow();
}

void MainWindowController::dropWindow()
{
    if (!m_window)
        return;
    m_window->close();
    m_window.release()->deleteLater();
    m_viewModel = nullptr;
}
