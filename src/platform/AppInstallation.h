#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The installed copy of the application that a self-update may replace. Only
// a user-owned install is updatable; a build tree or a system package is a
// development build and is left to its owner.
class AppInstallation
{
public:
    virtual ~AppInstallation() = default;

    // The installation of the running process.
    static std::shared_ptr<AppInstallation> current();

    // False for a development build: nothing below may be used then.
    virtual bool isUpdatable() const = 0;
    // The folder that holds the whole installed tree.
    virtual QString root() const = 0;
    // The running executable's path inside root() ("bin/parlinoonline").
    virtual QString executableInTree() const = 0;
    // An empty folder on the same file system as root(), for the new tree;
    // whatever an earlier update left there is removed first. Empty on failure.
    virtual QString prepareStagingFolder(QString *error) = 0;
    // Puts the tree in staged in the place of root() in one step and keeps
    // the old tree beside it until removePrevious() or restorePrevious(). On
    // failure the old tree stays in place.
    virtual bool replace(const QString &staged, QString *error) = 0;
    // After replace(): the old tree is no longer needed.
    virtual void removePrevious() = 0;
    // After replace(): puts the old tree back in one step and removes the new one.
    virtual bool restorePrevious(QString *error) = 0;
    // Starts the installed executable again as a process of its own, with
    // arguments, without a shell. It finds relaunchedVariable set in its
    // environment and queues for the single-instance name instead of handing
    // over to this process; it counts as started once it holds that name.
    static constexpr const char *relaunchedVariable = "PARLINO_RELAUNCHED_AFTER_UPDATE";
    virtual bool relaunch(const QStringList &arguments, QString *error) = 0;
};
