#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <functional>
#include <unistd.h>

// For the small applications that desktop tests drive over standard input:
// hands each line (without its newline) to handle, and quits the
// application when the input ends. Header only: those applications link
// nothing of the test support.
class StdinCommands
{
public:
    explicit StdinCommands(std::function<void(const QByteArray &line)> handle)
        : m_handle(std::move(handle))
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { readAvailable(); });
    }

private:
    void readAvailable()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        m_pending.append(buffer, n);
        for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            m_handle(line);
        }
    }

    std::function<void(const QByteArray &)> m_handle;
    QSocketNotifier m_notifier {STDIN_FILENO, QSocketNotifier::Read};
    QByteArray m_pending;
};
