#include "update/ReleaseTrial.h"

#include "shared/DebugLog.h"

#include <QCoreApplication>

using Trial = AppInstallation::Trial;

ReleaseTrial::ReleaseTrial(std::shared_ptr<AppInstallation> installation, Config config, QObject *parent)
    : QObject(parent)
    , m_installation(std::move(installation))
    , m_config(config)
{
    m_up.setSingleShot(true);
    m_proven.setSingleShot(true);
    // Fired by the event loop: a build that hangs before or inside it never says it is up.
    connect(&m_up, &QTimer::timeout, this, [this] {
        if (m_onTrial && isOwnTrial() && m_installation->trial() == Trial::running)
            m_installation->setTrial(Trial::up);
    });
    connect(&m_proven, &QTimer::timeout, this, &ReleaseTrial::prove);
}

bool ReleaseTrial::isOwnTrial() const
{
    // Not once a later update has swapped this build's tree out: the trial is then another's.
    return m_installation->isUpdatable() && m_installation->runsInstalledTree();
}

bool ReleaseTrial::rollBack(const QStringList &arguments, const std::function<void()> &letGo)
{
    if (!isOwnTrial())
        return false;
    const Trial stage = m_installation->trial();
    if (stage == Trial::none)
        return false;
    // The first start: on trial from now on, so that one that ends or hangs
    // before it is up is undone at the next launch.
    if (stage == Trial::pending && m_installation->setTrial(Trial::running)) {
        m_onTrial = true;
        return false;
    }
    debugWarning(LogTags::update, stage == Trial::pending ? QStringLiteral("无法记录新版本的试运行，恢复原版本")
                                                          : QStringLiteral("新版本上次启动后未能正常运行，恢复原版本"));
    QString error;
    if (!m_installation->restorePrevious(&error)) {
        debugWarning(LogTags::update, QStringLiteral("恢复原版本失败: ") + error);
        return false;
    }
    m_installation->setFailedRelease(QCoreApplication::applicationVersion());
    letGo();
    if (!m_installation->relaunch(arguments, &error))
        debugWarning(LogTags::update, QStringLiteral("启动原版本失败: ") + error);
    return true;
}

void ReleaseTrial::begin()
{
    if (!m_onTrial)
        return;
    m_up.start(m_config.upAfter);
    m_proven.start(m_config.provenAfter);
}

void ReleaseTrial::end(int exitCode)
{
    // A quit before the build was up proves nothing: it may not work at all.
    if (m_onTrial && exitCode == 0 && isOwnTrial() && m_installation->trial() == Trial::up)
        prove();
}

void ReleaseTrial::prove()
{
    m_up.stop();
    m_proven.stop();
    if (!std::exchange(m_onTrial, false) || !isOwnTrial() || m_installation->trial() == Trial::none)
        return;
    m_installation->removePrevious();
    debugLog(LogTags::update, QStringLiteral("新版本运行正常，已删除原版本"));
}
