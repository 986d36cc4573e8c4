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
    // it and prove itself up (isUp true), or to let go of it again. True when
    // the new build is up, has let go of the name up (a clean quit), or still
    // holds the name at the limit; false (the name claimed back) when none
    // took it or it let go without being up (it died).
    QCoro::Task<bool> handOver(std::chrono::milliseconds limit, std::function<bool()> isUp);

public slots:
    // Called over the bus by a later launch.
    Q_SCRIPTABLE void Reopen();

signals:
    void reopenRequested();

private:
    bool m_owner = false;
};
