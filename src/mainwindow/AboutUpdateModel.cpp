/*
 * Turns the update service's state into the label, busy flag and confirmation text of the about
 * block, and its clicks into calls on that service. The service's state is not cached: both of its
 * signals are passed on as updateChanged, and the getters read it afresh. The only changing state
 * kept here is whether the confirmation is open.
 */
#include "mainwindow/AboutUpdateModel.h"

#include "shared/MainThread.h"
#include "update/UpdateManager.h"

AboutUpdateModel::AboutUpdateModel(UpdateManager &update, QString version, QObject *parent)
    : QObject(parent), m_update(update), m_version(std::move(version))
{
    connect(&m_update, &UpdateManager::stateChanged, this, &AboutUpdateModel::updateChanged);
    connect(&m_update, &UpdateManager::latestVersionChanged, this, &AboutUpdateModel::updateChanged);
}

QString AboutUpdateModel::versionText() const
{
    return QStringLiteral("Version ") + (m_version.isEmpty() ? QStringLiteral("?") : m_version);
}

QString AboutUpdateModel::buttonLabel() const
{
    switch (m_update.state()) {
    case UpdateManager::State::checking: return QStringLiteral("检查中...");
    case UpdateManager::State::upToDate: return QStringLiteral("当前已是最新版本");
    // busy() counts these two states as well, so the label and the busy flag agree while a release
    // is being prepared.
    case UpdateManager::State::available:
    case UpdateManager::State::downloading: return QStringLiteral("正在准备更新...");
    case UpdateManager::State::readyToInstall: return QStringLiteral("有新版本可用");
    case UpdateManager::State::idle:
    case UpdateManager::State::installing:
    case UpdateManager::State::error: break;
    }
    return QStringLiteral("检查更新");
}

bool AboutUpdateModel::busy() const
{
    const UpdateManager::State state = m_update.state();
    return state == UpdateManager::State::checking || state == UpdateManager::State::available
           || state == UpdateManager::State::downloading;
}

QString AboutUpdateModel::confirmMessage() const
{
    const QString version = m_update.latestVersion();
    if (version.isEmpty())
        return QStringLiteral("新版本已就绪，立即安装以体验。");
    return QStringLiteral("v") + version + QStringLiteral(" 已就绪，立即安装以体验。");
}

void AboutUpdateModel::press()
{
    MainThread::expect(LogTags::update, "AboutUpdateModel::press");
    // The state is read at the click, so a release that became ready just before opens the
    // confirmation instead of starting a check.
    if (m_update.state() == UpdateManager::State::readyToInstall)
        setShowConfirm(true);
    else
        m_update.checkForUpdates(false);
}

void AboutUpdateModel::install()
{
    MainThread::expect(LogTags::update, "AboutUpdateModel::install");
    setShowConfirm(false);
    m_update.install();
}

void AboutUpdateModel::later()
{
    MainThread::expect(LogTags::update, "AboutUpdateModel::later");
    setShowConfirm(false);
}

void AboutUpdateModel::setShowConfirm(bool show)
{
    // An unchanged value emits nothing, so later() on a closed confirmation is silent.
    if (show == m_showConfirm)
        return;
    m_showConfirm = show;
    emit confirmChanged();
}
