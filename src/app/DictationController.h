#pragma once

#include "app/Dictation.h"
#include "app/DictationDelivery.h"
#include "app/EscapeKeyHandler.h"
#include "app/ScreenContext.h"
#include "platform/KeyEventSource.h"
#include "shared/TimerSource.h"
#include "speech/AudioRecorder.h"
#include "speech/PipelineError.h"
#include "speech/PipelineResult.h"
#include "speech/SessionVocabulary.h"

#include <QObject>
#include <QThreadPool>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ActiveDictation;
class APIProxy;
struct RecordingResult;
class EscapeKeyGrab;
class HistoryStore;
class HotWordStore;
class OCRTextMonitor;
class OverlayState;
class OverlayWindowController;
class PromptStore;
class RecognitionSession;
class Settings;
class SoundEffectEngine;
class TakeRecord;
class WindowActivator;

// Drives one dictation at a time from the hot key to the delivered text:
// starts the recorder and a recognition session that connects in the
// background with the screen context, stops and waits for the text while
// the pill shows the processing state, hands the text to the delivery, and
// lets Escape cancel a recording, a pending recognition or a notice.
//
// A dictation that was stopped may still be waiting for its text while the
// next one records; its outcome is then handled without disturbing the
// newer one. Main thread only, except the recorder's start (on a thread of
// its own) and the audio hand-over (on the capture thread).
class DictationController : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using SessionFactory = std::function<std::shared_ptr<RecognitionSession>()>;
    // Runs a job off the main thread (the recorder's start).
    using BackgroundRunner = std::function<void(std::function<void()> job)>;

    // The account as a dictation needs it.
    struct Account {
        std::function<bool()> isLoggedIn;
        std::function<std::optional<QString>()> token;
        // Forgets the refused token and signs out, without the login-change notice.
        std::function<void()> signOut;
    };

    struct Services {
        AudioRecorder &recorder;
        SessionFactory newSession;
        OverlayWindowController &overlay;
        DictationDelivery::Services delivery;
        HistoryStore &history;
        ScreenContext &screenContext;
        std::shared_ptr<WindowActivator> windows;
        HotWordStore &hotWords;
        PromptStore &prompts;
        OCRTextMonitor &monitor;
        Account account;
        const APIProxy &proxy; // the service address, read at each dictation's start
        Settings &settings;
        SoundEffectEngine *sound = nullptr;
        std::function<void()> showLoginWindow;
        std::shared_ptr<KeyEventSource> keys;
        EscapeKeyGrab &escapeGrab;
        TimerSource &timers;
        Clock now;                       // empty: the steady clock
        BackgroundRunner runInBackground; // empty: a thread of the controller's own
    };

    static constexpr std::chrono::milliseconds minimumProcessingDisplay{500};
    static constexpr std::chrono::milliseconds loginWindowDelay{2000};
    // The screenshot waits this long at most for the pill's first frame.
    static constexpr std::chrono::milliseconds pillFrameLimit{100};
    static constexpr std::chrono::milliseconds deviceChangeNoticeDelay{500};

    explicit DictationController(Services services, QObject *parent = nullptr);
    // Waits for a recorder start still running.
    ~DictationController() override;

    // The hot keys' actions: start a dictation (for the focused field, or
    // for the AI chat application), or stop the running one.
    void toggleRecording();
    void toggleAskAIRecording();
    void playToggleSound();
    // Ends the recording and waits for its text (also on the 300 s limit
    // and when the input device changes).
    void stopRecording();
    // Abandons the recording and its session; nothing is delivered.
    void cancelRecording();
    // The process ends at once (the display is gone): the take ends and is
    // recorded as a stop records it, with nothing shown on the pill.
    void keepTakeAtExit();
    // Takes an earlier run was recording when it was killed (WAV files the
    // recorder recovered): each kept as a failed record, to recognise again.
    void keepInterruptedTakes(const QList<AudioRecorder::InterruptedTake> &takes);
    // Listens for Escape and takes it away from other applications while
    // the controller would consume it. Again later: changes nothing.
    void setupEscHandling();
    // Whether an Escape press now belongs to the controller: while recording,
    // while a recognition is pending, and while the pill shows a notice to dismiss.
    bool shouldConsumeEsc() const;
    void handleEscKey();
    // The recorder saw the audio devices change during a take: stops the
    // dictation, with a notice when no result has come half a second later.
    void handleDeviceChange();
    // The service refused the login token: signs out and shows the login window.
    void handleTokenExpired();

    bool isRecording() const { return m_current != nullptr; }
    // The dictation being recorded; none while nothing records.
    std::optional<QUuid> activeSessionId() const;
    // Where the latest take's recording is now (its record names it).
    std::optional<QString> lastRecordingAudioPath() const;
    DictationDelivery &delivery() { return m_delivery; }

