/*
 * Declares an adapter that holds the UpdateManager by reference and keeps no update state of its
 * own, so the manager must outlive it.
 */
#pragma once

#include "mainwindow/UpdateReadiness.h"

class UpdateManager;

// The sidebar's view of the self-update service.
class UpdateManagerReadiness : public UpdateReadiness
{
    Q_OBJECT
public:
    explicit UpdateManagerReadiness(UpdateManager &manager, QObject *parent = nullptr);

    bool readyToInstall() const override;
    std::optional<QString> latestVersion() const override;
    void install() override;

private:
    UpdateManager &m_manager;
};
