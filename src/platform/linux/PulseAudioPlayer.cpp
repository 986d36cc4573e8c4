/*
 * Plays one sound at a time on a playback stream that stays open between sounds. play() opens or
 * reuses the stream, starts m_cursor on the sound and overwrites what is still queued; after that
 * the server's requests reach onWrite(), which reads on from the same cursor on the main loop
 * thread. Stream and cursor are thus shared by two threads and used under the main loop lock.
 * stop() replaces the queued audio, rest() also pauses the stream.
 */
#include "platform/linux/PulseAudioPlayer.h"

#include "platform/linux/PulseAudioBackend.h"
#include "shared/MainThread.h"

#include <algorithm>

namespace {

// Audio queued ahead of the speaker: a busy machine has this long to refill
// the stream. Sounds do not wait behind it: they replace it.
constexpr pa_usec_t queuedAhead = 2 * PA_USEC_PER_SEC;
// How far the buffer drains before the server asks for more.
constexpr pa_usec_t refill = 500 * PA_USEC_PER_MSEC;

pa_sample_spec sampleSpec(const AudioStreamFormat &format)
{
    // open() has already limited the channels to PA_CHANNELS_MAX, so the narrowing to eight bits
    // loses nothing.
    return {PA_SAMPLE_S16LE, uint32_t(format.sampleRate), uint8_t(format.channels)};
}

} // namespace

PulseAudioPlayer::PulseAudioPlayer(PulseAudioBackend &backend)
    : m_backend(backend)
{
}

PulseAudioPlayer::~PulseAudioPlayer()
{
    // Without a main loop there was no connection, hence no stream to release and no lock to take.
    if (!m_backend.mainloop())
        return;
    PulseMainloopLock lock(m_backend.mainloop());
    releaseLocked();
}

bool PulseAudioPlayer::isOpenLocked() const
{
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

bool PulseAudioPlayer::isOpen() const
{
    if (!m_backend.mainloop())
        return false;
    PulseMainloopLock lock(m_backend.mainloop());
    return isOpenLocked();
}

bool PulseAudioPlayer::open(const AudioStreamFormat &format, QString *error)
{
    MainThread::expect(LogTags::soundFX, "PulseAudioPlayer::open");
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!format.isValid() || format.channels > PA_CHANNELS_MAX)
        return fail(QStringLiteral("unsupported format"));
    const PulseContextLock connection = m_backend.connectedContext();
    if (!connection)
        return fail(QStringLiteral("sound server unreachable"));
    pa_context *context = connection.context();
    // A stream of another format, or one lost along with its server, fails this test and is
    // replaced below.
    if (isOpenLocked() && m_format == format)
        return true;
    releaseLocked();
    const pa_sample_spec spec = sampleSpec(format);
    pa_channel_map map;
    // The extending form also gives a map for channel counts that have no standard layout.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    m_stream = pa_stream_new(context, "Sound", &spec, &map);
    if (!m_stream)
        return fail(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
    m_format = format;
    pa_stream_set_state_callback(m_stream, &PulseAudioPlayer::onState, this);
    pa_stream_set_write_callback(m_stream, &PulseAudioPlayer::onWrite, this);
    pa_stream_set_moved_callback(m_stream, &PulseAudioPlayer::onMoved, this);

    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    // For 48000 Hz stereo a frame is 4 bytes and a second 192000, so tlength becomes 384000 bytes
    // and minreq 96000. The fields set to -1 are left to the server.
    attributes.tlength = uint32_t(pa_usec_to_bytes(queuedAhead, &spec));
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(pa_usec_to_bytes(refill, &spec));
    attributes.fragsize = uint32_t(-1);
    // No device name: the stream follows the server's default sink. No
    // latency adjustment either: the sink need not wake more often for it.
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED);
    // Must agree with PA_STREAM_START_CORKED: if it said false, setCorkedLocked(false) in play()
    // would return early and the stream would stay paused.
    m_corked = true;
    if (pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        // Fetched before the release, whose calls may change the context's last error.
        const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        releaseLocked();
        return fail(why);
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY) {
            m_reportLoss = true;
            return true;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
            releaseLocked();
            return fail(why);
        }
        // onState() signals each state change; the lock is free during the wait so that it can
        // run.
        pa_threaded_mainloop_wait(m_backend.mainloop());
    }
}

