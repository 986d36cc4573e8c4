/*
 * Follows a piece of injected text on the screen to learn how the user corrected it.
 * startMonitoring() launches runWatch(), which waits, checks the focus, has takeSnapshot() locate
 * the text on the worker and then starts the timer, whose ticks run poll(). When the region's text
 * changes almost completely or the poll limit is reached, poll() ends the watch and finalStage()
 * settles the final text, analyses it and may fill the suggestion queue through the service. The
 * watch coroutines recheck the monitor and isCurrent() after their awaits, because a stop, a
 * restart or destruction can happen while they are suspended.
 */
#include "speech/OCRTextMonitor.h"

#include "platform/FocusedTextField.h"
#include "platform/ScreenCapturer.h"
#include "platform/TextRecognizer.h"
#include "shared/AppPaths.h"
#include "shared/APIProxy.h"
#include "shared/DebugLog.h"
#include "shared/Detach.h"
#include "shared/NotificationCenter.h"
#include "shared/NetworkFetch.h"
#include "shared/ServiceUrl.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/CorrectionAnalysis.h"
#include "speech/HotWordStore.h"
#include "speech/TextLocation.h"
#include "speech/TextMeasures.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QtConcurrent>

// What the worker hands back: the region around the injected text with its
// text, or the log line of a give-up.
struct Snapshot {
    // In the coordinates of the desktop image; poll() later hands the same rectangle to
    // captureRegion().
    QRect region;
    QImage image;
    QString text;
    QString failure;
};

// One look at the watched region. captured tells a failed capture, which poll() ignores, from a
// region that was captured but holds no text.
struct Poll {
    QImage image;
    QString text;
    bool captured = false;
};

namespace {

// Length for the log lines, counted in graphemes so that a character made of several code units
// counts once.
QString count(const QString &text)
{
    return QString::number(graphemes(text).size()) + QStringLiteral("字");
}


// Runs on the worker and works from its arguments alone. It recognises the whole desktop to find
// the text, then recognises the cropped region again for the baseline.
Snapshot takeSnapshot(const SnapshotJob &job, const QString &text)
{
    Snapshot result;
    const QImage desktop = job.capturer->captureDesktop();
    if (desktop.isNull()) {
        result.failure = QStringLiteral("全屏截图失败，放弃监听");
        return result;
    }
    const TextRecognition lines = job.recognizer->recognize(desktop, job.limit, {});
    // A recognition that was stopped but still delivered some lines is usable; without lines it
    // counts as failed.
    if (!lines.error.isEmpty() || (lines.stopped && lines.lines.isEmpty())) {
        result.failure = QStringLiteral("全屏 OCR 失败，放弃监听");
        return result;
    }
    const std::optional<QRect> box = findTextInObservations(text, lines.lines);
    if (!box) {
        result.failure = QStringLiteral("找不到注入文字在屏幕上的位置，放弃监听");
        return result;
    }
    // With the default padding of 60, a box at (100,200) sized 300x40 becomes (40,140) sized
    // 420x160. The result is not clamped, so near a screen edge it can start at a negative
    // coordinate.
    result.region = box->adjusted(-job.padding, -job.padding, job.padding, job.padding);
    result.image = desktop.copy(result.region);
    if (result.image.isNull()) {
        result.failure = QStringLiteral("区域截图失败，放弃监听");
        return result;
    }
    // The baseline comes from the crop, not from the full-screen lines, so that it is produced the
    // same way as the texts takePoll() returns and can be compared with them.
    result.text = regionText(job.recognizer->recognize(result.image, job.limit, {}).lines);
    return result;
}

Poll takePoll(const SnapshotJob &job, const QRect &region)
{
    Poll captured;
    captured.image = job.capturer->captureRegion(region);
    if (captured.image.isNull())
        return captured;
    captured.captured = true;
    captured.text = regionText(job.recognizer->recognize(captured.image, job.limit, {}).lines);
    return captured;
}

// Sets *ok to false for malformed JSON and also for valid JSON that is not an object, such as an
// array; the returned object is then empty.
QJsonObject objectOf(const QByteArray &body, bool *ok)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    *ok = error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

// An empty array means the encoding failed; recogniseOnService() checks for that before sending.
QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

OCRTextMonitor::OCRTextMonitor(Dependencies dependencies, Config config, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_config(config)
{
    // One thread makes the jobs run one after another, so two captures or recognitions of this
    // monitor do not overlap.
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("com.parlino.ocr-monitor"));
    m_worker.setExpiryTimeout(30000);
    m_pollTimer.setInterval(m_config.pollInterval);
    // The generation is read at the tick, so a poll belongs to the watch that is current when it
    // starts.
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { detach(poll(m_generation)); });
    NotificationCenter &center = NotificationCenter::shared();
    center.observe(Notifications::addHotWordSuggestion, this,
                   [this](const QVariantMap &answer) { answered(answer, true); });
    center.observe(Notifications::cancelHotWordSuggestion, this,
                   [this](const QVariantMap &answer) { answered(answer, false); });
}

