#pragma once

#include "update/UpdateSignature.h"
#include "platform/AppInstallation.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class APIProxy;
class NotificationCenter;

struct UpdateManagerConfig {
    QString currentVersion; // empty: the application's version
    // The keys a release must be signed with. None: the keys built into the
    // application. Tests pass their own here; nothing else sets it.
    std::optional<QList<UpdatePublicKey>> trustedKeys;
    std::shared_ptr<AppInstallation> installation; // null: the running one
    QString scratchDir; // empty: "ParlinoOnline_update" in the private folder
    QStringList moduleFolders; // where the update module is looked for; empty: the usual folders
    qint64 maxManifestBytes = 64 * 1024;
    qint64 maxArchiveBytes = qint64(128) * 1024 * 1024; // a release is a few tens of MiB
    std::chrono::milliseconds manifestTimeout {10000};
    std::chrono::milliseconds downloadTimeout {300000};
    std::chrono::milliseconds launchDelay {3000};   // from checkOnLaunch() to its check
    std::chrono::milliseconds upToDateHold {3000};  // upToDate falls back to idle after this
    std::chrono::milliseconds quitDelay {500};      // from the hand-over to quitting this process
    std::chrono::milliseconds handOverLimit {30000}; // for the new build to take over
    std::chrono::milliseconds lockLimit {120000};    // for another process's update of the install to end
};

// Keeps a user-prefix install current: reads the service's manifest, downloads
// a newer release, checks its signature, unpacks it next to the installed
// tree and, once the user confirms, swaps the trees and starts the new build.
// All state lives on the main thread; views bind to the properties.
class UpdateManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY stateChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY latestVersionChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY releaseNotesChanged)
    Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY stateChanged)
    Q_PROPERTY(bool isDevBuild READ isDevBuild CONSTANT)

public:
    enum class State { downloading, error, idle, checking, upToDate, available, readyToInstall, installing };
    Q_ENUM(State)

    using Config = UpdateManagerConfig;
    // Gives the single-instance name to the build install() started and
    // tells whether it has come up (isUp) within the limit; one that has not
    // is ended (endNewBuild) and the name taken back.
    using HandOver = std::function<QCoro::Task<bool>(std::chrono::milliseconds limit, std::function<bool()> isUp,
                                                     std::function<void()> endNewBuild)>;

    // Each check reads the service address proxy holds at the time (start-up
    // may rewrite it after this manager is made).
    explicit UpdateManager(const APIProxy &proxy, Config config = {}, QObject *parent = nullptr);

    State state() const { return m_state; }
    QString errorMessage() const { return m_errorMessage; }       // with State::error
    double downloadProgress() const { return m_downloadProgress; } // with State::downloading, 0...1
    QString latestVersion() const { return m_latestVersion.value_or(QString()); }
    QString releaseNotes() const { return m_releaseNotes.value_or(QString()); }
    // A verified release waits for install().
    bool hasUpdate() const { return m_state == State::readyToInstall; }
    bool isDevBuild() const { return !m_installation->isUpdatable(); }

    // The check a few seconds after launch (updatable installs only).
    void checkOnLaunch();
    // A silent check leaves the state alone unless it finds a newer release.
    void checkForUpdates(bool silent);
    void downloadAndInstall();
    // The user's confirmation: swaps in the new tree, starts it and quits
    // once it is up; a build that never comes up is swapped out again. The
    // old tree stays until the new build has proven itself (see ReleaseTrial).
    void install();
    // Without one (a process that holds no single-instance name), a new build
    // that could be started counts as taken over; its trial settles the rest.
    void setHandOver(HandOver handOver) { m_handOver = std::move(handOver); }

    // Runs a silent check whenever "UpdateAvailable" is posted.
    void observeServiceNotices(NotificationCenter &center);

    // True when candidate is a later dotted version than current ("1.10" > "1.9",
    // "1.2" == "1.2.0"; pieces that are not numbers are dropped).
    static bool compareVersions(const QString &candidate, const QString &current);

signals:
    void stateChanged();
    void latestVersionChanged();
    void releaseNotesChanged();

private:
    QCoro::Task<> check();
    QCoro::Task<> download(QUrl url, QString version, QByteArray signatureText);
    // Runs work with m_busy set (the caller sets it) and clears it at the end.
    QCoro::Task<> whileBusy(QCoro::Task<> work);
    QCoro::Task<> swapAndRelaunch();
    // After a failed start of the new build: the old tree back in place.
    void restoreAfter(const QString &logLine);
    // The archive's address from the manifest; none (and the error state) when it may not be fetched.
    std::optional<QUrl> downloadUrl();
    // False, said once in the log, when no release key is trusted: nothing could ever be installed.
    bool hasReleaseKey();
    void setState(State state, const QString &errorMessage = {}, double progress = 0);
    // Logs logLine under the update tag and shows message.
    void fail(const QString &logLine, const QString &message);
    QString currentVersion() const;
    QString archivePath() const;

    const APIProxy &m_proxy;
    Config m_config;
    std::shared_ptr<AppInstallation> m_installation;
    QNetworkAccessManager m_network;
    State m_state = State::idle;
    QString m_errorMessage;
    double m_downloadProgress = 0;
    std::optional<QString> m_latestVersion;
    std::optional<QString> m_releaseNotes;
    std::optional<QString> m_downloadURL;
    QUrl m_manifestUrl;
    QByteArray m_signatureText;
    QString m_stagedTree;
    QString m_stagedVersion;
    HandOver m_handOver;
    bool m_busy = false;        // a check or a download runs
    bool m_reportCheck = false; // the running check shows its outcome (the user asked for it)
    bool m_saidNoReleaseKey = false;
};
