#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What the sidebar needs of the self-update service: whether a downloaded
// update waits to be installed, the version it brings, and a way to install it.
// The update service implements it (or is wrapped by a small adapter); changes
// are announced with changed() on the main thread.
class UpdateReadiness : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // True only while the update service is in its ready-to-install state.
    virtual bool readyToInstall() const = 0;
    // The version of the last manifest read; none before the first check.
    virtual std::optional<QString> latestVersion() const = 0;
    // Writes and starts the installer; the service reports failure in its own state.
    virtual void install() = 0;

signals:
    void changed();
};
