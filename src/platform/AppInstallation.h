#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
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
    // Staging and swapping trees are done by one process at a time (two
    // sessions of one user share the installation): held from lockUpdates()
    // until unlockUpdates(); waits at most limit. Blocks: off the main thread.
    virtual bool lockUpdates(std::chrono::milliseconds limit, QString *error) = 0;
    virtual void unlockUpdates() = 0;
    // An empty folder of this process's own on the same file system as
    // root(), for the new tree; what earlier updates left there, and whose
    // process has gone, is removed first. Empty on failure.
    virtual QString prepareStagingFolder(QString *error) = 0;
    // Once the new tree is unpacked in staged: notes what it holds, which
    // replace() checks.
    virtual void sealStaged(const QString &staged) = 0;
    // Puts the tree in staged in the place of root() in one step and keeps
    // the old tree beside it, the new one on trial (pending), until
    // removePrevious() or restorePrevious(), also in a later process. The
    // trial's record is written first, so that a process killed at any step
    // leaves a state the next launch settles. An older tree still kept from
    // an earlier update goes. A staged tree that is no longer this
    // process's, or no longer holds what sealStaged() noted, is refused. On
    // failure the old tree stays in place; *diskFull tells whether the file
    // system had no room (for the trial's record).
    virtual bool replace(const QString &staged, QString *error, bool *diskFull) = 0;

    // Where the trial of the tree replace() put in place stands. The old tree
    // is kept until the new build has proven itself; a start of it that ended
    // before is undone at the next launch. A kept old tree whose record is
    // missing, empty or damaged counts as running: not proven.
    enum class Trial {
        none,    // no old tree kept (or the tree on trial is not the installed one): nothing to prove or to undo
        pending, // swapped in, its build not started yet
        running, // its build has started and not yet been up for long
        up,      // its build has been up for a while and runs on
    };
    virtual Trial trial() const = 0;
    // Records the stage of the trial, when there is one; false when the
    // record could not be written.
    virtual bool setTrial(Trial stage) = 0;
    // The new tree has proven itself: the old one and the trial go.
    virtual void removePrevious() = 0;
    // The new tree failed: puts the old tree back in one step and removes the
    // new one and the trial.
    virtual bool restorePrevious(QString *error) = 0;
    // True when the running executable is the one installed now (false in
    // the process whose tree a self-update has just swapped out).
    virtual bool runsInstalledTree() const = 0;

    // Starts the installed executable again as a process of its own, with
    // arguments, without a shell. It finds relaunchedVariable set in its
    // environment and queues for the single-instance name instead of handing
    // over to this process; it has taken over once it holds that name and
    // its trial says it is up.
    static constexpr const char *relaunchedVariable = "PARLINO_RELAUNCHED_AFTER_UPDATE";
    virtual bool relaunch(const QStringList &arguments, QString *error) = 0;
    // Ends the build relaunch() started, if it still runs (SIGKILL: one that
    // hangs does not answer anything else), and waits at most limit for it
    // to be gone. Only that process, never another that took its id.
    virtual void endRelaunched(std::chrono::milliseconds limit) = 0;

    // The version of a release that failed its trial and was swapped out
    // again (empty: none); it is not offered again until a newer one comes.
    virtual QString failedRelease() const = 0;
    virtual void setFailedRelease(const QString &version) = 0;
};
