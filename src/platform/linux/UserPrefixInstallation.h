#pragma once

#include "platform/AppInstallation.h"

// A user-prefix install as scripts/install lays it out: the whole tree in
// ~/.local/lib/parlinoonline, run from there (~/.local/bin holds a link).
// Updatable only when the running executable lies inside that tree and the
// tree is a real folder of this user. After an update the old tree waits in
// parlinoonline.previous, and parlinoonline.trial tells how far the new build
// has come.
class UserPrefixInstallation : public AppInstallation
{
public:
    UserPrefixInstallation(const QString &home, const QString &executablePath);

    // home/.local/lib/parlinoonline
    static QString rootFor(const QString &home);

    bool isUpdatable() const override { return !m_executableInTree.isEmpty(); }
    QString root() const override { return m_root; }
    QString executableInTree() const override { return m_executableInTree; }
    QString prepareStagingFolder(QString *error) override;
    bool replace(const QString &staged, QString *error) override;
    Trial trial() const override;
    void setTrial(Trial stage) override;
    void removePrevious() override;
    bool restorePrevious(QString *error) override;
    bool runsInstalledTree() const override;
    bool relaunch(const QStringList &arguments, QString *error) override;

private:
    bool writeTrial(Trial stage);

    QString m_root;
    QString m_executableInTree; // empty: not updatable
    QString m_previous;         // root.previous: the old tree while the new one is on trial
    QString m_trialFile;        // root.trial: the trial's stage
};
