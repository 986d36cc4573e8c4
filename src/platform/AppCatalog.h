#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// An application the desktop can start (an XDG desktop entry).
struct InstalledApp
{
    QString id;       // desktop-entry id without ".desktop", e.g. "org.gnome.TextEditor"
    QString name;     // the entry's name in the user's language
    QString iconName; // an icon theme name or an absolute file path; empty when none
};

// An application with a window on screen.
struct RunningApp
{
    // The desktop-entry id when one matches its window, else its window class.
    QString id;
    QString name;     // the matching entry's name; empty when no entry matches
    QString iconName;
    quint64 window = 0; // its top-most normal window
};

// The applications of the desktop: installed, running, the web browser.
// Main thread only, except where a call says otherwise.
class AppCatalog
{
public:
    virtual ~AppCatalog() = default;

    virtual std::optional<InstalledApp> installedApp(const QString &id) = 0;
    // Applications with a normal top-level window (minimised ones too),
    // other than this process, one entry each, top-most first.
    virtual QList<RunningApp> runningApps() = 0;
    // The id of the user's default web browser; empty when the desktop does not say.
    virtual QCoro::Task<QString> defaultBrowser() = 0;

    // Reports the outcome of a launch: an empty text on success, else why it
    // failed. It may be called on any thread.
    using LaunchDone = std::function<void(QString error)>;
    // Starts the installed application id as its desktop entry says.
    virtual void launch(const QString &id, LaunchDone done) = 0;
    // Opens a web page in the default browser. False when the desktop refused.
    virtual bool openUrl(const QUrl &url) = 0;

    // The catalog of this session (XDG desktop entries, X11 windows).
    static std::shared_ptr<AppCatalog> create();
};
