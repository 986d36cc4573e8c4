#pragma once

#include "platform/AudioInputDevice.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// One capture stream on the input the system default source had when it was
// built (the "engine"). It records mono 32-bit float at the source's own rate.
// Created prepared and paused: the microphone is only in use between start()
// and pause() or stop(). Usable from any thread, one call at a time.
class AudioCaptureStream
{
public:
    // Called on the capture thread with every buffer the server delivers.
    using FrameHandler = std::function<void(const float *samples, qsizetype frames)>;

    virtual ~AudioCaptureStream() = default;

    // The source's own format, read when the stream was built.
    virtual AudioStreamFormat inputFormat() const = 0;
    // The source's format as it is now (after a move, for example); nullopt
    // when it cannot be read.
    virtual std::optional<AudioStreamFormat> currentFormat() = 0;
    // The source the stream records from now, or AudioInputDevice::noDevice.
    virtual quint32 currentDevice() = 0;

    // Installs (or, with an empty handler, removes) the receiver of captured
    // buffers. When it returns, the previous handler is no longer running and
    // will not be called again.
    virtual void setFrameHandler(FrameHandler handler) = 0;
    // Installs the receiver of configuration changes: the server moved the
    // stream to another source. Called on the capture thread.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;

    // Starts capturing (reconnecting after stop()); false with a message on
    // failure.
    virtual bool start(QString *error) = 0;
    // Releases the microphone and drops buffered audio; stays ready to start.
    virtual void pause() = 0;
    // Releases the server-side stream completely; start() builds it again.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// The sound server: capture devices, the default source and capture streams.
// Used from the main thread and from the recorder's start thread.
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
    // A new paused capture stream on the current default source; nullptr when
    // there is no server or no usable source.
    virtual std::unique_ptr<AudioCaptureStream> createCaptureStream() = 0;

signals:
    // A capture device came or went, or the default source changed. Events
    // that only change a source's state (a stream starting on it) do not
    // count. Emitted on the thread that owns the backend.
    void devicesChanged();
};
