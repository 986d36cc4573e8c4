#pragma once

#include "platform/AppInstallation.h"

// A user-prefix install as scripts/install lays it out: the whole tree in
// ~/.local/lib/parlinoonline, run from there (~/.local/bin holds a link).
// Updatable only when the running executable lies inside that tree and the
// tree is a real folder of this user. After an update the old tree waits in
// parlinoonline.previous, and parlinoonline.trial tells how far the new build
// has come and which tree (by its folder's inode) is on trial.
// parlinoonline.failed names a release that failed its trial. Each update
// check unpacks into a parlinoonline.staged-XXXXXX of its own, locked (flock)
// for as long as its process owns it.
class UserPrefixInstallation : public AppInstallation
{
public:
    UserPrefixInstallation(const QString &home, const QString &executablePath);

    // home/.local/lib/parlinoonline
    static QString rootFor(const QString &home);

    bool isUpdatable() const override { return !m_executableInTree.isEmpty(); }
    QString root() const override { return m_root; }
    QString executableInTree() const override { return m_executableInTree; }
    bool lockUpdates(std::chrono::milliseconds limit, QString *error) override;
    void unlockUpdates() override;
    QString prepareStagingFolder(QString *error) override;
    void sealStaged(const QString &staged) override;
    bool replace(const QString &staged, QString *error, bool *diskFull) override;
    Trial trial() const override;
    bool setTrial(Trial stage) override;
    void removePrevious() override;
    bool restorePrevious(QString *error) override;
    bool runsInstalledTree() const override;
    bool relaunch(const QStringList &arguments, QString *error) override;
    void endRelaunched(std::chrono::milliseconds limit) override;
    QString failedRelease() const override;
    void setFailedRelease(const QString &version) override;

    ~UserPrefixInstallation() override;

private:
    // The record of stage for the tree whose folder has inode tree; errno
    // tells why it failed.
    bool writeTrial(Trial stage, quint64 tree);
    // Why staged may not be swapped in (empty: it may).
    QString stagedRefusal(const QString &staged) const;
    void releaseStaging();

    QString m_root;
    QString m_executableInTree; // empty: not updatable
    QString m_previous;         // root.previous: the old tree while the new one is on trial
    QString m_trialFile;        // root.trial: the trial's stage
    int m_lockFd = -1;          // root.lock, locked while staging or swapping
    int m_stagingFd = -1;       // this process's staging folder, locked while it is its own
    int m_relaunchedFd = -1;    // a pidfd of the build relaunch() started
    QStringList m_sealed;       // what the staged tree held once unpacked
};
