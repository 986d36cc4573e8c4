#include "platform/linux/PulseCaptureStream.h"

#include "platform/linux/PulseAudioBackend.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Fragments of 20 ms: the first audio arrives soon after a start, and a stop
// waits little for the last.
constexpr int fragmentsPerSecond = 50;
// How long a pause waits for audio that the server captured before it.
constexpr pa_usec_t drainLimit = 500 * PA_USEC_PER_MSEC;

void collectSuccess(pa_stream *, int success, void *out)
{
    *static_cast<bool *>(out) = success != 0;
}

} // namespace

PulseCaptureStream::PulseCaptureStream(PulseAudioBackend &backend, AudioStreamFormat sourceFormat,
                                       quint32 sourceIndex, QByteArray sourceName,
                                       ConfigurationChangeHandler onConfigurationChange)
    : m_backend(backend), m_sourceFormat(sourceFormat), m_sourceIndex(sourceIndex),
      m_sourceName(std::move(sourceName)), m_onConfigurationChange(std::move(onConfigurationChange))
{
}

PulseCaptureStream::~PulseCaptureStream()
{
    PulseMainloopLock lock(m_backend.mainloop());
    releaseLocked();
}

bool PulseCaptureStream::connectLocked(pa_context *context, QString *error)
{
    const auto fail = [this, context, error] {
        if (error)
            *error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        releaseLocked();
        return false;
    };
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(m_sourceFormat.sampleRate), 1};
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    m_stream = pa_stream_new(context, "Dictation", &spec, &map);
    if (!m_stream)
        return fail();
    m_readBytes = 0;
    m_drainEnd = -1;
    m_pausedAt = 0;
    m_failed = false;
    pa_stream_set_state_callback(m_stream, &PulseCaptureStream::onState, this);
    pa_stream_set_read_callback(m_stream, &PulseCaptureStream::onRead, this);
    pa_stream_set_moved_callback(m_stream, &PulseCaptureStream::onMoved, this);

    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(pa_bytes_per_second(&spec) / fragmentsPerSecond);
    // Without a device name the stream follows the server's default source.
    // The timing lets a pause tell which audio was captured before it.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    const char *device = m_sourceName.isEmpty() ? nullptr : m_sourceName.constData();
    if (pa_stream_connect_record(m_stream, device, &attributes, flags) < 0)
        return fail();
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(state))
            return fail();
        pa_threaded_mainloop_wait(m_backend.mainloop());
    }
}

void PulseCaptureStream::releaseLocked()
{
    m_running = false;
    PulseAudioBackend::releaseStream(m_stream);
}

std::optional<qint64> PulseCaptureStream::capturedUpToLocked(pa_usec_t when) const
{
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    if (!timing || timing->write_index_corrupt)
        return std::nullopt;
    const pa_sample_spec *spec = pa_stream_get_sample_spec(m_stream);
    // What the server had captured for us when it took the timing: the audio
    // in the stream's queue and what still sat in the source's own buffer.
    // The source goes on capturing in real time from there until `when`.
    const qint64 captured = timing->write_index + qint64(pa_usec_to_bytes(timing->source_usec, spec));
    const pa_usec_t now = pa_rtclock_now();
    const qint64 timingToNow = qint64(pa_timeval_age(&timing->timestamp));
    const qint64 whenToNow = now > when ? qint64(now - when) : 0;
    const qint64 timingToWhen = timingToNow - whenToNow;
    const qint64 move = qint64(pa_usec_to_bytes(pa_usec_t(std::abs(timingToWhen)), spec));
    return std::max<qint64>(0, timingToWhen >= 0 ? captured + move : captured - move);
}

