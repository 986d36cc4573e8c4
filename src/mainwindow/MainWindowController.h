#pragma once

#include "mainwindow/LibraryServices.h"
#include "mainwindow/SettingsServices.h"
#include "shared/TimerSource.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <chrono>
#include <memory>

class APIProxy;
class AuthManager;
class HistoryRetry;
class MainWindowViewModel;
class QQuickView;
class Settings;
class UpdateReadiness;

// The application's one ordinary window: the sidebar beside the selected page.
// The first showWindow() builds it; later calls bring it back (closing it with
// its close button only hides it, so the page and the window's size stay).
// release() hides it and, unless showWindow() comes within keepAfterRelease
// (a reopening then only shows it again), drops the view tree, so a closed
// main window costs no memory, and gives the freed memory back; it remembers
// the page, size and position: the next showWindow() builds the window again
// as it was. close() ends it and forgets all that; the next
// showWindow() builds a new one on the home page, centred. Both let the
// window go at the next turn of the event loop, so they may be called from
// inside one of its own handlers. Main thread only.
class MainWindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 960;
    static constexpr int minimumHeight = 640;
    static constexpr std::chrono::minutes defaultKeepAfterRelease {3};

    // version is the label under the title; resourceDir holds the mascot pictures.
    MainWindowController(AuthManager &auth, const APIProxy &proxy, TimerSource &timers, UpdateReadiness &update,
                         Settings &settings,
                         LibraryServices library, SettingsServices settingsServices, QString version,
                         QString resourceDir = QStringLiteral(":/"), QObject *parent = nullptr);
    ~MainWindowController() override;

    void showWindow();
    void release();
    void close();
    void setKeepAfterRelease(std::chrono::milliseconds keep) { m_keepAfterRelease = keep; }

    // The window while one is built; null otherwise.
    QQuickView *window() const { return m_window.get(); }
    MainWindowViewModel *viewModel() const { return m_viewModel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    // Sizes and places the window inside the screen's available area: frame
    // is its frame's place and its size (none: the first size, centred).
    void fitToScreen(QRect frame);
    // Keeps the frame's place and the window's size while the window is on screen.
    void rememberPlace();
    void dropWindow();
    // Drops the window kept since release(), remembering it for the next build.
    void dropKeptWindow();

    AuthManager &m_auth;
    TimerSource &m_timers;
    UpdateReadiness &m_update;
    Settings &m_settings;
    const LibraryServices m_library;
    // Outlives the window: a re-recognition finishes when the window goes.
    std::unique_ptr<HistoryRetry> m_retry;
    const SettingsServices m_settingsServices;
    const QString m_version;
    const QString m_resourceDir;
    std::unique_ptr<QQuickView> m_window;
    // Children of the window: they go with it.
    MainWindowViewModel *m_viewModel = nullptr;
    // What release() keeps for the next build; empty after close().
    QString m_keptSelection;
    // The frame's position and the window's size, as last seen on screen.
    QRect m_keptGeometry;
    std::chrono::milliseconds m_keepAfterRelease = defaultKeepAfterRelease;
    // Runs from release() until the kept window goes.
    std::unique_ptr<Timer> m_dropTimer;
};
