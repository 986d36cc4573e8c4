#pragma once

#include <chrono>

#include "platform/AudioInputDevice.h"
#include "shared/Required.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class AudioPlayer;

// Capture from the system default source (the "engine"): mono 32-bit float
// at the rate the source had when the object was made. The server-side
// stream, and with it the microphone, exists only between start() and
// pause() or stop(); in between the object only keeps what a quick start
// needs. Usable from any thread, one call at a time.
class AudioCaptureStream
{
public:
    // Called on the capture thread with every buffer the server delivers.
    using FrameHandler = std::function<void(const float *samples, qsizetype frames)>;
    // Called on the capture thread when the server moved the running stream
    // to another source. Given when the stream is made, and kept for its life.
    using ConfigurationChangeHandler = Required<void()>;

    virtual ~AudioCaptureStream() = default;

    // The source's own format, read when the object was made.
    virtual AudioStreamFormat inputFormat() const = 0;
    // The source's format as it is now (after a move, for example); nullopt
    // when it cannot be read.
    virtual std::optional<AudioStreamFormat> currentFormat() = 0;
    // The source the stream records from now (while running), or the one it
    // was made for; AudioInputDevice::noDevice when unknown.
    virtual quint32 currentDevice() = 0;

    // Installs (or, with an empty handler, removes) the receiver of captured
    // buffers. When it returns, the previous handler is no longer running and
    // will not be called again.
    virtual void setFrameHandler(FrameHandler handler) = 0;

    // Opens the server-side stream and starts capturing; false with a
    // message on failure.
    virtual bool start(QString *error) = 0;
    // Hands the frame handler everything the server captured up to endOfTake
    // (waiting a bounded time for it to arrive), then removes the server-side
    // stream: the microphone is free. Ready to start again.
    virtual void pause(std::chrono::steady_clock::time_point endOfTake) = 0;
    // Like pause(), without waiting for captured audio, and also releases
    // what was kept for a quick start; start() makes it again.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The server-side stream broke while capturing (the sound server went
    // away, or the source was removed): no more audio comes until the next
    // start, and the configuration-change handler was told.
    virtual bool hasFailed() const = 0;
};

// The sound server: capture devices, the default source, capture streams and
// playback. Used from the main thread and from the recorder's start thread.
class AudioBackend : public QObject
{
    Q_OBJECT
public:
    // Input devices in the server's order, monitor sources left out; empty
    // when the server cannot be reached.
    virtual QList<AudioInputDevice> inputDevices() = 0;
    // The server's default source, or AudioInputDevice::noDevice.
    virtual quint32 defaultInputDevice() = 0;
    // The device's description, or an empty string when unknown.
    virtual QString deviceName(quint32 id) = 0;
    // Rate and channel count of a device; nullopt when they cannot be read.
    virtual std::optional<AudioStreamFormat> deviceInputFormat(quint32 id) = 0;
    // Makes the source named uid the system default input.
    virtual bool setDefaultInputDevice(const QString &uid, QString *error) = 0;
    // Capture from the current default source, not started, reporting moves
    // to onConfigurationChange; nullptr when there is no server or no usable source.
    virtual std::unique_ptr<AudioCaptureStream>
    createCaptureStream(AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange) = 0;
    // Capture from the source named uid, not started, leaving the system
    // default as it is; nullptr when there is no server or no such usable source.
    virtual std::unique_ptr<AudioCaptureStream>
    createCaptureStreamFrom(const QString &uid, AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange) = 0;
    // A player on the default output. It must not outlive the backend.
    virtual std::unique_ptr<AudioPlayer> createPlayer() = 0;

    // The sound server of this session (PulseAudio, or PipeWire's PulseAudio
    // service). Construction touches no hardware.
    static std::unique_ptr<AudioBackend> create();

signals:
    // A capture device came or went, or the default source changed. Events
    // that only change a source's state (a stream starting on it) do not
    // count. Emitted on the thread that owns the backend.
    void devicesChanged();
};