void PulseCaptureStream::drainLocked(pa_usec_t calledAt)
{
    // The capture thread may have found the end already.
    if (m_drainEnd < 0) {
        bool updated = false;
        m_backend.waitFor(pa_stream_update_timing_info(m_stream, collectSuccess, &updated));
        const std::optional<qint64> end = updated ? capturedUpToLocked(calledAt) : std::nullopt;
        if (!end)
            return;
        m_drainEnd = std::max(m_readBytes, *end);
    }
    pa_context *context = pa_stream_get_context(m_stream);
    const pa_usec_t deadline = pa_rtclock_now() + drainLimit;
    pa_time_event *timeout = pa_context_rttime_new(context, deadline, &PulseCaptureStream::onDrainTimeout, this);
    while (m_readBytes < m_drainEnd && pa_rtclock_now() < deadline
           && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        pa_threaded_mainloop_wait(m_backend.mainloop());
    if (timeout)
        pa_threaded_mainloop_get_api(m_backend.mainloop())->time_free(timeout);
}

std::optional<AudioStreamFormat> PulseCaptureStream::currentFormat()
{
    return m_backend.deviceInputFormat(currentDevice());
}

quint32 PulseCaptureStream::currentDevice()
{
    PulseMainloopLock lock(m_backend.mainloop());
    if (!m_stream)
        return m_sourceIndex;
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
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

bool PulseCaptureStream::start(QString *error)
{
    const PulseContextLock connection = m_backend.connectedContext();
    if (!connection) {
        if (error)
            *error = QStringLiteral("sound server unreachable");
        return false;
    }
    releaseLocked();
    if (!connectLocked(connection.context(), error))
        return false;
    m_running = true;
    return true;
}

void PulseCaptureStream::pause(std::chrono::steady_clock::time_point endOfTake)
{
    // Told to the capture thread at once: it may be busy handing on audio
    // that the server queued meanwhile, which is no longer the take's. Both
    // clocks are the system's monotonic clock.
    const pa_usec_t calledAt = pa_usec_t(
        std::chrono::duration_cast<std::chrono::microseconds>(endOfTake.time_since_epoch()).count());
    m_pausedAt = calledAt;
    PulseMainloopLock lock(m_backend.mainloop());
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        drainLocked(calledAt);
    releaseLocked();
}

void PulseCaptureStream::stop()
{
    PulseMainloopLock lock(m_backend.mainloop());
    releaseLocked();
}

void PulseCaptureStream::onState(pa_stream *stream, void *selfPointer)
{
    auto *self = static_cast<PulseCaptureStream *>(selfPointer);
    // The server died or took the source away under a running stream: the
    // recorder hears of it as of a move, and ends the take.
    if (self->m_running && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && !self->m_failed.exchange(true))
        self->m_onConfigurationChange();
    pa_threaded_mainloop_signal(self->m_backend.mainloop(), 0);
}

void PulseCaptureStream::onDrainTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<PulseCaptureStream *>(self)->m_backend.mainloop(), 0);
}

void PulseCaptureStream::onRead(pa_stream *stream, size_t, void *selfPointer)
{
    auto *self = static_cast<PulseCaptureStream *>(selfPointer);
    if (const pa_usec_t pausedAt = self->m_pausedAt; pausedAt != 0 && self->m_drainEnd < 0)
        self->m_drainEnd = self->capturedUpToLocked(pausedAt).value_or(-1);
    const void *data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // Once a pause was asked for, audio captured after it is not handed on.
        qint64 wanted = qint64(bytes);
        if (self->m_drainEnd >= 0)
            wanted = std::clamp<qint64>(self->m_drainEnd - self->m_readBytes, 0, wanted);
        const qsizetype frames = qsizetype(wanted / qint64(sizeof(float)));
        // data is null for a hole in the stream: nothing to hand on.
        if (data && frames > 0 && self->m_handler)
            self->m_handler(static_cast<const float *>(data), frames);
        self->m_readBytes += qint64(bytes);
        pa_stream_drop(stream);
    }
    if (self->m_drainEnd >= 0)
        pa_threaded_mainloop_signal(self->m_backend.mainloop(), 0);
}

void PulseCaptureStream::onMoved(pa_stream *, void *selfPointer)
{
    static_cast<PulseCaptureStream *>(selfPointer)->m_onConfigurationChange();
}
