#pragma once

#include "platform/AudioBackend.h"
#include "shared/TimerSource.h"
#include "speech/AudioRecorderError.h"
#include "speech/RecordingResult.h"

#include <QDateTime>
#include <QObject>
#include <QSet>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CaptureTake;
class LidState;
class ScreenChangeMonitor;
class Settings;
class SystemWakeMonitor;

// Captures the microphone for one dictation at a time. The capture engine
// (the source's format, the chosen device) is prepared ahead of time; the
// microphone itself is opened only for a take, and what the engine keeps is
// released after a spell without recording. While a take runs, every
// captured buffer yields a 16 kHz 16-bit mono chunk (to onPCMChunk, on the
// capture thread) and every 200 ms of audio a level (to onAudioLevel, on the
// main thread); stopRecording() hands back the take, up to the moment of the
// stop, as a WAV file holding exactly those chunks.
//
// The recorder also decides which microphone the system records from (see
// InputDevicePolicy), and it follows device, screen and wake events with a
// debounced rebuild of the engine.
//
// Threads: construct and prepare() on the main thread; startRecording() may
// run on another thread; stopRecording() on either. The engine lock keeps
// start, stop, rebuild and the idle stop apart.
class AudioRecorder : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using LevelCallback = std::function<void(float)>;
    using ChunkCallback = std::function<void(const QByteArray &)>;

    // The platform services the recorder watches and drives.
    struct Platform {
        AudioBackend &audio;
        LidState &lid;
        SystemWakeMonitor &wake;
        ScreenChangeMonitor &screens;
    };

    // Takes under this length are discarded.
    static constexpr std::chrono::milliseconds minimumTake{300};
    // A burst of device events within this time leads to one rebuild.
    static constexpr std::chrono::milliseconds rebuildDelay{500};
    // What the engine keeps is released this long after the last take.
    static constexpr std::chrono::milliseconds idleStopDelay{30000};
    // A switch of device at launch is told this long after prepare().
    static constexpr std::chrono::milliseconds autoSwitchNoticeDelay{500};

    AudioRecorder(Platform platform, Settings &settings, TimerSource &timers, QObject *parent = nullptr);
    ~AudioRecorder() override;

    // Takes are written to the data folder's "takes" (AppPaths::takesDir()),
    // which the end of the desktop session leaves alone; when that folder
    // cannot be had or has less than takeRoom free, to the private runtime
    // folder (AppPaths::privateDir()); never to the shared /tmp. One left
    // there older than this is no running take.
    static constexpr std::chrono::minutes leftoverTakeAge{10};
    // Room for the longest take (330 s of 16 kHz 16-bit audio) and to spare.
    static constexpr qint64 takeRoom = 12 << 20;

    // Test seams: the clock that times takes, the folders for takes.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setTemporaryFolder(const QString &folder) { m_temporaryFolder = folder; }
    void setFallbackFolder(const QString &folder) { m_fallbackFolder = folder; }

    // A take an earlier run left unrecorded: killed while recording it, or
    // between its stop and its history record.
    struct InterruptedTake {
        QString path;        // a complete WAV file
        QDateTime recordedAt; // when its last audio was written
    };
    // The takes an earlier run left in either folder that no history record
    // names (inUse holds the paths records name), completed as WAV files
    // (their sizes written); the ones that hold no audio are deleted. A take
    // another process is recording now is left alone. Call before a take starts.
    QList<InterruptedTake> recoverInterruptedTakes(const QSet<QString> &inUse = {}) const;
    // Deletes the takes an earlier run left behind (a crash mid-take, a
    // recording never copied); takes still being recorded, and the ones in
    // inUse (a history record names them), are left alone.
    void removeLeftoverTakes(const QSet<QString> &inUse = {}) const;

    LevelCallback onAudioLevel() const;
    void setOnAudioLevel(LevelCallback callback);
    // The chunk consumer runs on the capture thread and must not call back
    // into the recorder.
    void setOnPCMChunk(ChunkCallback callback);
    std::optional<QString> selectedDeviceUID() const;
    void setSelectedDeviceUID(const std::optional<QString> &uid);
    bool isRecording() const { return m_isRecording; }
    void setOnDeviceChangeDuringRecording(std::function<void()> callback);
    void setOnDeviceAutoSwitched(std::function<void(const QString &)> callback);
    bool isManualSelection() const;

    void prepare();
    void scheduleRebuild(const QString &reason);
    void scheduleDelayedStop();
    // Prepares a fresh engine for the current input; while a take runs it
    // only marks the rebuild for the take's stop. True when it rebuilt.
    bool rebuildEngine();
    void installDeviceListeners();
    void removeDeviceListeners();
    void setInputDevice(const std::optional<QString> &uid);

    struct AutoSwitch {
        bool switched = false;
        std::optional<QString> deviceName;
    };
    AutoSwitch evaluateAutoSwitch(const QString &reason);

    // Starts a take; an error when it could not start (nothing is recording).
    [[nodiscard]] std::optional<AudioRecorderError> startRecording();
    RecordingResult stopRecording();
    // The running take keeps no audio captured after this call, until the
    // next start; its stop still hands it back. Any thread, also one that
    // cannot wait for the main thread (the process is ending under it).
    void cutCapture();

    QList<AudioInputDevice> listInputDevices() const;
    bool isClamshellMode() const;

