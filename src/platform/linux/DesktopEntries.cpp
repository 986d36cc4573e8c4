/*
 * Turns desktop ids and window classes into installed applications, and starts them, through GIO.
 * find() and launch() both go through load(), which reads the entry anew, and describe() copies
 * what it found into an InstalledApp. forWindow() adds two caches on top, the StartupWMClass index
 * and the answers per window; startupClasses() empties both together once the index is 10 seconds
 * old.
 */
#include "platform/linux/DesktopEntries.h"

#include "shared/MainThread.h"

// GIO's headers use "signals" as a field name; this file uses no Qt signals.
#undef signals
#include <gio/gdesktopappinfo.h>

#include <memory>

namespace {

constexpr qint64 startupClassesMaxAgeMs = 10000;
// Ids longer than this name no entry (an id is a file name).
constexpr qsizetype maxIdLength = 255;

const QString suffix = QStringLiteral(".desktop");

struct GObjectDeleter
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfo = std::unique_ptr<GDesktopAppInfo, GObjectDeleter>;

// Ids are kept without the suffix, so "firefox.desktop" becomes "firefox"; load() puts it back.
QString idOf(const char *desktopId)
{
    QString id = QString::fromUtf8(desktopId);
    if (id.endsWith(suffix))
        id.chop(suffix.size());
    return id;
}

AppInfo load(const QString &id)
{
    if (id.isEmpty() || id.size() > maxIdLength || id.contains(QLatin1Char('/')))
        return nullptr;
    AppInfo info(g_desktop_app_info_new((id + suffix).toUtf8().constData()));
    if (info && g_desktop_app_info_get_is_hidden(info.get()))
        return nullptr;
    return info;
}

QString iconNameOf(GDesktopAppInfo *info)
{
    // The icon stays owned by info and must not be released here.
    GIcon *icon = g_app_info_get_icon(G_APP_INFO(info));
    if (!icon)
        return {};
    if (G_IS_THEMED_ICON(icon)) {
        const gchar *const *names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        return names && names[0] ? QString::fromUtf8(names[0]) : QString();
    }
    if (G_IS_FILE_ICON(icon)) {
        // g_file_get_path() returns a copy to free, or null for a file without a local path, which
        // ends as an empty text.
        gchar *path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
        const QString text = QString::fromUtf8(path);
        g_free(path);
        return text;
    }
    return {};
}

InstalledApp describe(GDesktopAppInfo *info)
{
    return InstalledApp {
        idOf(g_app_info_get_id(G_APP_INFO(info))),
        QString::fromUtf8(g_app_info_get_name(G_APP_INFO(info))),
        iconNameOf(info),
    };
}

} // namespace

DesktopEntries &DesktopEntries::shared()
{
    static DesktopEntries entries;
    return entries;
}

std::optional<InstalledApp> DesktopEntries::find(const QString &id) const
{
    const AppInfo info = load(id);
    if (!info)
        return std::nullopt;
    return describe(info.get());
}

std::optional<InstalledApp> DesktopEntries::forWindow(const WindowClass &window)
{
    MainThread::expect(LogTags::platform, "DesktopEntries::forWindow");
    // Asked several times a second while a window is awaited: each answer
    // is kept as long as the StartupWMClass index is.
    const QHash<QString, QString> &classes = startupClasses();
    // Looked up only after startupClasses(), which may just have emptied this map. The line breaks
    // keep the three parts apart, so "a" with "bc" and "ab" with "c" give different keys.
    const QString key = window.applicationId + QLatin1Char('\n') + window.wmClass + QLatin1Char('\n') + window.wmInstance;
    if (const auto known = m_windowApps.constFind(key); known != m_windowApps.constEnd())
        return *known;
    std::optional<InstalledApp> found = find(window.applicationId);
    for (const QString &name : {window.wmClass, window.wmInstance}) {
        const auto it = classes.constFind(name.toLower());
        if (!found && !name.isEmpty() && it != classes.constEnd())
            found = find(*it);
    }
    // Last, the names serve as ids themselves, as written before lower-cased: class "Gimp" without
    // an index match tries "Gimp", then the instance, then "gimp".
    for (const QString &name : {window.wmClass, window.wmInstance, window.wmClass.toLower(), window.wmInstance.toLower()})
        if (!found)
            found = find(name);
    // A miss is stored too, so an unknown window costs no new search until the index is rebuilt.
    m_windowApps.insert(key, found);
    return found;
}

const QHash<QString, QString> &DesktopEntries::startupClasses()
{
    // The timer is invalid until the first scan; at 9999 ms the index is still used, at 10000 ms
    // it is read again.
    if (m_startupClassesAge.isValid() && m_startupClassesAge.elapsed() < startupClassesMaxAgeMs)
        return m_startupClasses;
    m_startupClasses.clear();
    m_windowApps.clear();
    GList *all = g_app_info_get_all();
    for (GList *item = all; item; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data))
            continue;
        auto *info = G_DESKTOP_APP_INFO(item->data);
        const char *startupClass = g_desktop_app_info_get_startup_wm_class(info);
        const char *id = g_app_info_get_id(G_APP_INFO(info));
        const QString key = startupClass ? QString::fromUtf8(startupClass).toLower() : QString();
        if (!key.isEmpty() && id && !m_startupClasses.contains(key)) // the first entry with a class keeps it
            m_startupClasses.insert(key, idOf(id));
    }
    // The index holds copies of the ids, so it does not depend on the entries released here.
    g_list_free_full(all, g_object_unref);
    m_startupClassesAge.start();
    return m_startupClasses;
}

QString DesktopEntries::launch(const QString &id)
{
    const AppInfo info = load(id);
    if (!info)
        return QStringLiteral("没有这个应用的桌面文件: ") + id;
    GError *error = nullptr;
    if (g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error))
        return {};
    const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("未知错误");
    g_clear_error(&error);
    return reason;
}
