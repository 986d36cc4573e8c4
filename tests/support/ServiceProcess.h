#pragma once

#include <QProcess>
#include <QString>

// Runs the built parlino-service for one test process: on a free loopback
// port, with a random dev token and with test scenarios allowed (unless told
// otherwise). The binary comes from PARLINO_SERVICE_BIN, which ctest sets.
// The service is killed when the object goes.
class ServiceProcess
{
public:
    enum class Scenarios { Allowed, Ignored };

    explicit ServiceProcess(Scenarios scenarios = Scenarios::Allowed);
    ~ServiceProcess();

    // Starts the service, with these options besides the usual ones, and
    // waits (at most 10 s) until it listens.
    bool start(const QStringList &extraArguments = {});
    QString errorString() const { return m_error; }

    QString httpBase() const { return m_httpBase; } // "http://127.0.0.1:PORT"
    QString wsBase() const;                         // "ws://127.0.0.1:PORT"
    QString devToken() const { return m_devToken; }
    qint64 processId() const { return m_process.processId(); }

    // Waits (at most timeoutMs) for a console line that starts with prefix and
    // returns the rest of it; lines before it are passed over. Empty on time-out.
    QString waitForLine(const QString &prefix, int timeoutMs = 5000);

private:
    QProcess m_process;
    const Scenarios m_scenarios;
    const QString m_devToken;
    QString m_httpBase;
    QString m_error;
};
