#pragma once

#include "platform/AppInstallation.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

struct ReleaseTrialConfig {
    // Up this long with its windows built: the build that started it may quit.
    std::chrono::milliseconds upAfter {10000};
    // Running this long: the old tree goes.
    std::chrono::milliseconds provenAfter {60000};
};

// The first start of a build that a self-update installed. The tree it
// replaced is kept until this build has proven itself: it has run for a
// while, or it has quit cleanly after it was up (its event loop ran long
// enough to say so). A start that ended otherwise (a crash, a kill, a hang
// killed, a quit before it was up) is undone at the next launch: the old tree
// is put back, the release noted as failed, and the old build started in
// this one's place.
class ReleaseTrial : public QObject
{
    Q_OBJECT
public:
    using Config = ReleaseTrialConfig;

    explicit ReleaseTrial(std::shared_ptr<AppInstallation> installation, Config config = {}, QObject *parent = nullptr);

    // Once this process holds the single-instance name (no other start of
    // this build runs): true when an earlier start of it ended before it had
    // proven itself (or this start cannot be recorded); the old tree is then
    // back and its build started with arguments, and this process ends.
    // letGo is called before that build starts, for this process to give up
    // what it would need (the data folder). False: this process runs on, on
    // trial when its tree is, from here on (a hang before the event loop is
    // a failed start too).
    bool rollBack(const QStringList &arguments, const std::function<void()> &letGo);
    // When the event loop is about to run: the clocks of the trial start.
    void begin();
    // After the event loop: a clean quit (exit code 0) proves the build once it was up.
    void end(int exitCode);

private:
    bool isOwnTrial() const;
    void prove();

    std::shared_ptr<AppInstallation> m_installation;
    Config m_config;
    bool m_onTrial = false;
    QTimer m_up;
    QTimer m_proven;
};
