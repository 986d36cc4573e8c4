/*
 * Adapts UpdateManager to the UpdateReadiness interface: two of the manager's signals are
 * forwarded as the single changed(), and both getters ask the manager afresh, so no copy here can
 * go stale.
 */
#include "startup/UpdateManagerReadiness.h"

#include "update/UpdateManager.h"

UpdateManagerReadiness::UpdateManagerReadiness(UpdateManager &manager, QObject *parent)
    : UpdateReadiness(parent), m_manager(manager)
{
    connect(&m_manager, &UpdateManager::stateChanged, this, &UpdateReadiness::changed);
    connect(&m_manager, &UpdateManager::latestVersionChanged, this, &UpdateReadiness::changed);
}

bool UpdateManagerReadiness::readyToInstall() const
{
    return m_manager.state() == UpdateManager::State::readyToInstall;
}

std::optional<QString> UpdateManagerReadiness::latestVersion() const
{
    const QString version = m_manager.latestVersion();
    // An empty string means no version is known.
    return version.isEmpty() ? std::nullopt : std::optional<QString>(version);
}

void UpdateManagerReadiness::install()
{
    m_manager.install();
}
