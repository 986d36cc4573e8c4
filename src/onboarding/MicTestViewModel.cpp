/*
 * Feeds a bar waveform from a capture stream and lets the user switch the input. The blocking
 * calls to the audio backend run on worker threads with a time limit, and their results come back
 * through coroutines that check whether this object still exists. Levels take a queued call from
 * the capture thread to applyLevel(), while a failed start hands the bars to the idle timer
 * instead. m_generation ties a pending start to the request that made it, so it must be raised
 * before a replacement start is launched.
 */
#include "onboarding/MicTestViewModel.h"

#include "platform/AudioBackend.h"
#include "shared/BlockingWork.h"
#include "shared/DebugLog.h"
#include "shared/Detach.h"
#include "shared/MainThread.h"
#include "shared/TimerSource.h"
#include "speech/AudioLevel.h"

#include <QPointer>
#include <QRandomGenerator>

#include <cmath>

namespace {

// Below this level the line stays flat.
constexpr float silence = 0.03f;
// The height of a full-scale level, in points.
constexpr double fullScale = 36;

// Gives up a stream without blocking the caller on stop(). The handler is cleared here, before the
// hand-over to the pool, because it holds a raw pointer to the view model, which may be gone by
// the time the pool runs. A null stream is accepted, as a failed start produces one.
void disposeOffThread(std::shared_ptr<AudioCaptureStream> stream)
{
    if (!stream)
        return;
    stream->setFrameHandler({});
    blockingPool().start([stream = std::move(stream)] { stream->stop(); });
}

} // namespace

MicTestViewModel::MicTestViewModel(AudioBackend &audio, TimerSource &timers, Random random, QObject *parent)
    : QObject(parent), m_audio(audio), m_timers(timers), m_random(std::move(random)),
      m_heights(barCount, restingHeight)
{
    if (!m_random)
        m_random = [] { return QRandomGenerator::global()->generateDouble(); };
}

// Detaches the frame handler and drops the idle timer while the members they use still exist.
MicTestViewModel::~MicTestViewModel()
{
    stop();
}

QList<MicTestDevice> MicTestViewModel::devices() const
{
    QList<MicTestDevice> list;
    for (const AudioInputDevice &device : m_devices) {
        // Without an explicit choice the system default counts as selected; after a choice the
        // default flag is ignored. With a default A and a chosen B, only B is marked.
        const bool selected = m_selectedUid ? *m_selectedUid == device.uid : device.isDefault;
        list.append({device.name.isEmpty() ? device.uid : device.name, device.uid, selected});
    }
    return list;
}

double MicTestViewModel::random(double low, double high) const
{
    return low + (high - low) * m_random();
}

void MicTestViewModel::start()
{
    MainThread::expect(LogTags::onboarding, "MicTestViewModel::start");
    // Forgets the choice from an earlier showing, so both the list and the stream begin with the
    // default device. The two tasks below run independently and may finish in either order.
    m_selectedUid.reset();
    detach(listDevices());
    detach(startStream(std::nullopt));
}

void MicTestViewModel::stop()
{
    MainThread::expect(LogTags::onboarding, "MicTestViewModel::stop");
    // Outdates a start that is still waiting: when it resumes, it finds another number and
    // disposes of its stream.
    ++m_generation;
    stopStream();
    m_idleTimer.reset();
    m_heights = QList<double>(barCount, restingHeight);
    emit barsChanged();
}

void MicTestViewModel::selectDevice(const QString &uid)
{
    MainThread::expect(LogTags::onboarding, "MicTestViewModel::selectDevice");
    m_selectedUid = uid;
    emit devicesChanged();
    // Must come before startStream(), which copies the number on entry. If the pending start holds
    // 0, this makes it 1 and the new start holds 1, so the late result for 0 is discarded even if
    // it arrives last.
    ++m_generation;
    stopStream();
    m_idleTimer.reset();
    detach(startStream(uid));
}

