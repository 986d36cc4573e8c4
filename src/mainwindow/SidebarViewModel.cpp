/*
 * Gives the sidebar its texts and picture, and passes on changes from the update service and the
 * settings. Update state and hot key are not cached: each getter asks again, and the constructor's
 * connections only tell QML when to do so. Version and mascot are settled at construction, which
 * is why their properties can be constant.
 */
#include "mainwindow/SidebarViewModel.h"

#include "mainwindow/UpdateReadiness.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "ui/HotKeys.h"

#include <QDir>
#include <QFileInfo>

namespace {

QUrl pictureUrl(const QString &path)
{
    // QML loads resources by URL, so ":/TAVI-Logo.png" becomes "qrc:/TAVI-Logo.png"; other paths
    // become file URLs.
    if (path.startsWith(QLatin1String(":/")))
        return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}

QUrl findMascot(const QString &resourceDir)
{
    const QDir dir(resourceDir);
    // The order is the preference: the first name that exists as a file wins.
    for (const char *name : {"DoduZodiCat.svg", "TAVI-Logo.png"}) {
        const QString path = dir.filePath(QLatin1String(name));
        if (QFileInfo(path).isFile())
            return pictureUrl(path);
    }
    return {};
}

} // namespace

SidebarViewModel::SidebarViewModel(UpdateReadiness &update, Settings &settings, const QString &version,
                                   const QString &resourceDir, QObject *parent)
    : QObject(parent), m_update(update), m_settings(settings), m_version(version), m_mascot(findMascot(resourceDir))
{
    connect(&m_update, &UpdateReadiness::changed, this, &SidebarViewModel::updateChanged);
    connect(&m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        // The displayed name is built from these three settings together, so a change to one of
        // them is enough to make it stale.
        if (key == SettingsKeys::hotKeyType || key == SettingsKeys::hotKeyCode || key == SettingsKeys::hotKeyModifiers)
            emit hotKeyNameChanged();
    });
}

QString SidebarViewModel::versionLabel() const
{
    return QStringLiteral("v ") + (m_version.isEmpty() ? QStringLiteral("?") : m_version);
}

bool SidebarViewModel::updateReady() const
{
    return m_update.readyToInstall();
}

QString SidebarViewModel::updateAlertMessage() const
{
    if (const auto version = m_update.latestVersion())
        return QStringLiteral("v") + *version + QStringLiteral(" 已就绪，立即安装以体验。");
    return QStringLiteral("新版本已就绪，立即安装以体验。");
}

QString SidebarViewModel::hotKeyName() const
{
    const HotKeys::StoredHotKey key = HotKeys::storedHotKey(m_settings, SettingsKeys::hotKeyPrefix);
    return HotKeys::displayName(key.kind, key.code, key.modifiers);
}

void SidebarViewModel::installUpdate()
{
    // The state can change while the alert is open, so it is asked again at the moment of the
    // click.
    if (m_update.readyToInstall())
        m_update.install();
}
