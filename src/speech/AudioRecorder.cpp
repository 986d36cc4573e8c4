/*
 * Records microphone takes to disk and keeps the capture stream current between them.
 * startRecording() opens a .part file and hands the take to the capture thread, handleFrames()
 * feeds it, and stopRecording() pauses the stream, takes the take back and renames the finished
 * file to .wav. m_engineLock covers the stream and its start, stop and rebuild; m_captureMutex
 * covers what the capture thread touches, and where both are held the engine lock is taken first.
 * Device events during a take only mark a rebuild, which the stop carries out. Files that an ended
 * run left behind are recovered or deleted by name pattern.
 */
#include "speech/AudioRecorder.h"

#include "shared/AppPaths.h"
#include "shared/DebugLog.h"
#include "speech/CaptureTake.h"
#include "speech/WavWriter.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStorageInfo>
#include <QThread>
#include <QUuid>

#include <cmath>

#include <sys/stat.h>

namespace {

// Rates as the log has always shown them: "48000.0".
QString rateText(double rate)
{
    // Whole rates get one decimal, so 44100 gives "44100.0"; others use Qt's default formatting,
    // so 22050.5 stays "22050.5".
    return rate == std::floor(rate) ? QString::number(rate, 'f', 1) : QString::number(rate);
}

QString formatText(const AudioStreamFormat &format)
{
    return rateText(format.sampleRate) + QStringLiteral("Hz, ") + QString::number(format.channels)
        + QStringLiteral("ch");
}

// A file with another name on the disk (a hard link).
bool hasSecondName(const QString &path)
{
    // A failed lstat counts as no second name, so the caller keeps the file instead of deleting
    // it.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_nlink > 1;
}

} // namespace

// The platform services, settings and timer source are held by reference and must outlive the
// recorder.
AudioRecorder::AudioRecorder(Platform platform, Settings &settings, TimerSource &timers, QObject *parent)
    : QObject(parent),
      m_backend(platform.audio),
      m_lid(platform.lid),
      m_wake(platform.wake),
      m_screens(platform.screens),
      m_settings(settings),
      m_timers(timers),
      m_temporaryFolder(AppPaths::takesDir()),
      m_fallbackFolder(AppPaths::privateDir().isEmpty() ? QDir::tempPath() : AppPaths::privateDir())
{
}

// Tries the takes folder first and logs why it was passed over. The fallback is returned without a
// check of its own, so a problem there shows up only when startRecording() opens the file.
QString AudioRecorder::takeFolder() const
{
    if (AppPaths::makePrivateFolder(m_temporaryFolder)) {
        const QStorageInfo disk(m_temporaryFolder);
        // takeRoom is 12 MiB, or 12582912 bytes; the longest take needs 330 s × 16000 samples × 2
        // bytes = 10560000.
        if (disk.isValid() && disk.bytesAvailable() >= takeRoom)
            return m_temporaryFolder;
        debugWarning(LogTags::recorder, QStringLiteral("数据文件夹空间不足，录音暂存于临时文件夹"));
    } else {
        debugWarning(LogTags::recorder, QStringLiteral("录音文件夹无法使用，录音暂存于临时文件夹: ") + m_temporaryFolder);
    }
    return m_fallbackFolder;
}

