/*
 * Manages the main view's lifetime and what is carried from one view to the next. showWindow()
 * builds the view or brings back the one it has; release() hides it and arms a timer that leads to
 * dropKeptWindow(), while close() lets it go without waiting. Both ways end in dropWindow(), which
 * queues the deletion. A set m_dropTimer means a released window is waiting to go, and resetting
 * it calls that off.
 */
#include "mainwindow/MainWindowController.h"

#include "mainwindow/HistoryRetry.h"
#include "mainwindow/MainWindowViewModel.h"
#include "mainwindow/SettingsViewModel.h"
#include "mainwindow/SidebarViewModel.h"
#include "platform/FreedMemory.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"

#include <QColor>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// Whether one of the application's windows has the keyboard focus.
bool ourWindowFocused()
{
    return QGuiApplication::focusWindow() != nullptr;
}

// What a window manager's title bar and borders are taken to need while the
// window has not been shown yet and its own frame is unknown.
constexpr QMargins assumedFrame(8, 40, 8, 8);

} // namespace

MainWindowController::MainWindowController(AuthManager &auth, const APIProxy &proxy, TimerSource &timers,
                                           UpdateReadiness &update, Settings &settings, LibraryServices library,
                                           SettingsServices settingsServices, QString version, QString resourceDir,
                                           QObject *parent)
    : QObject(parent), m_auth(auth), m_timers(timers), m_update(update), m_settings(settings), m_library(library),
      m_retry(std::make_unique<HistoryRetry>(library, auth, proxy)),
      m_settingsServices(std::move(settingsServices)), m_version(std::move(version)),
      m_resourceDir(std::move(resourceDir))
{
}

// Defined here because the unique_ptr members need the complete HistoryRetry and QQuickView types
// to delete them.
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
    m_window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Set before the QML loads, so the view starts on the kept page instead of switching to it.
    // With nothing kept, the view model stays on its default, home.
    if (!m_keptSelection.isEmpty())
        m_viewModel->setSelection(m_keptSelection);
    // Initial properties are applied while the root object is created, so they have to be in place
    // before setSource().
    m_window->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(m_viewModel)}});
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Parlino/MainWindow/MainWindowView.qml")));
    // Load errors are only logged; the window is still placed and shown.
    for (const QQmlError &error : m_window->errors())
        debugWarning(LogTags::mainWindow, QStringLiteral("QML: ") + error.toString());
    // The close button hides the window: its place is read while it is still on screen.
    m_window->installEventFilter(this);
    fitToScreen(m_keptGeometry);
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close)
        rememberPlace();
    return QObject::eventFilter(watched, event);
}

void MainWindowController::rememberPlace()
{
    // A hidden window no longer knows its frame: its frame position would be
    // its client position, and each reopening would move it down by the title bar.
    if (m_window && m_window->isVisible())
        m_keptGeometry = QRect(m_window->framePosition(), m_window->size());
}

void MainWindowController::fitToScreen(QRect frame)
{
    const QSize preferred(minimumWidth, minimumHeight);
    QScreen *screen = m_window->screen();
    // With no screen to measure, only the size is set and the position is left alone.
    if (!screen) {
        m_window->setMinimumSize(preferred);
        m_window->resize(frame.isValid() ? frame.size().expandedTo(preferred) : preferred);
        return;
    }
    // The frame too stays inside the screen's free area, title bar included.
    const QRect available = screen->availableGeometry();
    const QMargins margins = m_window->frameMargins().isNull() ? assumedFrame : m_window->frameMargins();
    const QSize frameSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    // The largest client area that fits with its frame. An available 800x600 with the assumed
    // frame (16 wide, 48 high in total) leaves 784x552, and the minimum of 960x640 shrinks to
    // that, so the window can still fit. The 1x1 floor keeps the size positive.
    const QSize room = (available.size() - frameSize).expandedTo(QSize(1, 1));
    const QSize minimum = preferred.boundedTo(room);
    m_window->setMinimumSize(minimum);
    const QSize size = (frame.isValid() ? frame.size() : preferred).expandedTo(minimum).boundedTo(room);
    QPoint at = frame.isValid() ? frame.topLeft() : available.center() - QPoint(size.width() / 2, size.height() / 2);
    // The upper bounds leave space for the client area and its frame. On 1366x768 at 0,0, a
    // 960x640 window with the assumed frame gets x up to 390 and y up to 80, so a kept x of 1200
    // becomes 390.
    at.setX(std::clamp(at.x(), available.left(), available.left() + available.width() - size.width() - frameSize.width()));
    at.setY(std::clamp(at.y(), available.top(), available.top() + available.height() - size.height() - frameSize.height()));
    m_window->resize(size);
    m_window->setFramePosition(at);
}

void MainWindowController::showWindow()
{
    MainThread::expect(LogTags::mainWindow, "MainWindowController::showWindow");
    // Calls off a pending drop, even one already queued for the next turn of the event loop, as
    // that one checks m_dropTimer again.
    m_dropTimer.reset();
    // A visible window is refitted where it stands, which pulls it back in if the screen's free
    // area has shrunk. A hidden one goes to the kept place, as its own frame position is no longer
    // reliable.
    if (!m_window)
        build();
    else if (m_window->isVisible())
        fitToScreen(QRect(m_window->framePosition(), m_window->size()));
    else
        fitToScreen(m_keptGeometry);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void MainWindowController::release()
{
    MainThread::expect(LogTags::mainWindow, "MainWindowController::release");
    if (!m_window)
        return;
    // Has to come before hide(), since rememberPlace() ignores a hidden window.
    rememberPlace();
    m_window->hide();
    if (m_keepAfterRelease.count() <= 0) {
        dropKeptWindow();
        return;
    }
    m_dropTimer = m_timers.schedule(m_keepAfterRelease, false, [this] {
        // Not from inside the timer's own call: dropping the window ends it.
        QTimer::singleShot(0, this, [this] {
            if (m_dropTimer) {
                m_dropTimer.reset();
                dropKeptWindow();
            }
        });
    });
}

void MainWindowController::dropKeptWindow()
{
    if (!m_window)
        return;
    // Read before dropWindow(), which clears m_viewModel.
    m_keptSelection = m_viewModel->selection();
    rememberPlace();
    dropWindow();
    // Once the view tree is gone, give its memory back.
    QTimer::singleShot(500, &FreedMemory::giveBack);
}

void MainWindowController::close()
{
    MainThread::expect(LogTags::mainWindow, "MainWindowController::close");
    m_dropTimer.reset();
    m_keptSelection.clear();
    m_keptGeometry = {};
    dropWindow();
}

void MainWindowController::dropWindow()
{
    if (!m_window)
        return;
    m_window->close();
    // Ownership passes to the event loop, so a handler of this window that is still running can
    // return first. window() is null from here on, and m_viewModel is cleared as well because the
    // view model dies with its parent.
    m_window.release()->deleteLater();
    m_viewModel = nullptr;
}
