#pragma once

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>

// One running application per user session, over the session D-Bus: the
// first instance owns the bus name, and a later launch asks it to reopen its
// main window instead of starting again.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.doduzodi.parlinoonline")
public:
    static inline const QString serviceName = QStringLiteral("com.doduzodi.parlinoonline");

    enum class Claim {
        first,     // this process owns the name; reopenRequested() reports later launches
        second,    // another instance runs and was asked to reopen
        noBus,     // no session bus: this process runs on its own
    };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // After a self-update started the new build (which queues for the name):
    // gives the name up and waits, at most limit, for another process to take
    // it and prove itself up (isUp true). True when the new build is up, or
    // let go of the name after it was up (a clean quit). Otherwise false: a
    // build that is not up by the limit, or that let go of the name without
    // being up (it died or quit at once), is ended (endNewBuild, which also
    // ends one that hangs before it took the name) and the name claimed back.
    QCoro::Task<bool> handOver(std::chrono::milliseconds limit, std::function<bool()> isUp,
                               std::function<void()> endNewBuild);

public slots:
    // Called over the bus by a later launch.
    Q_SCRIPTABLE void Reopen();

signals:
    void reopenRequested();

private:
    bool m_owner = false;
};