// Sorts each leftover by suffix: a .wav was completed by its stop and is returned as it is, a
// .part still needs its sizes written and its final name. Files named in inUse or held by another
// writer are skipped before anything touches them.
QList<AudioRecorder::InterruptedTake> AudioRecorder::recoverInterruptedTakes(const QSet<QString> &inUse) const
{
    // Ten minutes of audio: more than the longest take, and no file that grew beyond it is read whole.
    constexpr quint32 maxTakeBytes = WavWriter::bytesPerSecond * 600;
    QList<InterruptedTake> recovered;
    QStringList folders{m_temporaryFolder};
    // With both settings pointing at one folder, a second pass would report the same recordings
    // twice.
    if (QFileInfo(m_fallbackFolder) != QFileInfo(m_temporaryFolder))
        folders.append(m_fallbackFolder);
    for (const QString &folder : std::as_const(folders)) {
        // The listing is complete before the loop starts, so a .part renamed to .wav below is not
        // met again in this pass.
        const QFileInfoList takes = QDir(folder).entryInfoList(
            {QStringLiteral("parlino_online_*.part"), QStringLiteral("parlino_online_*.wav")},
            QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo &take : takes) {
            if (inUse.contains(take.absoluteFilePath()))
                continue;
            if (WavWriter::isBeingWritten(take.filePath())) {
                debugLog(LogTags::recorder, QStringLiteral("录音正由另一进程写入，不恢复: ") + take.fileName());
                continue;
            }
            // Read before repair() writes to the file, which would move the modification time to
            // now.
            const QDateTime recordedAt = take.lastModified();
            if (take.suffix() == QLatin1String("wav") && hasSecondName(take.filePath())) {
                // Moved into the recordings by the history, whose record names the
                // other name: only the removal of this one did not happen.
                QFile::remove(take.filePath());
                continue;
            }
            if (take.suffix() == QLatin1String("wav")) {
                // Completed by its stop; the run ended before its record was written.
                debugLog(LogTags::recorder, QStringLiteral("恢复未记录的录音: ") + take.fileName());
                recovered.append({take.absoluteFilePath(), recordedAt});
                continue;
            }
            const QString wav = temporaryFile(folder, QStringLiteral(".wav"));
            // Repair comes before the rename, so a file carries the .wav suffix only once its
            // sizes are right. If the process dies between the two steps, the .part is still there
            // for the next run to repair.
            if (!WavWriter::repair(take.filePath(), maxTakeBytes) || !QFile::rename(take.filePath(), wav)) {
                QFile::remove(take.filePath());
                debugLog(LogTags::recorder, QStringLiteral("中断的录音无内容，已删除: ") + take.fileName());
                continue;
            }
            debugLog(LogTags::recorder, QStringLiteral("恢复中断的录音: ") + take.fileName());
            recovered.append({QFileInfo(wav).absoluteFilePath(), recordedAt});
        }
    }
    return recovered;
}

// Goes by age as well as by use: with the limit at 10 minutes, a file last written 12 minutes ago
// is deleted and one written 8 minutes ago stays. Should both folders be the same, the second pass
// simply no longer finds what the first one removed.
void AudioRecorder::removeLeftoverTakes(const QSet<QString> &inUse) const
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-qint64(
        std::chrono::duration_cast<std::chrono::seconds>(leftoverTakeAge).count()));
    for (const QString &folder : {m_temporaryFolder, m_fallbackFolder}) {
        const QFileInfoList takes = QDir(folder).entryInfoList(
            {QStringLiteral("parlino_online_*.part"), QStringLiteral("parlino_online_*.wav")}, QDir::Files);
        for (const QFileInfo &take : takes) {
            if (inUse.contains(take.absoluteFilePath()) || WavWriter::isBeingWritten(take.filePath()))
                continue;
            if (take.lastModified() < before && QFile::remove(take.filePath()))
                debugLog(LogTags::recorder, QStringLiteral("清理残留临时录音: ") + take.fileName());
        }
    }
}

// Event sources are cut off first, then the frame handler, then the stream, and the unfinished
// take goes last, when no stream is left to deliver frames into it.
AudioRecorder::~AudioRecorder()
{
    removeDeviceListeners();
    disconnect(m_wakeObserver);
    disconnect(m_screenObserver);
    std::lock_guard lock(m_engineLock);
    if (m_engine)
        m_engine->setFrameHandler({});
    // Once the stream is gone it reports no more moves.
    m_engine.reset();
    discardTake();
}

