#pragma once

#include "platform/AudioBackend.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

// Holds the threaded main loop's lock for a scope.
class PulseMainloopLock
{
public:
    explicit PulseMainloopLock(pa_threaded_mainloop *mainloop) : m_mainloop(mainloop)
    {
        pa_threaded_mainloop_lock(m_mainloop);
    }
    ~PulseMainloopLock() { pa_threaded_mainloop_unlock(m_mainloop); }
    PulseMainloopLock(const PulseMainloopLock &) = delete;
    PulseMainloopLock &operator=(const PulseMainloopLock &) = delete;

private:
    pa_threaded_mainloop *m_mainloop;
};

// The connected context, with the threaded main loop locked for as long as
// this lives (it takes over the lock its maker took). It also holds a
// reference on the context: a reconnect on another thread after the server
// went away drops the backend's reference, never the holder's, even while the
// holder waits on the main loop. Empty (no lock, no context) when the server
// is unreachable.
class PulseContextLock
{
public:
    PulseContextLock() = default;
    // With mainloop locked by the caller.
    PulseContextLock(pa_threaded_mainloop *mainloop, pa_context *context)
        : m_mainloop(mainloop), m_context(pa_context_ref(context))
    {
    }
    ~PulseContextLock()
    {
        if (!m_mainloop)
            return;
        pa_context_unref(m_context);
        pa_threaded_mainloop_unlock(m_mainloop);
    }
    PulseContextLock(const PulseContextLock &) = delete;
    PulseContextLock &operator=(const PulseContextLock &) = delete;

    explicit operator bool() const { return m_context; }
    pa_context *context() const { return m_context; }

private:
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
};

// The sound server through libpulse's threaded main loop. Connects lazily on
// first use (and again after the server went away); construction touches no
// hardware. Capture streams and players it creates must not outlive it.
class PulseAudioBackend : public AudioBackend
{
    Q_OBJECT
public:
    explicit PulseAudioBackend(QObject *parent = nullptr);
    ~PulseAudioBackend() override;

    QList<AudioInputDevice> inputDevices() override;
    quint32 defaultInputDevice() override;
    QString deviceName(quint32 id) override;
    std::optional<AudioStreamFormat> deviceInputFormat(quint32 id) override;
    bool setDefaultInputDevice(const QString &uid, QString *error) override;
    std::unique_ptr<AudioCaptureStream>
    createCaptureStream(AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange) override;
    std::unique_ptr<AudioCaptureStream>
    createCaptureStreamFrom(const QString &uid,
                            AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange) override;
    std::unique_ptr<AudioPlayer> createPlayer() override;

    // For the capture streams and players: the main loop (nullptr until the
    // first connection), whose lock guards every call on the context, and
    // the connected context with that lock held (connecting first if need be).
    pa_threaded_mainloop *mainloop() const { return m_mainloop.load(std::memory_order_acquire); }
    PulseContextLock connectedContext();
    // Waits (with the main loop locked) until op has finished, then releases it.
    void waitFor(pa_operation *op);
    // With the main loop locked: silences every callback of stream,
    // disconnects and releases it, and sets it to nullptr.
    static void releaseStream(pa_stream *&stream);

    struct SourceInfo {
        quint32 index = AudioInputDevice::noDevice;
        QByteArray name;
        QString description;
        bool isMonitor = false;
        bool isBuiltIn = false;
        bool isHardware = false;
        AudioStreamFormat format;
    };

private:
    static void onContextState(pa_context *context, void *self);
    static void onSubscription(pa_context *context, pa_subscription_event_type_t event,
                               uint32_t index, void *self);
    static void onAddedSource(pa_context *context, const pa_source_info *info, int eol, void *self);
    static void onServerChanged(pa_context *context, const pa_server_info *info, void *self);

    // The following run with the main loop locked.
    bool connectLocked();
    void disconnectLocked();
    std::vector<SourceInfo> sourcesLocked(pa_context *context);
    QByteArray defaultSourceNameLocked(pa_context *context);
    // From the named source, or the default one when the name is empty.
    std::unique_ptr<AudioCaptureStream>
    captureStreamFrom(const QByteArray &sourceName, AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange);
    void notifyDevicesChanged();

    // Held while the connection is checked or made: waiting for the server
    // releases the main loop lock, and a second caller must not tear down a
    // context that is still connecting.
    std::mutex m_connectMutex;
    // Made at the first connection; read by streams and players on any thread.
    std::atomic<pa_threaded_mainloop *> m_mainloop{nullptr};
    pa_context *m_context = nullptr;
    // Main-loop state: the input sources known to exist and the default
    // source last seen, to tell real device changes from mere state changes.
    std::set<quint32> m_knownSources;
    QByteArray m_defaultSource;
};
