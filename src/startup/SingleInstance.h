#pragma once

#include <QObject>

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

public slots:
    // Called over the bus by a later launch.
    Q_SCRIPTABLE void Reopen();

signals:
    void reopenRequested();

private:
    bool m_owner = false;
};
