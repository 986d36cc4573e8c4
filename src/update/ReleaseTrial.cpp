#include "update/ReleaseTrial.h"

#include "shared/DebugLog.h"

using Trial = AppInstallation::Trial;

ReleaseTrial::ReleaseTrial(std::shared_ptr<AppInstallation> installation, Config config, QObject *parent)
    : QObject(parent)
    , m_installation(std::move(installation))
    , m_config(config)
{
    m_up.setSingleShot(true);
    m_proven.setSingleShot(true);
    connect(&m_up, &QTimer::timeout, this, [this] {
        if (isOwnTrial() && m_installation->trial() == Trial::running)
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
    if (stage != Trial::running && stage != Trial::up)
        return false;
    debugWarning(LogTags::update, QStringLiteral("新版本上次启动后未能正常运行，恢复原版本"));
    QString error;
    if (!m_installation->restorePrevious(&error)) {
        debugWarning(LogTags::update, QStringLiteral("恢复原版本失败: ") + error);
        return false;
    }
    letGo();
    if (!m_installation->relaunch(arguments, &error))
        debugWarning(LogTags::update, QStringLiteral("启动原版本失败: ") + error);
    return true;
}

void ReleaseTrial::begin()
{
    if (!isOwnTrial() || m_installation->trial() == Trial::none)
        return;
    m_installation->setTrial(Trial::running);
    m_onTrial = true;
    m_up.start(m_config.upAfter);
    m_proven.start(m_config.provenAfter);
}

void ReleaseTrial::end(int exitCode)
{
    if (m_onTrial && exitCode == 0)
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