private:
    std::optional<QString> manualDeviceSetting() const;
    QString deviceName(quint32 id) const;
    void applySelectedDevice(quint32 systemDefault);
    void logStartDiagnostics();
    void onScreensChanged();
    void onConfigurationChange();
    void runScheduledRebuild(const QString &reason, quint64 generation);
    void runDelayedStop(quint64 generation);
    void handleFrames(const float *samples, qsizetype frames);
    void deliverLevel(float level);
    void discardTake();
    RecordingResult stopRecordingAt(std::chrono::steady_clock::time_point stoppedAt);
    RecordingResult finishTake(std::unique_ptr<CaptureTake> take);
    void runOnOwnThread(std::function<void()> work);
    QString temporaryFile(const QString &folder, const QString &suffix) const;
    // Where the next take goes: the takes folder when it has room, else the fallback.
    QString takeFolder() const;

    AudioBackend &m_backend;
    LidState &m_lid;
    SystemWakeMonitor &m_wake;
    ScreenChangeMonitor &m_screens;
    Settings &m_settings;
    TimerSource &m_timers;

    std::unique_ptr<AudioCaptureStream> m_engine;     // guarded by m_engineLock
    QString m_tempFileURL;                            // guarded by m_engineLock
    std::optional<std::chrono::steady_clock::time_point> m_recordingStartTime;
    std::optional<AudioStreamFormat> m_cachedHWFormat; // guarded by m_engineLock

    // The running take and the two capture callbacks, shared with the capture
    // thread. A stop takes the take out under this lock, so the capture
    // thread never works on a take that is being closed.
    mutable std::mutex m_captureMutex;
    std::unique_ptr<CaptureTake> m_take;
    bool m_captureCut = false;
    LevelCallback m_onAudioLevel;
    ChunkCallback m_onPCMChunk;

    mutable std::mutex m_selectionMutex;
    std::optional<QString> m_selectedDeviceUID;

    std::atomic<bool> m_isRecording{false};
    std::atomic<bool> m_needsRebuild{false};
    std::atomic<bool> m_isRebuilding{false};
    // Recursive: a start holds it and may rebuild, and a rebuild holds it too,
    // so a rebuild on the main thread can never interleave with a start.
    std::recursive_mutex m_engineLock;

    std::function<void()> m_onDeviceChangeDuringRecording;
    std::function<void(const QString &)> m_onDeviceAutoSwitched;

    // Timers, armed and dropped on the main thread. A start on another
    // thread cancels the pending rebuild and idle stop by bumping their
    // generation; a timer that fires with an older one does nothing.
    std::unique_ptr<Timer> m_rebuildTimer;
    std::unique_ptr<Timer> m_idleStopTimer;
    std::unique_ptr<Timer> m_noticeTimer;
    std::atomic<quint64> m_rebuildGeneration{0};
    std::atomic<quint64> m_delayedStopGeneration{0};

    QMetaObject::Connection m_wakeObserver;
    QMetaObject::Connection m_screenObserver;
    QMetaObject::Connection m_deviceListener;
    QSet<QString> m_cachedScreenIDs;

    Clock m_clock = [] { return std::chrono::steady_clock::now(); };
    QString m_temporaryFolder;
    QString m_fallbackFolder;
};
