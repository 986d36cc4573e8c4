#pragma once

#include "platform/AudioBackend.h"
#include "platform/fake/FakeAudioPlayer.h"

#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

// A capture stream that records calls and is fed by the test. The server-side
// stream it stands for exists while isRunning().
class FakeCaptureStream : public AudioCaptureStream
{
public:
    FakeCaptureStream(AudioStreamFormat format, ConfigurationChangeHandler onConfigurationChange)
        : m_format(format), m_onConfigurationChange(std::move(onConfigurationChange))
    {
    }

    AudioStreamFormat inputFormat() const override { return m_format; }
    std::optional<AudioStreamFormat> currentFormat() override { return formatNow.value_or(m_format); }
    quint32 currentDevice() override { return device; }
    void setFrameHandler(FrameHandler handler) override;
    bool start(QString *error) override;
    void pause(std::chrono::steady_clock::time_point endOfTake) override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    bool hasFailed() const override { return m_failed; }

    // Hands samples to the installed handler on the calling thread, as the
    // capture thread would; false when no handler is installed.
    bool feed(const float *samples, qsizetype frames);
    // Samples the server has captured but not yet delivered: pause() hands
    // them to the handler before it returns, stop() drops them.
    void holdBack(std::vector<float> samples);
    bool hasHandler() const;
    // Reports a move to another source, on the calling thread.
    void simulateConfigurationChange();
    // The server-side stream breaks: no more audio, and the handler is told.
    void simulateFailure();

    std::optional<AudioStreamFormat> formatNow; // what currentFormat() reports
    quint32 device = AudioInputDevice::noDevice;
    bool failStart = false;
    int handlerInstalls = 0;
    int starts = 0;
    int pauses = 0;
    int stops = 0;

private:
    const AudioStreamFormat m_format;
    const ConfigurationChangeHandler m_onConfigurationChange;
    mutable std::mutex m_mutex;
    FrameHandler m_handler;
    std::vector<float> m_heldBack;
    bool m_running = false;
    std::atomic<bool> m_failed{false};
};

// A sound server the test sets up: its devices, its default source, the
// format of the streams it builds, and failures on request.
class FakeAudioBackend : public AudioBackend
{
    Q_OBJECT
public:
    QList<AudioInputDevice> inputDevices() override;
    quint32 defaultInputDevice() override { return defaultDevice; }
    QString deviceName(quint32 id) override;
    std::optional<AudioStreamFormat> deviceInputFormat(quint32 id) override;
    bool setDefaultInputDevice(const QString &uid, QString *error) override;
    std::unique_ptr<AudioCaptureStream>
    createCaptureStream(AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange) override;
    std::unique_ptr<AudioCaptureStream>
    createCaptureStreamFrom(const QString &uid,
                            AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange) override;
    std::unique_ptr<AudioPlayer> createPlayer() override
    {
        auto player = std::make_unique<FakeAudioPlayer>();
        lastPlayer = player.get();
        return player;
    }

    void simulateDevicesChanged() { emit devicesChanged(); }
    // The newest capture stream still alive.
    FakeCaptureStream *stream() const { return m_stream; }

    QList<AudioInputDevice> devices; // isDefault is filled in from defaultDevice
    quint32 defaultDevice = AudioInputDevice::noDevice;
    AudioStreamFormat streamFormat{48000, 1}; // invalid: no stream can be built
    bool failSetDefault = false;
    QStringList setDefaultCalls;
    int streamsCreated = 0;
    FakeAudioPlayer *lastPlayer = nullptr; // the newest player made; the test keeps track of its life

private:
    std::unique_ptr<AudioCaptureStream> streamOn(quint32 device,
                                                 AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange);

    FakeCaptureStream *m_stream = nullptr;
};