QCoro::Task<void> MicTestViewModel::listDevices()
{
    QPointer<MicTestViewModel> self(this);
    // The worker captures the backend rather than this object, which may be destroyed while the
    // call runs. The backend itself must outlive the call.
    AudioBackend *audio = &m_audio;
    // The task is a local: g++ 12 destroys a lambda that stands inside a
    // co_await expression twice (scripts/check-coawait).
    auto listing = runWithTimeout<QList<AudioInputDevice>>(
        serverLimit, [audio](std::stop_token) -> std::optional<QList<AudioInputDevice>> { return audio->inputDevices(); });
    const auto devices = co_await std::move(listing);
    if (!self)
        co_return;
    // A timeout leaves an empty list, not the devices of an earlier listing.
    m_devices = devices.value_or(QList<AudioInputDevice>());
    emit devicesChanged();
}

QCoro::Task<void> MicTestViewModel::startStream(std::optional<QString> uid)
{
    QPointer<MicTestViewModel> self(this);
    const quint64 generation = m_generation;
    AudioBackend *audio = &m_audio;
    auto starting = runWithTimeout<std::shared_ptr<AudioCaptureStream>>(
        serverLimit, [audio, uid](std::stop_token) -> std::optional<std::shared_ptr<AudioCaptureStream>> {
            // The chosen source is recorded directly: the system default stays.
            // A move to another source needs nothing: the meter shows what arrives.
            const auto moved = [] {};
            QString error;
            std::shared_ptr<AudioCaptureStream> stream =
                uid ? audio->createCaptureStreamFrom(*uid, moved) : audio->createCaptureStream(moved);
            if (!stream || !stream->start(&error))
                return std::shared_ptr<AudioCaptureStream>();
            return stream;
        });
    const auto started = co_await std::move(starting);
    // A timeout and a refused start both end up as null here, and so share the idle path below.
    std::shared_ptr<AudioCaptureStream> stream = started.value_or(nullptr);
    // The object is checked first, since m_generation may not be read once it is gone. A stream
    // that arrived too late is already running and still has to be stopped.
    if (!self || generation != m_generation) {
        disposeOffThread(std::move(stream));
        co_return;
    }
    if (!stream) {
        debugWarning(LogTags::onboarding, QStringLiteral("麦克风测试无法开始录音"));
        startIdle();
        co_return;
    }
    // Levels go from the capture thread to this object's thread; the handler
    // is removed (and waited for) before this object goes.
    stream->setFrameHandler([this](const float *samples, qsizetype frames) {
        const float level = audioLevel(samples, frames);
        QMetaObject::invokeMethod(this, [this, level] { applyLevel(level); }, Qt::QueuedConnection);
    });
    m_stream = std::move(stream);
    emit listeningChanged();
}

void MicTestViewModel::stopStream()
{
    if (!m_stream)
        return;
    disposeOffThread(std::move(m_stream));
    // listening() reads m_stream, so it must be empty before the signal goes out.
    m_stream.reset();
    emit listeningChanged();
}

void MicTestViewModel::startIdle()
{
    // Replacing or resetting m_idleTimer ends the flicker, which is how stop() and selectDevice()
    // take the bars back.
    m_idleTimer = m_timers.schedule(idleStep, true, [this] {
        for (double &height : m_heights)
            height = random(3, 6);
        emit barsChanged();
    });
}

void MicTestViewModel::applyLevel(float level)
{
    MainThread::expect(LogTags::onboarding, "MicTestViewModel::applyLevel");
    for (int i = 0; i < barCount; ++i) {
        if (level < silence) {
            m_heights[i] = restingHeight;
            continue;
        }
        // Tallest in the middle, falling off towards both ends.
        const double weight = 1 - std::abs(i - 11.5) / 12;
        // At level 0.5 the scaled height is 18. Bar 11 has weight 1 - 0.5/12, about 0.958, and
        // lands between 16.1 and 21.25; bar 0 has weight 1 - 11.5/12, about 0.042, and barely
        // leaves the resting 4. The random factor is drawn per bar, so equal levels still move the
        // line.
        m_heights[i] = weight * (double(level) * fullScale) * random(0.7, 1.0) + restingHeight;
    }
    emit barsChanged();
}