OCRTextMonitor::~OCRTextMonitor()
{
    m_pollTimer.stop();
    // Blocks until the running and queued jobs are done, so destruction can take as long as a
    // recognition does.
    m_worker.waitForDone();
}

SnapshotJob OCRTextMonitor::snapshotJob(int padding) const
{
    SnapshotJob job;
    job.capturer = m_deps.capturer;
    job.recognizer = m_deps.recognizer;
    job.limit = m_config.recognitionLimit;
    job.padding = padding;
    return job;
}

// The shared pointer is taken by value so that the coroutine frame keeps it alive while suspended.
// Without a focused element the answer is false, and the watch goes on.
QCoro::Task<bool> OCRTextMonitor::focusIsPassword(std::shared_ptr<FocusedTextField> focus)
{
    FocusLookup lookup = co_await focus->focusedElement();
    if (!lookup.element)
        co_return false;
    co_return co_await lookup.element->isPassword();
}

QString OCRTextMonitor::logFilePath()
{
    return AppPaths::privateFile(QStringLiteral("parlinoonline-hotword.log"));
}

void OCRTextMonitor::hotwordLog(const QString &message) const
{
    const QString line = LogTags::ocrMonitor.line(message);
    if (m_deps.log)
        m_deps.log(line);
    else
        DebugLog::appendLine(logFilePath(), line);
}

void OCRTextMonitor::startMonitoring(const QString &injectedText)
{
    // Comes before the checks below: a new injection ends the old watch even when the setting is
    // off or the text is empty.
    stopMonitoring();
    if (!m_deps.settings.boolValue(SettingsKeys::autoHotWordEnabled)) {
        hotwordLog(QStringLiteral("自动热词已关闭，跳过"));
        return;
    }
    if (injectedText.isEmpty())
        return;
    m_injectedText = injectedText;
    m_pollCount = 0;
    m_pollInFlight.reset();
    m_isMonitoring = true;
    // Raising the generation makes coroutines of earlier watches fail isCurrent() when they
    // resume. m_isMonitoring must be true by now, as isCurrent() needs both.
    detach(runWatch(++m_generation, injectedText));
}

// After finishMonitoring() the early return applies, so suggestions found by a finished watch
// survive both this call and the start of the next watch.
void OCRTextMonitor::stopMonitoring()
{
    if (!m_isMonitoring)
        return;
    m_pollTimer.stop();
    m_suggestionQueue.clear();
    m_isMonitoring = false;
    m_monitorRect = QRect();
    m_lastCleanImage = QImage();
    m_lastCleanText.clear();
    m_consecutiveHugeDiffCount = 0;
    hotwordLog(QStringLiteral("停止监听"));
}

// Ends a watch that reached its result. Unlike stopMonitoring() it leaves the suggestion queue
// alone, since finalStage() may still add to it.
void OCRTextMonitor::finishMonitoring()
{
    m_pollTimer.stop();
    m_isMonitoring = false;
    m_consecutiveHugeDiffCount = 0;
    m_lastCleanImage = QImage();
    m_lastCleanText.clear();
}