signals:
    // A take could not be copied into the recordings folder; it is kept at path.
    void recordingNotArchived(const QString &path);
    // A take's audio could not be written (no room for it anywhere): its
    // record has no recording, so it cannot be recognised again.
    void recordingNotSaved();

private:
    // Where the dictation the pill is for stands, as the controller last
    // showed it. Notices and suggestions that others show on the pill
    // meanwhile cover it without changing it.
    enum class Phase { idle, recording, processing, aiProcessing };

    std::chrono::steady_clock::time_point now() const;
    // Moves the dictation to phase and shows it on the pill.
    void enter(Phase phase, bool isAskAI);
    // The dictation leaves the pill with a notice (an error, a cancel).
    void endWith(const OverlayState &notice);
    void toggle(bool askAIKey);
    // Starts a dictation for the focused field, or for the AI chat application.
    void startRecording(bool isAskAI);
    enum class AudioRoute { close, untilRecorderStops };
    // Ends the recording state; gives the session the recording had.
    std::shared_ptr<RecognitionSession> endRecording(AudioRoute route = AudioRoute::close);
    void startConnection(Dictation &dictation);
    QCoro::Task<> connectSession(std::shared_ptr<Dictation> dictation, QCoro::Task<ScreenContext::Result> context,
                                 SessionVocabulary vocabulary, std::optional<QString> bundle);
    QCoro::Task<ScreenContext::Result> screenContextJob();
    void handleConnectionFailure(const std::shared_ptr<Dictation> &dictation, const PipelineError &error);
    // The account's login now, against the token a dictation connected with.
    enum class Login { same, signedOut, replaced };
    Login loginOf(const Dictation &dictation) const;
    void startRecorder(QUuid id, std::chrono::steady_clock::time_point reference);
    void handleRecorderStartFailure(QUuid id);
    // Archives a stopped take and writes its pending record.
    void recordTake(Dictation &dictation, const RecordingResult &take);
    void onAsrDone(const std::shared_ptr<Dictation> &dictation);
    QCoro::Task<> finishDictation(std::shared_ptr<Dictation> dictation);
    void handleResult(const std::shared_ptr<Dictation> &dictation, const PipelineResult &result);
    void deliver(const std::shared_ptr<Dictation> &dictation, const QString &text);
    // Ends the dictation's processing once its delivery has.
    QCoro::Task<> awaitDelivery(std::shared_ptr<Dictation> dictation, QCoro::Task<> delivery);
    void handleFailure(const std::shared_ptr<Dictation> &dictation, const PipelineError &error);
    bool newerDictationRecords() const { return isRecording(); }

    Services m_services;
    DictationDelivery m_delivery;
    std::shared_ptr<ActiveDictation> m_active; // shared with the capture thread and the recorder start
    EscapeKeyHandler m_escape;
    QThreadPool m_recorderThread;

    Phase m_phase = Phase::idle;
    std::shared_ptr<Dictation> m_current;    // being recorded
    std::shared_ptr<Dictation> m_processing; // stopped; its processing is on the pill
    std::unique_ptr<Timer> m_maxDurationTimer;
    std::unique_ptr<Timer> m_loginWindowTimer;
    std::unique_ptr<Timer> m_deviceChangeTimer;
    std::shared_ptr<TakeRecord> m_lastTake;
};
