#pragma once

#include "platform/AppCatalog.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <optional>

// What a top-level window says about the application it belongs to.
struct WindowClass
{
    QString applicationId; // _GTK_APPLICATION_ID (GTK) or _KDE_NET_WM_DESKTOP_FILE (Qt, KDE)
    QString wmClass;       // class part of WM_CLASS
    QString wmInstance;    // instance part of WM_CLASS
};

// The XDG desktop entries of this user and the system, through GIO (which
// searches $XDG_DATA_HOME and $XDG_DATA_DIRS, follows the entries' language
// variants and knows their Exec rules). Main thread only, except launch().
class DesktopEntries
{
public:
    static DesktopEntries &shared();

    // The entry with this id ("org.gnome.TextEditor"); none when there is no
    // such entry, it is hidden, or its TryExec program is missing.
    std::optional<InstalledApp> find(const QString &id) const;
    // The entry a window belongs to: the id the window names, else the entry
    // whose StartupWMClass is the window's class or instance, else an entry
    // named like the class or instance.
    std::optional<InstalledApp> forWindow(const WindowClass &window);

    // Starts the entry as it says (its Exec line split into arguments and run
    // without a shell, or D-Bus activation). Blocking; safe from any thread.
    // An empty text on success, else why it failed.
    static QString launch(const QString &id);

private:
    const QHash<QString, QString> &startupClasses();

    // Lower-cased StartupWMClass -> entry id; read again after a while, so
    // that applications installed meanwhile are found.
    QHash<QString, QString> m_startupClasses;
    QElapsedTimer m_startupClassesAge;
    // What forWindow() found for a window class, until the index is read again.
    QHash<QString, std::optional<InstalledApp>> m_windowApps;
};