QCoro::Task<> OCRTextMonitor::runWatch(quint64 generation, QString text)
{
    // Tested before isCurrent() after each await here, because isCurrent() reads members of a
    // monitor that may be gone.
    QPointer<OCRTextMonitor> self(this);
    co_await QCoro::sleepFor(m_config.startDelay);
    if (!self || !isCurrent(generation))
        co_return;
    // Asked before the first capture, so a password field ends the watch with no image taken. With
    // no check supplied the watch simply continues.
    if (m_deps.focusIsPassword) {
        const bool password = co_await m_deps.focusIsPassword();
        if (!self || !isCurrent(generation))
            co_return;
        if (password) {
            hotwordLog(QStringLiteral("焦点在密码框，放弃监听"));
            stopMonitoring();
            co_return;
        }
    }

    const Snapshot snapshot = co_await QtConcurrent::run(&m_worker, takeSnapshot, snapshotJob(m_config.regionPadding), text);
    if (!self || !isCurrent(generation))
        co_return;
    if (!snapshot.failure.isEmpty()) {
        hotwordLog(snapshot.failure);
        stopMonitoring();
        co_return;
    }
    m_monitorRect = snapshot.region;
    m_previousOCRText = snapshot.text;
    // The snapshot also serves as the first clean frame, so a huge change in the very first polls
    // still leaves something to analyse.
    m_lastCleanText = snapshot.text;
    m_lastCleanImage = snapshot.image;
    m_consecutiveHugeDiffCount = 0;
    hotwordLog(QStringLiteral("开始监听: rect=(%1,%2,%3x%4), 注入%5, OCR=%6")
                   .arg(snapshot.region.x())
                   .arg(snapshot.region.y())
                   .arg(snapshot.region.width())
                   .arg(snapshot.region.height())
                   .arg(count(m_injectedText), count(snapshot.text)));
    // Started last, since poll() needs the region and the baseline set above.
    m_pollTimer.start();
}

// Captures the region once on the worker and then decides on the main thread: ignore the frame,
// accept it as the new baseline, or end the watch.
QCoro::Task<> OCRTextMonitor::poll(quint64 generation)
{
    // A recognition may outlast the poll interval (limits of 8000 ms against 500 ms by default).
    // Ticks that come meanwhile are skipped and not counted, so jobs do not pile up.
    if (!isCurrent(generation) || m_pollInFlight == generation)
        co_return;
    m_pollInFlight = generation;
    const int pollNumber = ++m_pollCount;
    const QRect region = m_monitorRect;
    const QString baseline = m_previousOCRText;
    QPointer<OCRTextMonitor> self(this);
    const Poll result = co_await QtConcurrent::run(&m_worker, takePoll, snapshotJob(0), region);
    if (!self)
        co_return;
    // A poll of watch 4 can return while watch 5 has its own in flight. Clearing the marker
    // regardless would let watch 5 start a second one.
    if (m_pollInFlight == generation)
        m_pollInFlight.reset();
    // A failed capture changes neither the baseline nor the huge-diff count, though it has used up
    // one of the counted polls.
    if (!isCurrent(generation) || !result.captured)
        co_return;

    const double similarity = stringSimilarity(result.text, baseline);
    // With the default threshold of 0.7 the limit is about 0.3: a similarity of 0.25 is huge, 0.5
    // is an ordinary edit.
    const bool huge = similarity < 1.0 - m_config.hugeDiffThreshold;
    const bool timedOut = pollNumber >= m_config.maxPollCount;
    // Against a baseline of at most one grapheme almost any text looks huge, so this frame becomes
    // the baseline instead of counting towards the end of the watch.
    if (huge && graphemes(baseline).size() <= 1) {
        hotwordLog(QStringLiteral("上一帧为空，忽略巨大 diff，重置基线"));
        m_previousOCRText = result.text;
        m_consecutiveHugeDiffCount = 0;
        co_return;
    }
    // The baseline stays as it was during a huge run, so the following polls are measured against
    // the same text. With the default of 3, similarities of 0.1, 0.1, 0.9 count 1, 2 and back to
    // 0, while three low ones in a row end the watch.
    if (huge) {
        ++m_consecutiveHugeDiffCount;
        hotwordLog(QStringLiteral("巨大 diff (相似度%1%)，连续第%2次 (需要%3次确认)")
                       .arg(int(similarity * 100))
                       .arg(m_consecutiveHugeDiffCount)
                       .arg(m_config.hugeDiffConfirmCount));
        if (m_consecutiveHugeDiffCount < m_config.hugeDiffConfirmCount)
            co_return;
        hotwordLog(QStringLiteral("确认巨大 diff，取最后干净帧作为最终版本"));
        // Copied first, because finishMonitoring() clears both members.
        const QImage image = m_lastCleanImage;
        const QString text = m_lastCleanText;
        finishMonitoring();
        emit watchFinished();
        detach(finalStage(m_injectedText, image, text));
        co_return;
    }
    // An ordinary frame moves the baseline along, so slow editing is followed step by step and
    // does not add up to a huge diff.
    m_consecutiveHugeDiffCount = 0;
    m_previousOCRText = result.text;
    m_lastCleanText = result.text;
    m_lastCleanImage = result.image;
    if (timedOut) {
        // Computed from the settings: 240 polls of 500 ms give 120 s.
        const auto seconds = m_config.maxPollCount * m_config.pollInterval.count() / 1000;
        hotwordLog(QStringLiteral("超时(%1s)，取最后一帧作为最终版本").arg(seconds));
        finishMonitoring();
        emit watchFinished();
        detach(finalStage(m_injectedText, result.image, result.text));
    }
}