// Returns a copy made under the lock, so the caller can run it after the lock is released.
AudioRecorder::LevelCallback AudioRecorder::onAudioLevel() const
{
    std::lock_guard lock(m_captureMutex);
    return m_onAudioLevel;
}

void AudioRecorder::setOnAudioLevel(LevelCallback callback)
{
    std::lock_guard lock(m_captureMutex);
    m_onAudioLevel = std::move(callback);
}

// handleFrames() calls the consumer while holding this mutex. The setter therefore waits for a
// running call to end, and the old consumer is not called again once it returns.
void AudioRecorder::setOnPCMChunk(ChunkCallback callback)
{
    std::lock_guard lock(m_captureMutex);
    m_onPCMChunk = std::move(callback);
}

// Has a mutex of its own because a start on another thread reads the selection for its
// diagnostics.
std::optional<QString> AudioRecorder::selectedDeviceUID() const
{
    std::lock_guard lock(m_selectionMutex);
    return m_selectedDeviceUID;
}

void AudioRecorder::setSelectedDeviceUID(const std::optional<QString> &uid)
{
    std::lock_guard lock(m_selectionMutex);
    m_selectedDeviceUID = uid;
}

void AudioRecorder::setOnDeviceChangeDuringRecording(std::function<void()> callback)
{
    m_onDeviceChangeDuringRecording = std::move(callback);
}

void AudioRecorder::setOnDeviceAutoSwitched(std::function<void(const QString &)> callback)
{
    m_onDeviceAutoSwitched = std::move(callback);
}

