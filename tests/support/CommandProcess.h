#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

// A small application that a desktop test drives over its standard input
// (see StdinCommands.h): one command a line, one answer line each. Waiting
// for an answer keeps the test's event loop running, since the application
// may ask the test for something meanwhile (the clipboard). Header only.
class CommandProcess
{
public:
    ~CommandProcess()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished();
    }

    // Starts program and waits for its "ready" line.
    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
               int readyTimeoutMs = 10000)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        return process.waitForStarted() && readLine(readyTimeoutMs) == "ready";
    }

    // Sends one command and returns its answer; empty when none came in time.
    QByteArray command(const QByteArray &line, int timeoutMs = 5000)
    {
        process.write(line + '\n');
        return readLine(timeoutMs);
    }

    QProcess process;

private:
    QByteArray readLine(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < timeoutMs && process.state() == QProcess::Running)
            QTest::qWait(5);
        return process.readLine().trimmed();
    }
};
