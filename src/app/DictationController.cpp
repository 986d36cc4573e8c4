/*
 * Drives a dictation from the key press to the text in its target, and keeps the pill, the
 * recorder, the recognition session and the history record in step. A start puts the dictation in
 * m_current, starts the recorder on a background thread and connects the session from the event
 * loop; a stop moves it to m_processing and awaits the session's result, which goes on to delivery
 * or to a failure notice. Coroutines, timers and queued calls can return after a newer dictation
 * has begun, so they compare against m_current or m_processing before touching the pill. m_active
 * carries the current id and session to the recorder's callbacks and the start job.
 */
#include "app/DictationController.h"

#include "app/ActiveDictation.h"
#include "app/DictationTimingReport.h"
#include "app/PipelineFailure.h"
#include "app/TakeRecord.h"
#include "app/SoundEffectEngine.h"
#include "app/overlay/OverlayWindowController.h"
#include "platform/WindowActivator.h"
#include "shared/APIProxy.h"
#include "shared/DebugLog.h"
#include "shared/Detach.h"
#include "shared/MainThread.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "shared/Waiter.h"
#include "speech/AudioRecorder.h"
#include "speech/HistoryStore.h"
#include "speech/OCRTextMonitor.h"
#include "speech/RecognitionSession.h"

#include <QFile>
#include <QPointer>


using namespace std::chrono;

namespace {

// One wording for the pill and the history record, so both name an expired login alike.
QString expiredLoginMessage()
{
    return QStringLiteral("登录已过期，请重新登录");
}

// Truncates towards zero: a span of 1999 µs gives 1.
qint64 millisecondsBetween(steady_clock::time_point from, steady_clock::time_point to)
{
    return duration_cast<milliseconds>(to - from).count();
}

// Stops the recorder for a take that is not kept, and deletes the take.
void discardTake(AudioRecorder &recorder)
{
    // The recorder has to stop before the file can go. A file is removed just for a success
    // result; a take that was too short or failed to convert leaves nothing to delete here.
    const RecordingResult take = recorder.stopRecording();
    if (take.kind == RecordingResult::Kind::success)
        QFile::remove(take.fileURL);
}

// For the log. A screenshot takes precedence: a context with both an image and OCR text is
// labelled as having a screenshot.
QString contextLabel(const ScreenContext::Result &context)
{
    if (context.screenshotBase64)
        return QStringLiteral("含截图");
    if (context.screenOCRText)
        return QStringLiteral("仅 OCR");
    return QStringLiteral("无截图");
}

} // namespace

// The parameter is moved from first, so everything after it reads m_services. Members are
// initialised in declaration order, which means m_services has to be declared ahead of m_delivery
// and m_escape.
DictationController::DictationController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_delivery(m_services.delivery)
    , m_active(std::make_shared<ActiveDictation>())
    , m_escape(m_services.keys, m_services.escapeGrab, [this] { return shouldConsumeEsc(); }, [this] { handleEscKey(); })
{
    m_recorderThread.setMaxThreadCount(1); // starts run in order, one at a time
    // A runner supplied by the caller takes the place of the thread pool; it has to keep the same
    // order, one job after another, because a later start relies on the earlier one having cleaned
    // up.
    if (!m_services.runInBackground) {
        m_services.runInBackground = [this](std::function<void()> job) { m_recorderThread.start(std::move(job)); };
    }
    // Whether Escape is wanted depends on the notice on the pill as well as on the phase, so a
    // change of the overlay's state has to prompt the handler too.
    connect(m_services.overlay.viewModel(), &OverlayViewModel::stateChanged, &m_escape, &EscapeKeyHandler::update);
    // Called inside the recorder's own device handling: the stop runs after it.
    QPointer<DictationController> self(this);
    m_services.recorder.setOnDeviceChangeDuringRecording([self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->handleDeviceChange();
            },
            Qt::QueuedConnection);
    });
}

DictationController::~DictationController()
{
    // Closing comes first, so that a start job still in the queue returns without touching the
    // recorder. The wait then covers a job already running, which holds a plain pointer to this
    // object. The callbacks are cleared last, when no start can be under way in the pool.
    m_active->close();
    m_recorderThread.waitForDone();
    m_services.recorder.setOnPCMChunk({});
    m_services.recorder.setOnAudioLevel({});
    m_services.recorder.setOnDeviceChangeDuringRecording({});
}

// Reads the supplied clock if there is one, otherwise the steady clock. Compare its values with
// each other and not with a direct steady_clock reading, since a supplied clock may run
// differently.
steady_clock::time_point DictationController::now() const
{
    return m_services.now ? m_services.now() : steady_clock::now();
}