bool PulseAudioPlayer::play(const PcmSound &sound, float gain, QString *error)
{
    MainThread::expect(LogTags::soundFX, "PulseAudioPlayer::play");
    if (!open(sound.format, error))
        return false;
    PulseMainloopLock lock(m_backend.mainloop());
    m_cursor.start(sound, gain);
    // The cursor runs ahead of the speaker, so the end is also kept as a time. 96000 bytes of
    // 48000 Hz stereo last half a second but fit into the queue at once; isPlaying() stays true
    // for that half second.
    m_soundEnds = std::chrono::steady_clock::now()
                  + std::chrono::microseconds(pa_bytes_to_usec(uint64_t(sound.samples.size()), pa_stream_get_sample_spec(m_stream)));
    // Writing starts at the server's read position, not behind the queued data, so the new sound
    // is heard without waiting. A full tlength is written to cover whatever an earlier sound left
    // there.
    writeLocked(m_stream, m_cursor, pa_stream_get_buffer_attr(m_stream)->tlength, PA_SEEK_RELATIVE_ON_READ);
    setCorkedLocked(false);
    return true;
}

void PulseAudioPlayer::setCorkedLocked(bool corked)
{
    if (m_corked == corked || !isOpenLocked())
        return;
    m_corked = corked;
    // Nobody waits for the result; the request completes without our reference.
    if (pa_operation *operation = pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr))
        pa_operation_unref(operation);
}

void PulseAudioPlayer::stop()
{
    MainThread::expect(LogTags::soundFX, "PulseAudioPlayer::stop");
    if (!m_backend.mainloop())
        return;
    PulseMainloopLock lock(m_backend.mainloop());
    m_cursor.stop();
    m_soundEnds = {};
    if (isOpenLocked()) // the sound's buffered part goes as well
        writeLocked(m_stream, m_cursor, pa_stream_get_buffer_attr(m_stream)->tlength, PA_SEEK_RELATIVE_ON_READ);
}

void PulseAudioPlayer::rest()
{
    MainThread::expect(LogTags::soundFX, "PulseAudioPlayer::rest");
    // stop() takes and releases the lock itself. It replaces the queued audio before the stream is
    // paused; the stream stays connected, and the next play() resumes it.
    stop();
    if (!m_backend.mainloop())
        return;
    PulseMainloopLock lock(m_backend.mainloop());
    setCorkedLocked(true);
}

bool PulseAudioPlayer::isPlaying() const
{
    if (!m_backend.mainloop())
        return false;
    PulseMainloopLock lock(m_backend.mainloop());
    return isOpenLocked() && (m_cursor.isPlaying() || std::chrono::steady_clock::now() < m_soundEnds);
}

void PulseAudioPlayer::releaseLocked()
{
    // Also run when open() fails halfway, so a player without a stream has no sound, no end time
    // and no loss to report.
    m_cursor.stop();
    m_soundEnds = {};
    m_reportLoss = false;
    PulseAudioBackend::releaseStream(m_stream);
}

void PulseAudioPlayer::notifyOutputChanged()
{
    // Reached from callbacks on the main loop thread; queuing moves the signal to the player's own
    // thread.
    QMetaObject::invokeMethod(this, &AudioPlayer::outputChanged, Qt::QueuedConnection);
}

void PulseAudioPlayer::onState(pa_stream *stream, void *selfPointer)
{
    auto *self = static_cast<PulseAudioPlayer *>(selfPointer);
    pa_threaded_mainloop_signal(self->m_backend.mainloop(), 0);
    // Our own release clears the callbacks first: this is the server's doing.
    // A stream that never opened is reported by open() itself.
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->m_reportLoss) {
        // Cleared so that one loss is reported once, even if another end state follows.
        self->m_reportLoss = false;
        self->notifyOutputChanged();
    }
}

void PulseAudioPlayer::onWrite(pa_stream *stream, size_t bytes, void *selfPointer)
{
    writeLocked(stream, static_cast<PulseAudioPlayer *>(selfPointer)->m_cursor, bytes, PA_SEEK_RELATIVE);
}

void PulseAudioPlayer::writeLocked(pa_stream *stream, PlaybackCursor &cursor, size_t bytes, pa_seek_mode_t seek)
{
    const size_t frameBytes = pa_frame_size(pa_stream_get_sample_spec(stream));
    // pa_stream_write() accepts whole frames only: with 4-byte frames, a request for 10 bytes
    // becomes 8.
    bytes -= bytes % frameBytes;
    // The server lends its buffers in pieces: as many as the bytes need.
    while (bytes > 0) {
        void *data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data)
            return;
        // The lent buffer may be larger or smaller than asked for; the surplus is ignored, and a
        // shortfall leads to another round.
        size = std::min(size, bytes);
        size -= size % frameBytes;
        if (size == 0) {
            // Less than one frame was lent. The buffer is handed back, since a round that writes
            // nothing would repeat forever.
            pa_stream_cancel_write(stream);
            return;
        }
        cursor.read(static_cast<char *>(data), qsizetype(size));
        if (pa_stream_write(stream, data, size, nullptr, 0, seek) < 0)
            return;
        seek = PA_SEEK_RELATIVE; // the rest follows what was just written
        bytes -= size;
    }
}

void PulseAudioPlayer::onMoved(pa_stream *, void *selfPointer)
{
    static_cast<PulseAudioPlayer *>(selfPointer)->notifyOutputChanged();
}
