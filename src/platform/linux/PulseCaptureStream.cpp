#include "platform/linux/PulseCaptureStream.h"

#include "platform/linux/PulseAudioBackend.h"

namespace {

// One delivery every 200 ms: five levels a second for the waveform.
constexpr int buffersPerSecond = 5;

void collectSuccess(pa_stream *, int success, void *out)
{
    *static_cast<bool *>(out) = success != 0;
}

} // namespace

PulseCaptureStream::PulseCaptureStream(PulseAudioBackend &backend, AudioStreamFormat sourceFormat)
    : m_backend(backend), m_sourceFormat(sourceFormat)
{
}

PulseCaptureStream::~PulseCaptureStream()
{
    PulseMainloopLock lock(m_backend.mainloop());
    releaseLocked();
}

bool PulseCaptureStream::connectStream(bool corked)
{
    pa_context *context = m_backend.connectedContext();
    if (!context)
        return false;
    PulseMainloopLock lock(m_backend.mainloop());
    releaseLocked();
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(m_sourceFormat.sampleRate), 1};
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    m_stream = pa_stream_new(context, "Dictation", &spec, &map);
    if (!m_stream)
        return false;
    pa_stream_set_state_callback(m_stream, &PulseCaptureStream::onState, this);
    pa_stream_set_read_callback(m_stream, &PulseCaptureStream::onRead, this);
    pa_stream_set_moved_callback(m_stream, &PulseCaptureStream::onMoved, this);

    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(pa_bytes_per_second(&spec) / buffersPerSecond);
    int flags = PA_STREAM_ADJUST_LATENCY;
    if (corked)
        flags |= PA_STREAM_START_CORKED;
    // No device name: the stream follows the server's default source.
    if (pa_stream_connect_record(m_stream, nullptr, &attributes, pa_stream_flags_t(flags)) < 0) {
        releaseLocked();
        return false;
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state)) {
            releaseLocked();
            return false;
        }
        pa_threaded_mainloop_wait(m_backend.mainloop());
    }
    m_running = !corked;
    return true;
}

void PulseCaptureStream::releaseLocked()
{
    m_running = false;
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

bool PulseCaptureStream::setCorkedLocked(bool corked)
{
    bool success = false;
    m_backend.waitFor(pa_stream_cork(m_stream, corked ? 1 : 0, collectSuccess, &success));
    return success;
}

std::optional<AudioStreamFormat> PulseCaptureStream::currentFormat()
{
    return m_backend.deviceInputFormat(currentDevice());
}

quint32 PulseCaptureStream::currentDevice()
{
    PulseMainloopLock lock(m_backend.mainloop());
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return AudioInputDevice::noDevice;
    return pa_stream_get_device_index(m_stream);
}

void PulseCaptureStream::setFrameHandler(FrameHandler handler)
{
    // The read callback runs with the main loop locked, so once the lock is
    // ours no buffer is being handed to the old handler.
    PulseMainloopLock lock(m_backend.mainloop());
    m_handler = std::move(handler);
}

void PulseCaptureStream::setConfigurationChangeHandler(std::function<void()> handler)
{
    PulseMainloopLock lock(m_backend.mainloop());
    m_configurationHandler = std::move(handler);
}

bool PulseCaptureStream::start(QString *error)
{
    bool ready = false;
    {
        PulseMainloopLock lock(m_backend.mainloop());
        ready = m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
        if (ready) {
            if (!setCorkedLocked(false)) {
                if (error)
                    *error = QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(m_stream))));
                return false;
            }
            m_running = true;
            return true;
        }
    }
    // Stopped, or the server went away and came back: connect afresh.
    if (connectStream(/*corked=*/false))
        return true;
    if (error)
        *error = QStringLiteral("the sound server refused the capture stream");
    return false;
}

void PulseCaptureStream::pause()
{
    PulseMainloopLock lock(m_backend.mainloop());
    m_running = false;
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    setCorkedLocked(true);
    // Audio still queued belongs to the take that just ended.
    bool flushed = false;
    m_backend.waitFor(pa_stream_flush(m_stream, collectSuccess, &flushed));
}

void PulseCaptureStream::stop()
{
    PulseMainloopLock lock(m_backend.mainloop());
    releaseLocked();
}

void PulseCaptureStream::onState(pa_stream *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<PulseCaptureStream *>(self)->m_backend.mainloop(), 0);
}

void PulseCaptureStream::onRead(pa_stream *stream, size_t, void *selfPointer)
{
    auto *self = static_cast<PulseCaptureStream *>(selfPointer);
    const void *data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // data is null for a hole in the stream: nothing to hand on.
        if (data && self->m_handler)
            self->m_handler(static_cast<const float *>(data), qsizetype(bytes / sizeof(float)));
        pa_stream_drop(stream);
    }
}

void PulseCaptureStream::onMoved(pa_stream *, void *selfPointer)
{
    auto *self = static_cast<PulseCaptureStream *>(selfPointer);
    if (self->m_configurationHandler)
        self->m_configurationHandler();
}
