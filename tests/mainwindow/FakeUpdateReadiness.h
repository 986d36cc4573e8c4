/*
 * Lets a test push an update state in through set() and read back how often install() ran, with
 * the single changed signal announcing both.
 */
#pragma once

#include "mainwindow/UpdateReadiness.h"

// An update service that is told its state and counts installs.
class FakeUpdateReadiness : public UpdateReadiness
{
    Q_OBJECT
    Q_PROPERTY(int installs MEMBER installs NOTIFY changed)
public:
    using UpdateReadiness::UpdateReadiness;

    bool readyToInstall() const override { return ready; }
    std::optional<QString> latestVersion() const override { return version; }
    void install() override
    {
        ++installs;
        emit changed();
    }

    Q_INVOKABLE void set(bool isReady, const QString &latest)
    {
        ready = isReady;
        // An empty string becomes nullopt, so callers of latestVersion() never get a present but
        // empty version.
        version = latest.isEmpty() ? std::nullopt : std::optional<QString>(latest);
        emit changed();
    }

    bool ready = false;
    std::optional<QString> version;
    int installs = 0;
};