// Works on copies and does not look at the generation, so a new watch neither cancels it nor is
// disturbed by it. The locally recognised text stands unless the service returns a better-sourced
// one.
QCoro::Task<> OCRTextMonitor::finalStage(QString injected, QImage image, QString fallbackText)
{
    QPointer<OCRTextMonitor> self(this);
    QString finalText = fallbackText;
    if (image.isNull()) {
        hotwordLog(QStringLiteral("PaddleOCR: 无可用截图，回退 Vision"));
    } else {
        const std::optional<QString> served = co_await recogniseOnService(image);
        if (!self)
            co_return;
        if (served) {
            hotwordLog(QStringLiteral("PaddleOCR 最终帧(%1)").arg(count(*served)));
            finalText = *served;
        } else {
            hotwordLog(QStringLiteral("PaddleOCR 最终帧失败，回退 Vision"));
        }
    }

    // The substring search can be long for long texts: it runs on the worker.
    const CorrectionVerdict verdict = co_await QtConcurrent::run(&m_worker, analyseCorrection, injected, finalText);
    if (!self)
        co_return;
    // The analysis collects its log lines on the worker; they are written here, back on the main
    // thread.
    for (const QString &line : verdict.log)
        hotwordLog(line);
    if (verdict.askService)
        co_await sendToHotwordSuggest(injected, finalText);
    if (self)
        emit finalStageDone();
}

// Returns the body, or nullopt for a missing token, an unusable address or a network error alike;
// callers cannot tell these apart.
QCoro::Task<std::optional<QByteArray>> OCRTextMonitor::post(QString path, QByteArray body,
                                                            std::chrono::milliseconds timeout)
{
    const std::optional<QString> token = m_deps.token ? m_deps.token() : std::nullopt;
    if (!token)
        co_return std::nullopt;
    const std::optional<QUrl> url = serviceUrl(m_deps.proxy.serverBase(), path);
    if (!url)
        co_return std::nullopt;
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    // The request carries the login token: a redirect may only stay on the
    // same scheme, host and port.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    QCoro::Task<FetchedReply> sent = fetch(m_network.post(request, body), maxServiceAnswerBytes, timeout);
    const FetchedReply answer = co_await std::move(sent);
    if (answer.error != QNetworkReply::NoError)
        co_return std::nullopt;
    co_return answer.body;
}

QCoro::Task<std::optional<QString>> OCRTextMonitor::recogniseOnService(QImage image)
{
    // PNG encoding runs on the worker to keep the main thread responsive.
    const QByteArray png = co_await QtConcurrent::run(&m_worker, pngOf, image);
    if (png.isEmpty() || !m_deps.token || !m_deps.token())
        co_return std::nullopt;
    // This is the size before base64, which adds a third: a 300 KB image makes about 400 KB of
    // request text.
    hotwordLog(QStringLiteral("PaddleOCR: 发送截图 %1KB").arg(png.size() / 1024));
    QJsonObject request;
    request.insert(QStringLiteral("image"), QString::fromLatin1(png.toBase64()));
    const std::optional<QByteArray> answer = co_await post(
        QStringLiteral("/api/ocr"), QJsonDocument(request).toJson(QJsonDocument::Compact), m_config.ocrRequestTimeout);
    if (!answer)
        co_return std::nullopt;
    bool ok = false;
    const QJsonValue text = objectOf(*answer, &ok).value(QStringLiteral("text"));
    // An empty text counts as a failure too, so that finalStage() keeps the local recognition.
    if (!ok || !text.isString() || text.toString().isEmpty())
        co_return std::nullopt;
    co_return text.toString();
}

