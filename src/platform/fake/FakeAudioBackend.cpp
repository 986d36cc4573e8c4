/*
 * Plays the part of an audio system whose state is set through public fields. The backend answers
 * from its device list and default device, and both ways of creating a capture stream end in
 * streamOn(). Samples given to feed(), or parked by holdBack() until pause(), go to the installed
 * handler on the calling thread. One mutex guards the handler and the parked samples, and it stays
 * locked while the handler runs.
 */
#include "platform/fake/FakeAudioBackend.h"

void FakeCaptureStream::setFrameHandler(FrameHandler handler)
{
    // Waits out a feed() or pause() that is inside the old handler, so that handler is no longer
    // running once this returns. A handler must not call back into this: the mutex is not
    // recursive.
    std::lock_guard lock(m_mutex);
    // Clearing the handler with an empty one is not counted.
    if (handler)
        ++handlerInstalls;
    m_handler = std::move(handler);
}

void FakeCaptureStream::simulateConfigurationChange()
{
    m_onConfigurationChange();
}

void FakeCaptureStream::simulateFailure()
{
    // Set first, so that the change handler already finds hasFailed() true.
    m_failed = true;
    m_onConfigurationChange();
}

bool FakeCaptureStream::hasHandler() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_handler);
}

bool FakeCaptureStream::feed(const float *samples, qsizetype frames)
{
    std::lock_guard lock(m_mutex);
    if (!m_handler)
        return false;
    m_handler(samples, frames);
    return true;
}

bool FakeCaptureStream::start(QString *error)
{
    ++starts;
    // A refused start is counted too, and leaves the running and failed flags as they were.
    if (failStart) {
        if (error)
            *error = QStringLiteral("fake start failure");
        return false;
    }
    m_running = true;
    m_failed = false;
    return true;
}

void FakeCaptureStream::holdBack(std::vector<float> samples)
{
    std::lock_guard lock(m_mutex);
    m_heldBack = std::move(samples);
}

void FakeCaptureStream::pause(std::chrono::steady_clock::time_point)
{
    ++pauses;
    std::lock_guard lock(m_mutex);
    // Without a running stream and a handler the parked samples are dropped. Clearing them below
    // keeps a second pause() from delivering them again.
    if (m_running && m_handler && !m_heldBack.empty())
        m_handler(m_heldBack.data(), qsizetype(m_heldBack.size()));
    m_heldBack.clear();
    m_running = false;
}

void FakeCaptureStream::stop()
{
    ++stops;
    std::lock_guard lock(m_mutex);
    m_heldBack.clear();
    m_running = false;
}

QList<AudioInputDevice> FakeAudioBackend::inputDevices()
{
    QList<AudioInputDevice> list = devices;
    for (AudioInputDevice &device : list)
        device.isDefault = device.id == defaultDevice;
    return list;
}

QString FakeAudioBackend::deviceName(quint32 id)
{
    for (const AudioInputDevice &device : devices) {
        if (device.id == id)
            return device.name;
    }
    return {};
}

std::optional<AudioStreamFormat> FakeAudioBackend::deviceInputFormat(quint32 id)
{
    for (const AudioInputDevice &device : devices) {
        if (device.id == id)
            return streamFormat;
    }
    return std::nullopt;
}

bool FakeAudioBackend::setDefaultInputDevice(const QString &uid, QString *error)
{
    setDefaultCalls.append(uid);
    for (const AudioInputDevice &device : devices) {
        if (device.uid == uid && !failSetDefault) {
            defaultDevice = device.id;
            return true;
        }
    }
    // Reached for an unknown uid as well as a forced failure; the default device is unchanged and
    // the call is still on record.
    if (error)
        *error = QStringLiteral("fake refusal");
    return false;
}

std::unique_ptr<AudioCaptureStream>
FakeAudioBackend::createCaptureStream(AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange)
{
    return streamOn(defaultDevice, std::move(onConfigurationChange));
}

std::unique_ptr<AudioCaptureStream>
FakeAudioBackend::createCaptureStreamFrom(const QString &uid,
                                          AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange)
{
    for (const AudioInputDevice &device : devices)
        if (device.uid == uid)
            return streamOn(device.id, std::move(onConfigurationChange));
    return nullptr;
}

std::unique_ptr<AudioCaptureStream>
FakeAudioBackend::streamOn(quint32 device, AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange)
{
    if (!streamFormat.isValid())
        return nullptr;
    ++streamsCreated;
    auto stream = std::make_unique<FakeCaptureStream>(streamFormat, std::move(onConfigurationChange));
    stream->device = device;
    m_stream = stream.get();
    return stream;
}
