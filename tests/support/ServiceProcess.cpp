/*
 * Runs the service as a child process and learns from its standard output where it listens.
 * start() reads lines up to the listening one, and waitForLine() goes on from there in the same
 * stream, so a line read by either is gone for later calls.
 */
#include "ServiceProcess.h"

#include "shared/APIProxy.h"

#include <QDeadlineTimer>
#include <QUuid>

#include <csignal>
#include <sys/prctl.h>

namespace {

const QByteArray listeningPrefix = "parlino-service listening on ";

} // namespace

ServiceProcess::ServiceProcess(Scenarios scenarios)
    : m_scenarios(scenarios)
    , m_devToken(QUuid::createUuid().toString(QUuid::Id128))
{
    // Standard error goes straight to the test's own, which leaves only standard output for
    // readLine().
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Even a crashed test must not leave its service running.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

ServiceProcess::~ServiceProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ServiceProcess::start(const QStringList &extraArguments)
{
    const QString program = qEnvironmentVariable("PARLINO_SERVICE_BIN");
    if (program.isEmpty()) {
        m_error = QStringLiteral("PARLINO_SERVICE_BIN is not set");
        return false;
    }
    // Port 0 lets the system pick a free port, so the address is known only once the listening
    // line has been read.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dev-token"), m_devToken};
    if (m_scenarios == Scenarios::Allowed)
        arguments << QStringLiteral("--allow-scenarios");
    arguments << extraArguments;
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }

    // One deadline covers the whole wait: each pass waits only for the time that remains, however
    // many other lines arrive.
    const QDeadlineTimer deadline(30000); // a loaded machine can take its time to start a process and open a database
    while (!deadline.hasExpired()) {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith(listeningPrefix)) {
                m_httpBase = QString::fromUtf8(line.mid(listeningPrefix.size()));
                return true;
            }
        }
        // Checked after the buffered lines are drained, so an exit ends the wait early instead of
        // using up the deadline.
        if (m_process.state() == QProcess::NotRunning)
            break;
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    }
    m_error = m_process.state() == QProcess::NotRunning
                  ? QStringLiteral("the service exited with code %1").arg(m_process.exitCode())
                  : QStringLiteral("the service did not report its port within 30 s");
    return false;
}

QString ServiceProcess::wsBase() const
{
    return APIProxy::webSocketBase(m_httpBase);
}

QString ServiceProcess::waitForLine(const QString &prefix, int timeoutMs)
{
    const QByteArray wanted = prefix.toUtf8();
    const QDeadlineTimer deadline(timeoutMs);
    // The body runs before any wait, so lines already buffered are searched first, even with a
    // timeout of 0. With prefix "code: ", the line "code: 1234" returns "1234".
    do {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith(wanted))
                return QString::fromUtf8(line.mid(wanted.size()));
        }
    } while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(int(deadline.remainingTime()))
             && !deadline.hasExpired());
    return {};
}