QCoro::Task<> OCRTextMonitor::sendToHotwordSuggest(QString original, QString corrected)
{
    // post() would stop without a token as well, but its nullopt would then be logged as a failed
    // request.
    if (!m_deps.token || !m_deps.token()) {
        hotwordLog(QStringLiteral("LLM热词: 无JWT，跳过"));
        co_return;
    }
    QJsonObject request;
    request.insert(QStringLiteral("original"), original);
    request.insert(QStringLiteral("corrected"), corrected);
    hotwordLog(QStringLiteral("LLM热词: 发送 original=%1 corrected=%2").arg(count(original), count(corrected)));
    QPointer<OCRTextMonitor> self(this);
    const std::optional<QByteArray> answer =
        co_await post(QStringLiteral("/api/hotword-suggest"), QJsonDocument(request).toJson(QJsonDocument::Compact),
                      m_config.suggestRequestTimeout);
    if (!self)
        co_return;
    if (!answer) {
        hotwordLog(QStringLiteral("LLM热词: 请求失败"));
        co_return;
    }
    bool ok = false;
    const QJsonObject object = objectOf(*answer, &ok);
    if (!ok) {
        hotwordLog(QStringLiteral("LLM热词: 解析失败"));
        co_return;
    }
    const QJsonValue pairs = object.value(QStringLiteral("pairs"));
    if (!pairs.isArray() || pairs.toArray().isEmpty()) {
        hotwordLog(QStringLiteral("LLM热词: 无建议（LLM判断不是热词）"));
        co_return;
    }
    QStringList log;
    // New pairs go behind those still waiting from an earlier watch, so the next one presented may
    // be an older one.
    m_suggestionQueue += suggestionsFromPairs(pairs.toArray(), m_deps.hotWords.hotWords(), log);
    for (const QString &line : log)
        hotwordLog(line);
    fireNextSuggestion();
}

void OCRTextMonitor::answered(const QVariantMap &answer, bool accepted)
{
    const QVariant word = answer.value(QStringLiteral("word"));
    // A notice without a string under "word" is ignored, and the queue stays where it is.
    if (word.typeId() != QMetaType::QString)
        return;
    const QString right = word.toString();
    if (accepted) {
        const QVariant wrongValue = answer.value(QStringLiteral("wrong"));
        const std::optional<QString> wrong = wrongValue.typeId() == QMetaType::QString
            ? std::optional<QString>(wrongValue.toString())
            : std::nullopt;
        m_deps.hotWords.addLearnedPair(wrong, right);
        debugLog(LogTags::app, QStringLiteral("热词建议已加入: '") + right + QStringLiteral("' wrong=")
                 + wrong.value_or(QStringLiteral("nil")));
    }
    acknowledgeCurrentWord(right);
}

// nullopt means either an empty queue or a first pair that has no wrong form.
std::optional<QString> OCRTextMonitor::currentWrongForm() const
{
    if (m_suggestionQueue.isEmpty())
        return std::nullopt;
    return m_suggestionQueue.first().wrong;
}

void OCRTextMonitor::acknowledgeCurrentWord(const QString &right)
{
    // Comparing with the head makes a repeated answer harmless to the queue: with A and B waiting,
    // a first answer for A removes it, and a second one finds B and changes nothing.
    if (m_suggestionQueue.isEmpty() || m_suggestionQueue.first().right != right)
        return;
    m_suggestionQueue.removeFirst();
    fireNextSuggestion();
}

// Presents the head without removing it; it stays there until acknowledgeCurrentWord() or
// stopMonitoring() takes it out.
void OCRTextMonitor::fireNextSuggestion()
{
    if (m_suggestionQueue.isEmpty())
        return;
    const SuggestionPair &next = m_suggestionQueue.first();
    hotwordLog(QStringLiteral("触发热词建议: '%1' (wrong=%2)")
                   .arg(next.right, next.wrong.value_or(QStringLiteral("nil"))));
    // Both arguments refer into the queue, so a callback must copy what it wants to keep.
    if (m_onWordSuggestion)
        m_onWordSuggestion(next.right, next.wrong);
}
