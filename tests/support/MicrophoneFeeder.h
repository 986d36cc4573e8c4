#pragma once

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Feeds the virtual microphone's FIFO in real time, 20 ms at a time: queued
// speech first, silence when there is none, as a real microphone would. The
// server reads the FIFO only while someone records; meanwhile the blocks are
// dropped, and the pipe is kept small, so a take never starts with a backlog
// of old audio. A block is also dropped when the server falls behind during a
// take (a loaded machine): that audio never reached it, and the feeder counts
// it.
class MicrophoneFeeder
{
public:
    explicit MicrophoneFeeder(const QByteArray &fifo)
    {
        m_fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETPIPE_SZ, 4096);
        if (m_fd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~MicrophoneFeeder()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    // Queues 48 kHz 16-bit mono samples.
    void play(const QByteArray &pcm)
    {
        std::lock_guard lock(m_mutex);
        m_queue.insert(m_queue.end(), pcm.begin(), pcm.end());
    }
    // Drops what is still queued.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
    }
    bool isIdle() const
    {
        std::lock_guard lock(m_mutex);
        return m_queue.empty();
    }
    // Bytes of queued audio that reached the FIFO before the given time, by
    // the clock read after each write returned.
    qint64 bytesWrittenBefore(std::chrono::steady_clock::time_point time) const
    {
        std::lock_guard lock(m_mutex);
        qint64 bytes = 0;
        for (const auto &[when, count] : m_writes) {
            if (when < time)
                bytes += count;
        }
        return bytes;
    }
    qint64 bytesWritten() const { return bytesWrittenBefore(std::chrono::steady_clock::time_point::max()); }
    // Bytes of blocks, speech or silence, that found the FIFO full between
    // the given times, by the clock read when the write failed.
    qint64 bytesDroppedBetween(std::chrono::steady_clock::time_point from,
                               std::chrono::steady_clock::time_point to) const
    {
        std::lock_guard lock(m_mutex);
        qint64 bytes = 0;
        for (const auto &[when, count] : m_drops) {
            if (when >= from && when < to)
                bytes += count;
        }
        return bytes;
    }

private:
    void run()
    {
        constexpr size_t blockBytes = 960 * 2; // 20 ms at 48 kHz
        auto deadline = std::chrono::steady_clock::now();
        while (m_running) {
            QByteArray block(blockBytes, '\0');
            size_t queued = 0;
            {
                std::lock_guard lock(m_mutex);
                queued = std::min(blockBytes, m_queue.size());
                std::copy_n(m_queue.begin(), queued, block.begin());
                m_queue.erase(m_queue.begin(), m_queue.begin() + qsizetype(queued));
            }
            if (::write(m_fd, block.constData(), blockBytes) < 0) {
                if (errno != EAGAIN)
                    return;
                const auto now = std::chrono::steady_clock::now();
                std::lock_guard lock(m_mutex);
                // While nobody records the FIFO stays full: keep the recent
                // drops only.
                while (!m_drops.empty() && now - m_drops.front().first > std::chrono::minutes(1))
                    m_drops.pop_front();
                m_drops.emplace_back(now, qint64(blockBytes));
            } else if (queued > 0) {
                const auto now = std::chrono::steady_clock::now();
                std::lock_guard lock(m_mutex);
                m_writes.emplace_back(now, qint64(queued));
            }
            deadline += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(deadline);
        }
    }

    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    mutable std::mutex m_mutex;
    std::deque<char> m_queue;
    std::vector<std::pair<std::chrono::steady_clock::time_point, qint64>> m_writes;
    std::deque<std::pair<std::chrono::steady_clock::time_point, qint64>> m_drops;
};