// A null id stands for no recording. The id is set at the start and cleared by endRecording(), so
// a dictation that is being recognised no longer has one here.
std::optional<QUuid> DictationController::activeSessionId() const
{
    const QUuid id = m_active->id();
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

// m_phase is written before the overlay is told, because a state change there reaches the Escape
// handler, whose condition shouldConsumeEsc() reads m_phase.
void DictationController::enter(Phase phase, bool isAskAI)
{
    m_phase = phase;
    switch (phase) {
    case Phase::idle: // what the dictation ended with stays on the pill
        break;
    case Phase::recording:
        m_services.overlay.show(OverlayState::recording(), isAskAI);
        break;
    case Phase::processing:
        m_services.overlay.show(OverlayState::processing(), isAskAI);
        break;
    case Phase::aiProcessing:
        m_services.overlay.show(OverlayState::aiProcessing(), isAskAI);
        break;
    }
    // Entering idle shows nothing and so brings no signal from the overlay; without this call the
    // Escape handler would not learn that the phase has changed.
    m_escape.update();
}

// Ends on a notice instead of leaving the pill as it is. It changes the phase and the pill and
// nothing else: m_current and m_processing are left to the caller.
void DictationController::endWith(const OverlayState &notice)
{
    m_phase = Phase::idle;
    m_services.overlay.show(notice, std::nullopt);
    m_escape.update();
}

// ---- Toggles -------------------------------------------------------------

void DictationController::toggleRecording()
{
    MainThread::expect(LogTags::app, "DictationController::toggleRecording");
    toggle(false);
}

void DictationController::toggleAskAIRecording()
{
    MainThread::expect(LogTags::app, "DictationController::toggleAskAIRecording");
    toggle(true);
}

// Either key stops a running recording, whichever key started it. askAIKey picks the mode for a
// new recording and otherwise affects just the log.
void DictationController::toggle(bool askAIKey)
{
    const QString mode = askAIKey ? QStringLiteral("（问 AI 模式）") : QString();
    debugLog(LogTags::app, QStringLiteral("%1() 被调用, isRecording=%2")
                 .arg(askAIKey ? QStringLiteral("toggleAskAIRecording") : QStringLiteral("toggleRecording"),
                      isRecording() ? QStringLiteral("true") : QStringLiteral("false")));
    const bool wasRecording = isRecording();
    playToggleSound();
    if (wasRecording) {
        // A dictation keeps the mode of the key that started it.
        debugLog(LogTags::app, QStringLiteral("→ 停止录音") + mode);
        stopRecording();
        return;
    }
    debugLog(LogTags::app, QStringLiteral("→ 开始录音") + mode);
    startRecording(askAIKey);
}

void DictationController::playToggleSound()
{
    if (!m_services.settings.boolValue(SettingsKeys::toggleSoundEnabled) || !m_services.sound)
        return;
    m_services.sound->playToggleSound(float(m_services.settings.doubleValue(SettingsKeys::toggleSoundVolume)));
}

// ---- Start ---------------------------------------------------------------

void DictationController::startRecording(bool isAskAI)
{
    MainThread::expect(LogTags::app, "DictationController::startRecording");
    m_services.monitor.stopMonitoring();
    // The old callback looks its session up in m_active, so left in place it could feed late
    // chunks of the previous take to the session set below.
    m_services.recorder.setOnPCMChunk({});
    auto dictation = std::make_shared<Dictation>();
    dictation->id = QUuid::createUuid();
    dictation->isAskAI = isAskAI;
    // The new id goes in before the login check and without a session. A start job of an earlier
    // dictation that finishes now sees a foreign id and discards its take.
    m_active->set(dictation->id, nullptr);
    const auto reference = now();
    debugLog(LogTags::app, QStringLiteral("=== 开始录音流程 === session=") + dictation->shortId());

    const std::optional<QString> token = m_services.account.token();
    if (!m_services.account.isLoggedIn() || !token) {
        // m_current has not been set yet, so clearing the id is enough to undo this start; no
        // session, recorder job or timer exists for it.
        m_active->set({}, nullptr);
        endWith(OverlayState::error(QStringLiteral("请先登录")));
        if (m_services.showLoginWindow)
            m_services.showLoginWindow();
        debugLog(LogTags::app, QStringLiteral("未登录，弹出登录窗口"));
        return;
    }
    dictation->token = *token;

    // The screenshot is taken once the pill is drawn, on a thread of its own,
    // without the pill: what lies where it shows is read before.
    auto context = std::make_shared<QCoro::Task<ScreenContext::Result>>(screenContextJob());
    // The session takes the audio from the first chunk on and holds it until
    // it is connected.
    dictation->session = m_services.newSession();
    m_active->set(dictation->id, dictation->session);
    m_current = dictation;

    // The pill shows before the recorder runs, since opening the device happens in the background
    // and may take a while.
    enter(Phase::recording, dictation->isAskAI);
    // The duration counts from here and not from the recorder's first sample: if the device needs
    // 200 ms to open, a take with 3 s of audio is noted as about 3.2 s.
    dictation->recordingStartTime = now();

    QPointer<DictationController> self(this);
    // The log line gives 300000 / 1000 = 300 s. endRecording() drops this timer, so a recording
    // stopped earlier leaves none behind to stop the next one.
    m_maxDurationTimer = m_services.timers.schedule(Dictation::maxRecordingDuration, false, [self] {
        debugLog(LogTags::app, QStringLiteral("已达最大录音时长 %1s，自动停止").arg(Dictation::maxRecordingDuration.count() / 1000));
        if (self)
            self->stopRecording();
    });
    // The session is looked up for each chunk instead of being captured, so clearing it in
    // m_active cuts the audio off at once. Capturing the shared state also spares the callback a
    // pointer to the controller.
    m_services.recorder.setOnPCMChunk([active = m_active](const QByteArray &chunk) {
        if (const auto session = active->session())
            session->sendAudio(chunk);
    });
    QPointer<OverlayWindowController> overlay(&m_services.overlay);
    m_services.recorder.setOnAudioLevel([overlay](float level) {
        if (overlay)
            overlay->viewModel()->pushAudioLevel(level);
    });
    // Comes after both callbacks are set; the recorder could otherwise deliver its first chunks to
    // nobody.
    startRecorder(dictation->id, reference);

    // The connection starts once the pill is on its way to the screen: on
    // the next turn of the event loop, or at a stop that comes first. A
    // dictation cancelled before then never connects.
    dictation->pendingConnection = [this, dictation = std::weak_ptr<Dictation>(dictation), context] {
        // The closure is stored in the dictation itself, so a strong pointer here would keep the
        // dictation alive through its own member.
        const auto d = dictation.lock();
        if (!d)
            return;
        // Read when the connection starts, not at the key press. It stays empty if there is no
        // window service, no active window or no application id.
        std::optional<QString> bundle;
        if (m_services.windows) {
            if (const auto active = m_services.windows->activeWindow(); active && !active->appId.isEmpty())
                bundle = active->appId;
        }
        debugLog(LogTags::app, QStringLiteral("activeAppBundle: ") + bundle.value_or(QStringLiteral("nil")));
        // The task is moved out of its shared holder, which exists because std::function needs a
        // copyable closure and a task can only be moved. That works once, and startConnection()
        // runs the closure at most once.
        detach(connectSession(d, std::move(*context),
                              SessionVocabulary::gather(m_services.prompts, m_services.hotWords), bundle));
    };
    QMetaObject::invokeMethod(
        this,
        [self, dictation] {
            // After a stop m_current no longer holds this dictation, and nothing happens here:
            // stopRecording() has by then started the connection itself or given the take up.
            if (self && self->m_current == dictation)
                self->startConnection(*dictation);
        },
        Qt::QueuedConnection);
}

void DictationController::startConnection(Dictation &dictation)
{
    // The exchange empties the member before the call, so the queued start and a stop may both ask
    // and the connection is still made once.
    if (const auto connect = std::exchange(dictation.pendingConnection, nullptr))
        connect();
}

QCoro::Task<ScreenContext::Result> DictationController::screenContextJob()
{
    OverlayWindowController &overlay = m_services.overlay;
    // A QCoro task runs at once up to its first suspension, so the place is read and the wait for
    // the pill's frame is set up before startRecording() shows the pill. Started any later, the
    // wait could miss the signal. pillFrameLimit bounds it in case no frame is drawn.
    const QRect pillPlace = overlay.upcomingFrame();
    QCoro::Task<bool> pillDrawn = nextSignal(&overlay, &OverlayWindowController::frontFrameDrawn, pillFrameLimit);
    const std::optional<QImage> screenshot =
        co_await m_services.screenContext.takeScreenshot(pillPlace, std::move(pillDrawn));
    // Without a screenshot the result is empty and not an error, so the dictation connects with no
    // screen context.
    if (!screenshot)
        co_return ScreenContext::Result();
    co_return co_await m_services.screenContext.contextJob(*screenshot);
}

// The parameters are taken by value because the coroutine outlives its caller: references would
// dangle after the first suspension.
QCoro::Task<> DictationController::connectSession(std::shared_ptr<Dictation> dictation,
                                                  QCoro::Task<ScreenContext::Result> context,
                                                  SessionVocabulary vocabulary, std::optional<QString> bundle)
{
    QPointer<DictationController> self(this);
    const auto reference = now();
    const std::shared_ptr<RecognitionSession> session = dictation->session;
    // The announcement and the screen context run side by side.
    const Expected<void, PipelineError> prepared =
        co_await session->prepare(m_services.proxy.wsBase(), dictation->token, vocabulary, bundle);
    // Awaited before the announcement's outcome is looked at, so a failed announcement is also
    // reported once the screen context has finished.
    const ScreenContext::Result screen = co_await std::move(context);
    if (!self)
        co_return;
    if (!prepared) {
        handleConnectionFailure(dictation, prepared.error());
        co_return;
    }
    // Covers both waits, not the announcement alone: if prepare() takes 400 ms and the context
    // arrives after 600 ms, this reads 600. With another 300 ms for sendContext(), the total
    // logged below is 900.
    const qint64 prepareMs = millisecondsBetween(reference, now());
    debugLog(LogTags::app, QStringLiteral("⏱ pipeline.prepare_returned=%1ms").arg(prepareMs));
    const auto contextReference = now();
    const Expected<void, PipelineError> ready =
        co_await session->sendContext(screen.screenshotBase64, screen.screenOCRText);
    // The controller may have gone during the wait. This check has to precede any use of a member,
    // including the clock.
    if (!self)
        co_return;
    if (!ready) {
        handleConnectionFailure(dictation, ready.error());
        co_return;
    }
    debugLog(LogTags::app, QStringLiteral("⏱ pipeline.ready_received=%1ms (prepare=%2ms, sendContext+ready=%3ms, %4), "
                            "engines=%5")
                 .arg(millisecondsBetween(reference, now()))
                 .arg(prepareMs)
                 .arg(millisecondsBetween(contextReference, now()))
                 .arg(contextLabel(screen), vocabulary.engines.join(QLatin1Char(','))));
}

void DictationController::handleConnectionFailure(const std::shared_ptr<Dictation> &dictation,
                                                  const PipelineError &error)
{
    dictation->session->signalConnectionFailed(error);
    // Any other error ends nothing here: a running recording goes on, and after the stop the
    // outcome of finish() decides what the user sees.
    if (error.kind() != PipelineError::Kind::tokenExpired) {
        debugWarning(LogTags::app, QStringLiteral("Pipeline 连接失败: ") + PipelineFailure::describe(error));
        return;
    }
    debugWarning(LogTags::app, QStringLiteral("Pipeline 连接被拒: 登录过期 — ") + error.detail());
    // Only this dictation's own session is dropped, and only its own
    // recording ends; a newer dictation hears from its own connection.
    // The take so far is kept as a failed record, to be recognised again
    // after the next login.
    if (m_current == dictation) {
        endRecording();
        // If the recorder has not come up yet there is no take to keep. endRecording() has cleared
        // the id, so the start job discards what it opened.
        if (m_services.recorder.isRecording()) {
            const RecordingResult take = m_services.recorder.stopRecording();
            m_active->set({}, nullptr);
            // A take that failed to convert is recorded as well; just one that is too short leaves
            // no trace. recordTake() has to run first, as it creates the record that is then
            // failed.
            if (take.kind != RecordingResult::Kind::tooShort) {
                recordTake(*dictation, take);
                dictation->record->fail(expiredLoginMessage());
            }
        }
    } else {
        m_active->dropSession(dictation->session);
    }
    switch (loginOf(*dictation)) {
    case Login::same:
        handleTokenExpired();
        return;
    case Login::signedOut: // its finish reported the refusal first
        return;
    case Login::replaced: // a sign-in made since this dictation connected is not undone
        debugLog(LogTags::app, QStringLiteral("过期的是旧 token，保留当前登录"));
        return;
    }
}

// Compares the account's token with the one this dictation connected with. For a dictation that
// used token A: A still there gives same, B gives replaced, none gives signedOut. Callers sign the
// user out for same alone.
DictationController::Login DictationController::loginOf(const Dictation &dictation) const
{
    const std::optional<QString> token = m_services.account.token();
    if (!token)
        return Login::signedOut;
    return *token == dictation.token ? Login::same : Login::replaced;
}

void DictationController::handleTokenExpired()
{
    MainThread::expect(LogTags::app, "DictationController::handleTokenExpired");
    // The notice goes up before the sign-out, and the login window follows after loginWindowDelay,
    // so the reason is on screen before the window appears.
    endWith(OverlayState::error(expiredLoginMessage()));
    if (m_services.account.signOut)
        m_services.account.signOut();
    debugLog(LogTags::app, QStringLiteral("已清除过期 token，准备弹出登录窗"));
    QPointer<DictationController> self(this);
    m_loginWindowTimer = m_services.timers.schedule(loginWindowDelay, false, [self] {
        if (self && self->m_services.showLoginWindow)
            self->m_services.showLoginWindow();
    });
}

// Ends the recording state without stopping the recorder, cancelling the session or setting the
// phase. The caller does these, using the returned session, which may be null.
std::shared_ptr<RecognitionSession> DictationController::endRecording(AudioRoute route)
{
    m_maxDurationTimer.reset();
    m_current.reset();
    const std::shared_ptr<RecognitionSession> session = m_active->session();
    // The identifier goes at once, so that a recorder start finishing now
    // stops itself; the session may still take the audio the recorder hands
    // over while it stops.
    m_active->set({}, route == AudioRoute::untilRecorderStops ? session : nullptr);
    // m_phase is still recording at this point, but the Escape condition also asks isRecording(),
    // so the handler has to look again.
    m_escape.update();
    return session;
}

// Opens the device away from the main thread. The job works on copies and on the recorder's
// pointer, and reports a failure back through a queued call, so the controller's state is touched
// on the main thread alone.
void DictationController::startRecorder(QUuid id, steady_clock::time_point reference)
{
    AudioRecorder *recorder = &m_services.recorder;
    const std::shared_ptr<ActiveDictation> active = m_active;
    const Clock clock = m_services.now ? m_services.now : Clock([] { return steady_clock::now(); });
    // The controller waits for this job before it goes away, so the job may
    // post to it; the queued call is dropped if it is gone by then.
    auto *receiver = this;
    m_services.runInBackground([recorder, active, receiver, id, reference, clock] {
        if (active->isClosed())
            return;
        // A value here is the error; an empty optional means the recorder is running.
        if (const std::optional<AudioRecorderError> error = recorder->startRecording()) {
            QMetaObject::invokeMethod(
                receiver, [receiver, id] { receiver->handleRecorderStartFailure(id); }, Qt::QueuedConnection);
            debugWarning(LogTags::app, QStringLiteral("录音启动失败: ") + error->localizedDescription());
            return;
        }
        // Microseconds are divided as a double and printed without decimals, so 152600 µs shows as
        // 153 ms where an integer cast would show 152.
        debugLog(LogTags::app, QStringLiteral("录音启动耗时: %1ms")
                     .arg(double(duration_cast<microseconds>(clock() - reference).count()) / 1000.0, 0, 'f', 0));
        // The dictation may have ended while the device was opening. Start A and stop at once: the
        // stop finds no running recorder and leaves it alone, then this check sees a null id, or
        // that of a newer dictation B, and discards A's take. B's own start waits its turn on the
        // single thread.
        if (active->id() != id) {
            debugLog(LogTags::app, QStringLiteral("录音启动完成但 session 已变更，清理"));
            discardTake(*recorder);
        }
    });
}

void DictationController::handleRecorderStartFailure(QUuid id)
{
    // The report is queued, so its dictation may be over or replaced by now. Matching the id keeps
    // a late failure from ending a newer recording.
    if (!m_current || m_current->id != id) {
        debugLog(LogTags::app, QStringLiteral("录音启动失败属于已结束的录音，忽略"));
        return;
    }
    if (const std::shared_ptr<RecognitionSession> session = endRecording())
        session->cancel();
    endWith(OverlayState::error(QStringLiteral("录音启动失败")));
}

// ---- Stop and result -----------------------------------------------------

void DictationController::handleDeviceChange()
{
    MainThread::expect(LogTags::app, "DictationController::handleDeviceChange");
    if (!isRecording())
        return;
    debugLog(LogTags::app, QStringLiteral("录音中检测到音频设备变化，自动停止"));
    stopRecording();
    QPointer<DictationController> self(this);
    // The stopped take still goes to recognition. The notice appears only if the phase is plain
    // processing when the delay ends; a take that was too short is already idle, and its cancelled
    // notice stays.
    m_deviceChangeTimer = m_services.timers.schedule(deviceChangeNoticeDelay, false, [self] {
        if (self && self->m_phase == Phase::processing)
            self->endWith(OverlayState::error(QStringLiteral("检测到新的音频设备，请重试")));
    });
}

void DictationController::stopRecording()
{
    MainThread::expect(LogTags::app, "DictationController::stopRecording");
    const std::shared_ptr<Dictation> dictation = m_current;
    // The key, the duration limit and a device change can all ask for a stop; a request that finds
    // no recording does nothing.
    if (!dictation)
        return;
    // The session stays reachable through m_active although the id is gone, so the chunks the
    // recorder hands over while it stops still arrive.
    const std::shared_ptr<RecognitionSession> session = endRecording(AudioRoute::untilRecorderStops);
    // The start job is still opening the device. There is no audio to recognise, so this counts as
    // a cancel, and the job cleans up once it sees the id has gone.
    if (!m_services.recorder.isRecording()) {
        m_active->set({}, nullptr);
        debugLog(LogTags::app, QStringLiteral("stopRecording: audioRecorder 还未开始，等后台线程自行清理"));
        if (session)
            session->cancel();
        endWith(OverlayState::cancelled());
        return;
    }
    dictation->stopTime = now();
    debugLog(LogTags::app, QStringLiteral("停止录音，开始处理"));
    dictation->processingStart = now();
    // Shown before the recorder is stopped, so the pill reacts to the key without waiting for the
    // file to be finished.
    enter(Phase::processing, dictation->isAskAI);

    // The take's last audio reaches the session before the stop returns.
    const RecordingResult recording = m_services.recorder.stopRecording();
    m_active->set({}, nullptr);
    // Nothing is recorded in the history, and a connection still pending is never started, because
    // the dictation is released with this call.
    if (recording.kind == RecordingResult::Kind::tooShort) {
        if (session)
            session->cancel();
        endWith(OverlayState::cancelled());
        debugLog(LogTags::app, QStringLiteral("录音太短，当取消处理"));
        return;
    }
    // From here on the dictation has a record, which the failure paths below, handleFailure() and
    // handleEscKey() use without checking for null.
    recordTake(*dictation, recording);
    if (recording.cutShort) {
        // The microphone or the sound server went away mid-take: what was
        // said up to then is kept, to recognise again, and is no success.
        const QString message = QStringLiteral("录音中断，请重试");
        if (session)
            session->cancel();
        endWith(OverlayState::error(message));
        dictation->record->fail(message);
        debugWarning(LogTags::app, QStringLiteral("录音中途中断，保留录音，不送识别"));
        return;
    }

    if (!session) {
        const QString message = QStringLiteral("网络连接失败，请重试");
        endWith(OverlayState::error(message));
        dictation->record->fail(message);
        return;
    }
    // Does nothing if the queued call came first. After a very quick stop this is where the
    // connection begins.
    startConnection(*dictation); // before the stop reaches the session
    // Takes the place of an earlier dictation still being recognised; that one's callbacks then
    // find that m_processing is no longer theirs.
    m_processing = dictation;
    QPointer<DictationController> self(this);
    const std::weak_ptr<Dictation> weak = dictation;
    // The dictation owns the session and the session owns this callback, so a strong pointer would
    // close a cycle and keep both alive.
    session->onAsrDone = [self, weak] {
        if (const auto d = weak.lock(); self && d)
            self->onAsrDone(d);
    };
    detach(finishDictation(dictation));
}

// Saves a running take without sending it to recognition: recordTake() creates the record, and
// nothing here completes or fails it. The pill and the session are left as they are.
void DictationController::keepTakeAtExit()
{
    if (!m_current || !m_services.recorder.isRecording())
        return;
    m_maxDurationTimer.reset();
    const std::shared_ptr<Dictation> dictation = std::exchange(m_current, nullptr);
    const RecordingResult recording = m_services.recorder.stopRecording();
    if (recording.kind != RecordingResult::Kind::tooShort)
        recordTake(*dictation, recording);
}

void DictationController::recordTake(Dictation &dictation, const RecordingResult &take)
{
    // Measured at this call, which follows the recorder's stop, so the time the stop took is
    // included. The same value is later passed to the session's finish().
    dictation.duration = dictation.recordingStartTime
        ? duration<double>(now() - *dictation.recordingStartTime).count()
        : 0.0;
    dictation.record = std::make_shared<TakeRecord>(m_services.history, take, dictation.duration);
    m_lastTake = dictation.record;
    if (const std::optional<QString> &kept = dictation.record->keptOutsideArchive())
        emit recordingNotArchived(*kept);
    if (take.kind == RecordingResult::Kind::conversionFailed)
        emit recordingNotSaved();
}

// Refers to the latest take that got a record, whatever its outcome; empty until there has been
// one.
std::optional<QString> DictationController::lastRecordingAudioPath() const
{
    return m_lastTake ? m_lastTake->audioPath() : std::nullopt;
}

void DictationController::keepInterruptedTakes(const QList<AudioRecorder::InterruptedTake> &takes)
{
    // Each stays where it is (the history moves it into the recordings once
    // its record is on disk).
    for (const AudioRecorder::InterruptedTake &take : takes)
        TakeRecord::keepInterrupted(m_services.history, take);
}

void DictationController::onAsrDone(const std::shared_ptr<Dictation> &dictation)
{
    if (newerDictationRecords()) {
        debugLog(LogTags::app, QStringLiteral("onAsrDone: 新录音已开始，忽略旧 Pipeline 回调"));
        return;
    }
    if (dictation != m_processing)
        return; // the pill shows another dictation, or this one was cancelled
    // How much of the processing state's minimum time is left. If the minimum were 500 ms, a call
    // after 200 ms would wait 300 ms more, and one after 600 ms would switch at once.
    const auto remaining = minimumProcessingDisplay - duration_cast<milliseconds>(now() - dictation->processingStart);
    if (remaining <= milliseconds(0)) {
        enter(Phase::aiProcessing, dictation->isAskAI);
        return;
    }
    QPointer<DictationController> self(this);
    const std::weak_ptr<Dictation> weak = dictation;
    dictation->aiProcessingTimer = m_services.timers.schedule(remaining, false, [self, weak] {
        // The checks above are made again because a new recording, Escape or another stop may have
        // come during the wait.
        const auto d = weak.lock();
        if (!self || !d || self->newerDictationRecords() || d != self->m_processing)
            return;
        // A delivery or a notice may have moved the phase on already; switching then would bring a
        // finished dictation's look back.
        if (self->m_phase == Phase::processing)
            self->enter(Phase::aiProcessing, d->isAskAI);
    });
}

// Holding the dictation by value keeps it and its session alive while the result is awaited, even
// once m_processing has let go of it.
QCoro::Task<> DictationController::finishDictation(std::shared_ptr<Dictation> dictation)
{
    QPointer<DictationController> self(this);
    const std::shared_ptr<RecognitionSession> session = dictation->session;
    const auto finishCall = now();
    const Expected<PipelineResult, PipelineError> result = co_await session->finish(dictation->duration);
    if (!self)
        co_return;
    if (!result) {
        handleFailure(dictation, result.error());
        co_return;
    }
    // The report gets two spans. If stopping the recorder took 80 ms and the result came 900 ms
    // after the stop, they are about 820 ms from the finish call and 900 ms from the stop.
    if (result.value().debug) {
        const auto returned = now();
        const QStringList report = DictationTimingReport::lines(
            *result.value().debug, millisecondsBetween(finishCall, returned), millisecondsBetween(dictation->stopTime, returned));
        for (const QString &line : report)
            debugLog(line);
    }
    handleResult(dictation, result.value());
}

void DictationController::handleResult(const std::shared_ptr<Dictation> &dictation, const PipelineResult &result)
{
    // Escape has already dropped the record and closed the session, so a result that was on its
    // way is ignored.
    if (dictation->cancelled)
        return;
    // The pill belongs to the newer recording, so the text takes the silent route with its own
    // record and the phase is left alone.
    if (newerDictationRecords()) {
        if (m_processing == dictation)
            m_processing.reset();
        detach(m_delivery.silentInject(result.text, dictation->record));
        return;
    }
    // The record holds the text as soon as it is here: a run that ends
    // before the delivery keeps it (Escape meanwhile still drops it).
    if (!result.text.isEmpty())
        dictation->record->complete(result.text);
    const bool stillProcessing = m_phase == Phase::processing;
    const auto remaining = minimumProcessingDisplay - duration_cast<milliseconds>(now() - dictation->processingStart);
    // The minimum applies to the processing look alone: once the pill has moved on to AI
    // processing, the text is delivered without waiting.
    if (!stillProcessing || remaining <= milliseconds(0)) {
        deliver(dictation, result.text);
        return;
    }
    // The pill keeps the processing state on screen for its minimum time;
    // Escape may still drop the text meanwhile.
    QPointer<DictationController> self(this);
    const QString text = result.text;
    dictation->deliveryTimer = m_services.timers.schedule(remaining, false, [self, dictation, text] {
        if (!self || dictation->cancelled)
            return;
        // A recording may have started during the wait, so the choice between the silent route and
        // the normal one is made again.
        if (self->newerDictationRecords()) {
            if (self->m_processing == dictation)
                self->m_processing.reset();
            detach(self->m_delivery.silentInject(text, dictation->record));
            return;
        }
        self->deliver(dictation, text);
    });
}

void DictationController::deliver(const std::shared_ptr<Dictation> &dictation, const QString &text)
{
    // The dictation stays in processing until its text has landed.
    dictation->delivery = std::make_shared<TextInjector::Hold>();
    // The predicate given to the delivery tells it whether the pill still belongs to this
    // dictation. It turns false on Escape, on a newer recording, or once another dictation takes
    // over m_processing.
    QPointer<DictationController> self(this);
    const std::weak_ptr<Dictation> weak = dictation;
    auto stillShown = [self, weak] {
        const auto d = weak.lock();
        return self && d && self->m_processing == d && !self->newerDictationRecords();
    };
    detach(awaitDelivery(dictation, m_delivery.handleTranscriptionResult(text, dictation->record, dictation->isAskAI,
                                                                         dictation->delivery, std::move(stillShown))));
}

QCoro::Task<> DictationController::awaitDelivery(std::shared_ptr<Dictation> dictation, QCoro::Task<> delivery)
{
    QPointer<DictationController> self(this);
    co_await std::move(delivery);
    // Escape or a later stop may have taken m_processing during the delivery; the phase then
    // belongs to whoever did.
    if (!self || m_processing != dictation)
        co_return;
    m_processing.reset();
    // Its outcome is on the pill now, unless a newer dictation has it.
    if (!newerDictationRecords())
        enter(Phase::idle, dictation->isAskAI);
}

void DictationController::handleFailure(const std::shared_ptr<Dictation> &dictation, const PipelineError &error)
{
    // Cleared before the cancelled check and the early returns, so no path leaves a failed
    // dictation in m_processing.
    if (m_processing == dictation)
        m_processing.reset();
    if (dictation->cancelled)
        return;
    // A failed finish leaves the socket open: close it.
    dictation->session->cancel();
    // A refusal of a token the user has since replaced by signing in again
    // is an ordinary failure of this dictation: the new login stays. When
    // the refused connection signed out first, the login is still what failed.
    // Either way the record stays, to be recognised again after a login.
    if (error.kind() == PipelineError::Kind::tokenExpired) {
        const Login login = loginOf(*dictation);
        // A replaced login falls through to the ordinary failure below and gets the error's own
        // description, since the current login is not the one that expired.
        if (login != Login::replaced)
            dictation->record->fail(expiredLoginMessage());
        if (login == Login::same) {
            debugWarning(LogTags::app, QStringLiteral("Pipeline 失败: 登录过期 — ") + error.detail());
            handleTokenExpired();
            return;
        }
        if (login == Login::signedOut) {
            debugWarning(LogTags::app, QStringLiteral("Pipeline 失败: 登录过期（已退出登录）"));
            endWith(OverlayState::error(expiredLoginMessage()));
            return;
        }
    }
    const QString description = error.localizedDescription();
    debugWarning(LogTags::app, QStringLiteral("Pipeline 失败: ") + description);
    dictation->record->fail(description);
    if (newerDictationRecords()) {
        // The pill belongs to the newer dictation; the record is written all the same.
        debugLog(LogTags::app, QStringLiteral("Pipeline 错误到达但新录音进行中，静默忽略: ") + description);
        return;
    }
    endWith(OverlayState::error(description));
}

// ---- Cancel and Escape ---------------------------------------------------

void DictationController::cancelRecording()
{
    MainThread::expect(LogTags::app, "DictationController::cancelRecording");
    if (!isRecording())
        return;
    // The session is detached and cancelled before the recorder stops, the reverse of
    // stopRecording(), because the remaining audio is not wanted.
    if (const std::shared_ptr<RecognitionSession> session = endRecording())
        session->cancel();
    // If the recorder is still starting, its start job discards the take on finding the id gone.
    if (m_services.recorder.isRecording())
        discardTake(m_services.recorder);
    endWith(OverlayState::cancelled());
    debugLog(LogTags::app, QStringLiteral("用户取消录音"));
}

void DictationController::setupEscHandling()
{
    m_escape.install();
}

// Has to match the branches of handleEscKey(): a case that is true here without handling there
// would swallow the key to no effect.
bool DictationController::shouldConsumeEsc() const
{
    if (isRecording() || m_phase == Phase::processing || m_phase == Phase::aiProcessing)
        return true;
    return m_services.overlay.showsDismissibleNotice();
}

void DictationController::handleEscKey()
{
    MainThread::expect(LogTags::app, "DictationController::handleEscKey");
    if (isRecording()) {
        cancelRecording();
        return;
    }
    if (m_phase != Phase::processing && m_phase != Phase::aiProcessing) {
        if (m_services.overlay.dismissNotice())
            debugLog(LogTags::app, QStringLiteral("ESC: 关闭提示"));
        return;
    }
    // Once the text has gone out it cannot be taken back, so the key has no effect and the
    // delivery ends normally.
    if (m_processing && m_processing->delivery && m_processing->delivery->sent) {
        debugLog(LogTags::app, QStringLiteral("ESC: 文本已发出，不再取消"));
        return;
    }
    // Emptying m_processing makes the pending callbacks treat the dictation as no longer theirs,
    // while the cancelled flag stops handleResult() and handleFailure(), which do not rely on that
    // member alone. The hold is marked too, for a delivery already under way.
    if (const std::shared_ptr<Dictation> dictation = std::exchange(m_processing, nullptr)) {
        // Nothing of a cancelled dictation is delivered or recorded.
        if (dictation->delivery)
            dictation->delivery->cancelled = true;
        dictation->record->drop();
        dictation->cancelled = true;
        dictation->aiProcessingTimer.reset();
        dictation->deliveryTimer.reset();
        dictation->session->cancel();
    }
    // Also reached when m_processing was empty, so Escape always brings a processing pill back to
    // idle unless the text was already sent.
    endWith(OverlayState::cancelled());
    debugLog(LogTags::app, QStringLiteral("ESC: 取消识别处理"));
}