// The prefix must match the patterns in recoverInterruptedTakes() and removeLeftoverTakes(), or
// leftovers would never be found. The UUID keeps names from colliding.
QString AudioRecorder::temporaryFile(const QString &folder, const QString &suffix) const
{
    return QDir(folder)
        .filePath(QStringLiteral("parlino_online_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                  + suffix);
}

// Runs the work at once on the recorder's thread and posts it from any other, so a caller must not
// rely on it being done on return. Posted work is dropped if the recorder is destroyed first.
void AudioRecorder::runOnOwnThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// Replaces the stream and the cached format together under the engine lock, so a start never pairs
// one stream with another's format.
bool AudioRecorder::rebuildEngine()
{
    std::lock_guard lock(m_engineLock);
    // The lock is recursive and does not keep the same thread from entering again in the middle of
    // a rebuild; this flag does.
    if (m_isRebuilding)
        return false;
    // A running take keeps its stream; its stop rebuilds.
    if (m_isRecording) {
        m_needsRebuild = true;
        return false;
    }
    m_isRebuilding = true;
    QElapsedTimer elapsed;
    elapsed.start();

    if (m_engine)
        m_engine->stop();

    const quint32 systemDefault = m_backend.defaultInputDevice();
    debugLog(LogTags::recorder, QStringLiteral("🔍 当前系统默认输入: ") + deviceName(systemDefault) + QStringLiteral(" (id=")
             + QString::number(systemDefault) + QStringLiteral(")"));
    // Applied before the stream is created, so that the stream and the format read from it belong
    // to the chosen device.
    applySelectedDevice(systemDefault);

    // Moves are posted to the main thread; one that arrives after a newer
    // rebuild compares against the newer stream and is harmless.
    std::unique_ptr<AudioCaptureStream> engine = m_backend.createCaptureStream([this] {
        QMetaObject::invokeMethod(this, &AudioRecorder::onConfigurationChange, Qt::QueuedConnection);
    });
    const AudioStreamFormat format = engine ? engine->inputFormat() : AudioStreamFormat{};
    debugLog(LogTags::recorder, QStringLiteral("引擎输入格式: ") + formatText(format));
    // Without a stream there is no cached format either, and startRecording() then reports
    // engineNotReady.
    m_cachedHWFormat = engine ? std::optional(format) : std::nullopt;
    m_engine = std::move(engine);
    // Cleared even when no stream could be created; the null m_engine is enough to make the next
    // start try again.
    m_needsRebuild = false;

    if (m_engine)
        debugLog(LogTags::recorder, QStringLiteral("引擎已 prepare（延迟启动模式）"));
    debugLog(LogTags::recorder, QStringLiteral("引擎已配置: ") + formatText(format) + QStringLiteral(" (")
             + QString::number(elapsed.elapsed()) + QStringLiteral("ms)"));
    m_isRebuilding = false;
    return true;
}

// Sorts a stream notice into three cases: a failed stream or a changed format goes to
// scheduleRebuild(), while an unchanged format only marks a later rebuild. A move from 48000 Hz to
// 44100 Hz during a take thus notifies the app, but a notice that leaves 48000 Hz in place does
// not disturb the take.
void AudioRecorder::onConfigurationChange()
{
    if (m_isRebuilding)
        return;
    {
        std::lock_guard lock(m_engineLock);
        if (m_engine && m_engine->hasFailed()) {
            scheduleRebuild(QStringLiteral("录音流中断"));
            return;
        }
        if (m_cachedHWFormat && m_engine) {
            const std::optional<AudioStreamFormat> now = m_engine->currentFormat();
            if (now && *now == *m_cachedHWFormat) {
                // Picked up by the next start, or by the stop of the take now running.
                m_needsRebuild = true;
                debugLog(LogTags::recorder, QStringLiteral("音频配置通知（格式未变 ") + rateText(now->sampleRate)
                         + QStringLiteral("Hz/") + QString::number(now->channels)
                         + QStringLiteral("ch），标记延迟重建"));
                return;
            }
        }
    }
    scheduleRebuild(QStringLiteral("音频配置变化"));
}

// During a take the stream is left alone and the app is told, so that it can stop the recording;
// the rebuild then happens in that stop.
void AudioRecorder::scheduleRebuild(const QString &reason)
{
    if (m_isRecording) {
        m_needsRebuild = true;
        debugLog(LogTags::recorder, reason + QStringLiteral("，录音中，通知 App 层自动停止"));
        if (m_onDeviceChangeDuringRecording)
            m_onDeviceChangeDuringRecording();
        return;
    }
    // Each event outdates the timer before it. Events at 0, 200 and 400 ms lead to a single
    // rebuild at about 900 ms.
    const quint64 generation = ++m_rebuildGeneration;
    m_rebuildTimer = m_timers.schedule(rebuildDelay, false,
                                       [this, reason, generation] { runScheduledRebuild(reason, generation); });
    debugLog(LogTags::recorder, reason + QStringLiteral("，500ms后重建"));
}

void AudioRecorder::runScheduledRebuild(const QString &reason, quint64 generation)
{
    if (generation != m_rebuildGeneration || m_isRecording || m_isRebuilding)
        return;
    // Evaluated before the rebuild, so that a switch is already in place when the new stream is
    // created. The app hears of it only if the rebuild went through.
    const AutoSwitch result = evaluateAutoSwitch(reason);
    // A take that began meanwhile keeps its stream; its stop rebuilds.
    if (rebuildEngine() && result.switched && result.deviceName && m_onDeviceAutoSwitched)
        m_onDeviceAutoSwitched(*result.deviceName);
}

void AudioRecorder::scheduleDelayedStop()
{
    // The generation is taken on the calling thread, before the work is posted. A start that comes
    // in between raises it, and the timer armed afterwards finds itself outdated.
    const quint64 generation = ++m_delayedStopGeneration;
    runOnOwnThread([this, generation] {
        m_idleStopTimer = m_timers.schedule(idleStopDelay, false, [this, generation] { runDelayedStop(generation); });
    });
}

void AudioRecorder::runDelayedStop(quint64 generation)
{
    if (generation != m_delayedStopGeneration || m_isRecording)
        return;
    // The first check avoids waiting for the lock needlessly. The second is needed because a start
    // may have held the lock and begun a take in the meantime.
    std::lock_guard lock(m_engineLock);
    if (m_isRecording)
        return;
    if (m_engine)
        m_engine->stop();
    debugLog(LogTags::recorder, QStringLiteral("30 秒无录音，引擎已彻底 stop"));
}

// Prepares everything that can fail early, the stream, its format and the file, before it opens
// the microphone. m_isRecording is set only after the stream runs, so every error return leaves it
// false.
std::optional<AudioRecorderError> AudioRecorder::startRecording()
{
    // Raised before waiting for the lock, so a timer that fires during the wait already sees an
    // older generation.
    ++m_rebuildGeneration;
    ++m_delayedStopGeneration;
    std::lock_guard lock(m_engineLock);

    if (m_isRecording) {
        if (m_engine)
            m_engine->setFrameHandler({});
        discardTake();
        // Must be cleared before the rebuild below, which refuses to run while a take is marked as
        // recording.
        m_isRecording = false;
        debugLog(LogTags::recorder, QStringLiteral("清理残留录音状态"));
    }
    if (!m_engine || m_needsRebuild)
        rebuildEngine();
    if (!m_engine || !m_cachedHWFormat || !m_cachedHWFormat->isValid())
        return AudioRecorderError{AudioRecorderError::Code::engineNotReady, {}};

    const double rate = m_cachedHWFormat->sampleRate;
    debugLog(LogTags::recorder, QStringLiteral("录音格式: ") + rateText(rate) + QStringLiteral("Hz, 1ch (强制单声道)"));

    // The .part suffix marks an incomplete take; recovery relies on it to know which files need
    // repair.
    m_tempFileURL = temporaryFile(takeFolder(), QStringLiteral(".part"));
    auto take = std::make_unique<CaptureTake>(int(rate));
    if (!take->open(m_tempFileURL))
        return AudioRecorderError{AudioRecorderError::Code::fileCreationFailed, take->errorString()};
    {
        // The take is published only after its file is open, so the capture thread never meets one
        // it cannot write to.
        std::lock_guard captureLock(m_captureMutex);
        m_take = std::move(take);
        m_captureCut = false;
    }
    // Attached before the stream starts, or the first buffers would have nowhere to go.
    m_engine->setFrameHandler([this](const float *samples, qsizetype frames) { handleFrames(samples, frames); });

    // The microphone opens here, so the first audio comes as soon as it can;
    // the diagnostics are written while it flows.
    QElapsedTimer startTime;
    startTime.start();
    const bool wasRunning = m_engine->isRunning();
    if (!wasRunning) {
        QString error;
        if (!m_engine->start(&error)) {
            // The handler goes before the take is discarded, and discarding also deletes the empty
            // .part file.
            m_engine->setFrameHandler({});
            discardTake();
            return AudioRecorderError{AudioRecorderError::Code::engineStartFailed, error};
        }
    }
    const qint64 startMilliseconds = startTime.elapsed();
    m_isRecording = true;
    m_recordingStartTime = m_clock();
    logStartDiagnostics();
    if (wasRunning)
        debugLog(LogTags::recorder, QStringLiteral("引擎已在运行"));
    else
        debugLog(LogTags::recorder, QStringLiteral("引擎启动耗时: ") + QString::number(startMilliseconds) + QStringLiteral("ms"));
    debugLog(LogTags::recorder, QStringLiteral("开始录音"));
    return std::nullopt;
}

// Destroys the take before deleting its file. Without a take it does nothing, so calling it after
// a completed stop leaves the finished recording alone.
void AudioRecorder::discardTake()
{
    std::lock_guard captureLock(m_captureMutex);
    if (!m_take)
        return;
    m_take.reset();
    QFile::remove(m_tempFileURL);
}

// Call it with the engine lock held and with both m_engine and m_cachedHWFormat set, since it
// dereferences them unchecked.
void AudioRecorder::logStartDiagnostics()
{
    const quint32 systemDefault = m_backend.defaultInputDevice();
    debugLog(LogTags::recorder, QStringLiteral("📍 录音启动诊断:"));
    debugLog(LogTags::recorder, QStringLiteral("  系统默认输入: ") + deviceName(systemDefault) + QStringLiteral(" (id=")
             + QString::number(systemDefault) + QStringLiteral(")"));
    debugLog(LogTags::recorder, QStringLiteral("  用户选择设备UID: ")
             + selectedDeviceUID().value_or(QStringLiteral("nil（自动模式）")));
    const quint32 engineDevice = m_engine->currentDevice();
    if (engineDevice != AudioInputDevice::noDevice) {
        debugLog(LogTags::recorder, QStringLiteral("  引擎实际设备: ") + deviceName(engineDevice) + QStringLiteral(" (id=")
                 + QString::number(engineDevice) + QStringLiteral(")"));
        if (engineDevice != systemDefault)
            debugLog(LogTags::recorder, QStringLiteral("  ⚠️ 引擎设备(id=%1) ≠ 系统默认(id=%2)，可能是聚合设备")
                         .arg(engineDevice)
                         .arg(systemDefault));
        if (const std::optional<AudioStreamFormat> device = m_backend.deviceInputFormat(engineDevice)) {
            debugLog(LogTags::recorder, QStringLiteral("  设备硬件格式: ") + formatText(*device));
            if (device->channels != m_cachedHWFormat->channels)
                debugLog(LogTags::recorder, QStringLiteral("  ⚠️ 引擎格式(%1ch) ≠ 设备硬件格式(%2ch)")
                             .arg(m_cachedHWFormat->channels)
                             .arg(device->channels));
        }
    }
    debugLog(LogTags::recorder, QStringLiteral("  引擎输入格式: ") + formatText(*m_cachedHWFormat));
}

// Runs on the capture thread and keeps the mutex through processing and the chunk callback, so a
// stop cannot take the take away halfway through a buffer. Levels are posted to the recorder's
// thread instead, which keeps waveform drawing off the capture thread.
void AudioRecorder::handleFrames(const float *samples, qsizetype frames)
{
    if (frames <= 0)
        return;
    std::lock_guard lock(m_captureMutex);
    if (!m_take || m_captureCut)
        return;
    const CaptureTake::Output output = m_take->process(samples, frames);
    for (const float level : output.levels)
        QMetaObject::invokeMethod(this, [this, level] { deliverLevel(level); }, Qt::QueuedConnection);
    if (!output.chunk.isEmpty() && m_onPCMChunk)
        m_onPCMChunk(output.chunk);
}

// Takes only the capture mutex, so it does not wait for a start, stop or rebuild that holds the
// engine lock. The take stays in place for its stop, and the next start clears the flag.
void AudioRecorder::cutCapture()
{
    std::lock_guard lock(m_captureMutex);
    if (m_take && !m_captureCut)
        debugWarning(LogTags::recorder, QStringLiteral("录音已截止，之后的声音不再录入"));
    m_captureCut = true;
}

void AudioRecorder::deliverLevel(float level)
{
    // Works on a copy, so the callback runs without the mutex and may itself replace the level
    // callback.
    if (const LevelCallback callback = onAudioLevel())
        callback(level);
}

RecordingResult AudioRecorder::stopRecording()
{
    // The take ends now, however long the capture thread keeps us waiting.
    const auto stoppedAt = std::chrono::steady_clock::now();
    RecordingResult result = stopRecordingAt(stoppedAt);
    // Set on every outcome, including noFile and tooShort.
    result.stoppedAt = stoppedAt;
    return result;
}

// Ends the capture, detaches the take, catches up on a postponed rebuild and only then closes the
// file. A stop without a running take returns noFile and changes nothing.
RecordingResult AudioRecorder::stopRecordingAt(std::chrono::steady_clock::time_point stoppedAt)
{
    std::lock_guard lock(m_engineLock);
    if (!m_isRecording)
        return RecordingResult::of(RecordingResult::Kind::noFile);

    const bool cutShort = m_engine && m_engine->hasFailed();
    if (m_engine) {
        // The take ends with the last audio captured before this call, which
        // the pause hands over before it releases the microphone.
        m_engine->pause(stoppedAt);
        m_engine->setFrameHandler({});
    }
    debugLog(LogTags::recorder, QStringLiteral("引擎已 pause（麦克风释放，资源保留）"));
    std::unique_ptr<CaptureTake> take;
    {
        std::lock_guard captureLock(m_captureMutex);
        take = std::move(m_take);
    }
    // Has to precede the rebuild, which would otherwise just mark itself as postponed again.
    m_isRecording = false;

    if (m_needsRebuild) {
        debugLog(LogTags::recorder, QStringLiteral("录音结束，执行延迟重建"));
        rebuildEngine();
    }
    // Placed before the early returns, so the idle stop is also armed after a take that is dropped
    // or fails.
    scheduleDelayedStop();

    if (m_tempFileURL.isEmpty() || !take)
        return RecordingResult::of(RecordingResult::Kind::noFile);
    if (m_recordingStartTime) {
        const auto duration = m_clock() - *m_recordingStartTime;
        debugLog(LogTags::recorder, QStringLiteral("录音时长: ")
                 + QString::asprintf("%.1f", std::chrono::duration<double>(duration).count())
                 + QStringLiteral("s"));
        // The limit is exclusive: a duration of 299 ms is dropped, one of exactly 300 ms is kept.
        if (duration < minimumTake) {
            debugLog(LogTags::recorder, QStringLiteral("录音太短，丢弃"));
            take.reset();
            QFile::remove(m_tempFileURL);
            return RecordingResult::of(RecordingResult::Kind::tooShort);
        }
    }
    RecordingResult result = finishTake(std::move(take));
    result.cutShort = cutShort;
    if (cutShort)
        debugWarning(LogTags::recorder, QStringLiteral("录音流中途中断，录音不完整"));
    return result;
}

// Completes the file under its .part name and renames it within the same folder, so a .wav never
// appears half written. If either step fails, the file is removed and the result is
// conversionFailed.
RecordingResult AudioRecorder::finishTake(std::unique_ptr<CaptureTake> take)
{
    const QString wavPath = temporaryFile(QFileInfo(m_tempFileURL).path(), QStringLiteral(".wav"));
    QString failure;
    if (!take->finish())
        failure = take->errorString();
    else if (!QFile::rename(m_tempFileURL, wavPath))
        failure = QStringLiteral("rename to ") + wavPath;
    if (!failure.isEmpty()) {
        debugWarning(LogTags::recorder, QStringLiteral("WAV 写入失败: ") + failure);
        QFile::remove(m_tempFileURL);
        return RecordingResult::of(RecordingResult::Kind::conversionFailed);
    }
    const QString lastRecording = AppPaths::lastRecordingFile();
    if (!lastRecording.isEmpty()) {
        // QFile::copy() does not overwrite, so the previous copy has to go first. The outcome of
        // the copy does not affect the result, which names the take's own file.
        QFile::remove(lastRecording);
        QFile::copy(wavPath, lastRecording);
    }
    debugLog(LogTags::recorder, QStringLiteral("WAV 文件已生成: ") + wavPath);
    return RecordingResult::success(wavPath);
}

// A device without a name is shown by its id, for example 未知(42), so log lines can still be told
// apart.
QString AudioRecorder::deviceName(quint32 id) const
{
    const QString name = m_backend.deviceName(id);
    return name.isEmpty() ? QStringLiteral("未知(%1)").arg(id) : name;
}
