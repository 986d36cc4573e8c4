/*
 * Runs one client's recognition session over a WebSocket and answers as a Scenario scripts it,
 * faults included. Text messages go through onText to the handler of their type, and audio through
 * onBinary into m_pcm. A session runs from prepare and context, or start alone, to ready, audio,
 * stop and result. Answers pass through one queue, which keeps their order across delays, while
 * end and abort empty it and close the connection. After the disconnect the object reports its
 * counts and deletes itself.
 */
#include "PipelineConnection.h"

#include "RecognitionLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

#include <algorithm>
#include <utility>

namespace {

// 16000 samples a second of 2 bytes each, so 96000 bytes are 3 seconds.
constexpr double bytesPerSecond = 32000; // 16 kHz, 16-bit, mono

bool isStringArray(const QJsonValue &value)
{
    // An absent key reads as undefined and fails here, while an empty array passes, since all_of
    // holds for no elements.
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isString(); });
}

bool isStringObject(const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    return std::all_of(object.begin(), object.end(), [](const QJsonValue &v) { return v.isString(); });
}

bool isInteger(const QJsonValue &value)
{
    // toInteger gives 0 for a number with a fraction, so 3.5 is compared with 0 and fails, while
    // 3.0 equals 3 and passes.
    return value.isDouble() && value.toDouble() == double(value.toInteger());
}

// Why an announce message ("prepare" or "start") is malformed; empty when it is fine.
QString announceProblem(const QJsonObject &message)
{
    for (const char *key : {"engines", "hot_words_manual", "hot_words_auto"}) {
        if (!isStringArray(message.value(QLatin1String(key))))
            return QStringLiteral("\"%1\" must be an array of strings").arg(QLatin1String(key));
    }
    if (!message.value(QLatin1String("client_version")).isString())
        return QStringLiteral("\"client_version\" must be a string");
    if (!isInteger(message.value(QLatin1String("client_protocol_version"))))
        return QStringLiteral("\"client_protocol_version\" must be an integer");
    // Optional keys are checked only when present; an explicit null counts as present and is
    // refused.
    if (message.contains(QLatin1String("hot_word_replacements"))
        && !isStringObject(message.value(QLatin1String("hot_word_replacements"))))
        return QStringLiteral("\"hot_word_replacements\" must map strings to strings");
    if (message.contains(QLatin1String("active_app_bundle"))
        && !message.value(QLatin1String("active_app_bundle")).isString())
        return QStringLiteral("\"active_app_bundle\" must be a string");
    return {};
}

QJsonArray sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return QJsonArray::fromStringList(keys);
}

} // namespace

PipelineConnection::PipelineConnection(std::unique_ptr<QWebSocket> socket, const QString &token,
                                       const Scenario &scenario, const PipelineLimits &limits,
                                       Recognizer &recognizer, RecognitionLog &log, Console console,
                                       QObject *parent)
    : QObject(parent)
    , m_socket(std::move(socket))
    , m_token(token)
    , m_scenario(scenario)
    , m_limits(limits)
    , m_recognizer(recognizer)
    , m_log(log)
    , m_console(std::move(console))
{
    static int serial = 0;
    m_name = m_scenario.label.isEmpty() ? QStringLiteral("#%1").arg(++serial) : m_scenario.label;

    m_socket->setMaxAllowedIncomingMessageSize(quint64(m_limits.maxMessageBytes));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(m_limits.maxMessageBytes));
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &PipelineConnection::sendNextAnswers);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        end(QStringLiteral("idle_timeout"), QStringLiteral("连接空闲超时"), QWebSocketProtocol::CloseCodePolicyViolated);
    });
    m_idleTimer.start(m_limits.idleTimeoutMs);
    connect(&m_unreadCheck, &QTimer::timeout, this, &PipelineConnection::dropIfNotReading);
    // The message handlers make the same check, but a client that neither reads nor sends would
    // never reach them, so it is repeated every 250 ms.
    m_unreadCheck.start(250);

    // Qt emits this for a frame before it emits textMessageReceived for the message that frame
    // completes, so onText finds the last frame counted.
    connect(m_socket.get(), &QWebSocket::textFrameReceived, this, [this] { ++m_textFrames; });
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &PipelineConnection::onText);
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, &PipelineConnection::onBinary);
    connect(m_socket.get(), &QWebSocket::aboutToClose, this, [this] { m_closeHandshake = true; });
    connect(m_socket.get(), &QWebSocket::disconnected, this, &PipelineConnection::onDisconnected);
}

PipelineConnection::~PipelineConnection() = default;

void PipelineConnection::onText(const QString &text)
{
    // Taken and reset before any return, so an ignored message leaves no frames to the next one. A
    // message split into three frames gives 3.
    const int frames = std::exchange(m_textFrames, 0);
    if (m_serviceClosed || dropIfNotReading())
        return;
    m_idleTimer.start(m_limits.idleTimeoutMs);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refuse(QStringLiteral("a text frame must hold one JSON object"));
    const QJsonObject message = document.object();
    const QJsonValue type = message.value(QLatin1String("type"));
    if (!type.isString())
        return refuse(QStringLiteral("the message has no string \"type\""));

    const QString name = type.toString();
    if (name == QLatin1String("prepare") || name == QLatin1String("start"))
        onAnnounce(message);
    else if (name == QLatin1String("context"))
        onContext(message, frames);
    else if (name == QLatin1String("stop"))
        onStop(message);
    else
        refuse(QStringLiteral("unknown message type \"%1\"").arg(name.left(40)));
}

void PipelineConnection::onBinary(const QByteArray &bytes)
{
    if (m_serviceClosed || dropIfNotReading())
        return;
    m_idleTimer.start(m_limits.idleTimeoutMs);
    // Counts audio that is not kept as well, so frames before ready or after stop also use up the
    // limit. A total equal to the limit still passes.
    m_audioBytes += bytes.size();
    if (m_audioBytes > m_limits.maxAudioBytes)
        return end(QStringLiteral("audio_too_long"), QStringLiteral("音频过长"), QWebSocketProtocol::CloseCodeTooMuchData);
    // Stop is tested first, since it may come before ready. Only frames between ready and stop are
    // kept for recognition.
    if (m_stopped) {
        ++m_framesAfterStop;
    } else if (!m_readySent) {
        ++m_framesBeforeReady;
    } else {
        m_pcm += bytes;
        ++m_frames;
    }
}

void PipelineConnection::onAnnounce(const QJsonObject &message)
{
    // An accepted announcement holds at least its type, so a non-empty m_announce marks that one
    // came. A refused one is not stored, and the client may try again.
    if (!m_announce.isEmpty())
        return refuse(QStringLiteral("\"prepare\" or \"start\" may come only once"));
    const QString problem = announceProblem(message);
    if (!problem.isEmpty())
        return refuse(problem);

    m_announce = message;
    // Tested before the type is looked at, so this scripted drop applies to start as well.
    if (m_scenario.closeAfter == Scenario::CloseAfter::Prepare)
        return abort();
    if (message.value(QLatin1String("type")).toString() == QLatin1String("start"))
        return becomeReady();
    if (!m_scenario.noAck)
        queue(m_scenario.ackDelayMs, [this] { sendType(QStringLiteral("prepare_ack")); });
}

void PipelineConnection::onContext(const QJsonObject &message, int frames)
{
    // Before any announcement the type reads as an empty string, so this refuses an early context
    // as well as one after start.
    if (m_announce.value(QLatin1String("type")).toString() != QLatin1String("prepare"))
        return refuse(QStringLiteral("\"context\" may only follow \"prepare\""));
    if (m_contextReceived)
        return refuse(QStringLiteral("\"context\" may come only once"));

    const QJsonValue screenshot = message.value(QLatin1String("screenshot_base64"));
    QByteArray::FromBase64Result image;
    if (message.contains(QLatin1String("screenshot_base64"))) {
        image = QByteArray::fromBase64Encoding(screenshot.toString().toLatin1(),
                                               QByteArray::AbortOnBase64DecodingErrors);
        // A value that is no string turns into an empty one, which decodes without an error, so
        // its type must be tested too.
        if (!screenshot.isString() || !image)
            return refuse(QStringLiteral("\"screenshot_base64\" must be a base64 string"));
    }
    if (message.contains(QLatin1String("screen_ocr_text"))
        && !message.value(QLatin1String("screen_ocr_text")).isString())
        return refuse(QStringLiteral("\"screen_ocr_text\" must be a string"));

    // State changes only after the last check: a refused context leaves m_contextReceived false,
    // and a corrected one is accepted.
    m_context = message;
    m_contextReceived = true;
    m_contextFrames = frames;
    m_screenshotBytes = image.decoded.size();
    if (m_scenario.closeAfter == Scenario::CloseAfter::Context)
        return abort();
    becomeReady();
}

void PipelineConnection::becomeReady()
{
    if (m_scenario.unparseableFrame)
        queue(0, [this] { m_socket->sendTextMessage(QStringLiteral("坏帧x").repeated(50)); });
    if (m_scenario.unknownTypeFrame)
        queue(0, [this] { sendType(QStringLiteral("mystery\n[App] forged")); });
    if (m_scenario.numericTypeFrame)
        queue(0, [this] { sendJson({{QStringLiteral("type"), 42}}); });
    if (m_scenario.binaryFrameFromServer)
        queue(0, [this] { m_socket->sendBinaryMessage(QByteArray("\x00\x01\x02\x03", 4)); });

    if (!m_scenario.noReady) {
        queue(m_scenario.readyDelayMs, [this] {
            // Set when ready is sent, not when it is queued: audio that arrives during
            // readyDelayMs counts as before ready and stays out of m_pcm.
            m_readySent = true;
            sendType(QStringLiteral("ready"));
        });
        if (m_scenario.doubleReady)
            queue(0, [this] { sendType(QStringLiteral("ready")); });
    }
    if (m_scenario.updateAvailable)
        queue(0, [this] { sendType(QStringLiteral("update_available")); });
    // This result covers the audio so far and is not logged; onStop then sends no second one.
    if (m_scenario.resultBeforeStop)
        queue(0, [this] { sendResult(false); });
}

void PipelineConnection::onStop(const QJsonObject &message)
{
    if (m_announce.isEmpty())
        return refuse(QStringLiteral("\"stop\" before \"prepare\" or \"start\""));
    if (m_stopped)
        return refuse(QStringLiteral("\"stop\" may come only once"));
    const QJsonValue duration = message.value(QLatin1String("duration"));
    if (!duration.isDouble())
        return refuse(QStringLiteral("\"duration\" must be a number"));

    // From here audio is no longer added to m_pcm, so the result queued below covers the same
    // bytes however long its delay.
    m_stopped = true;
    m_duration = duration.toDouble();
    if (m_scenario.closeAfter == Scenario::CloseAfter::Stop)
        return abort();

    // Delays add up, as the queue starts each one after the answer before it. With asrDoneDelayMs
    // 100 and resultDelayMs 200 on an empty queue, asr_done goes out after 100 ms and the result
    // after 300 ms.
    queue(m_scenario.asrDoneDelayMs, [this] { sendType(QStringLiteral("asr_done")); });
    if (m_scenario.resultBeforeStop || m_scenario.noResult)
        return;
    if (m_scenario.errorInsteadOfResult) {
        const QString code = *m_scenario.errorInsteadOfResult;
        queue(m_scenario.resultDelayMs, [this, code] { sendScriptedError(code); });
        return;
    }
    queue(m_scenario.resultDelayMs, [this] { sendResult(true); });
    if (m_scenario.errorAfterResult) {
        const QString code = *m_scenario.errorAfterResult;
        queue(0, [this, code] { sendScriptedError(code); });
    }
}

// Sends before returning when nothing waits and delayMs is 0. Otherwise the answer waits for the
// earlier ones and then its own delay.
void PipelineConnection::queue(int delayMs, std::function<void()> send)
{
    m_answers.push_back({delayMs, std::move(send)});
    sendNextAnswers();
}

void PipelineConnection::sendNextAnswers()
{
    while (!m_answers.empty() && !m_answerTimer.isActive()) {
        Answer &next = m_answers.front();
        if (next.delayMs > 0) {
            m_answerTimer.start(next.delayMs);
            // The delay is used up now: when the timer fires, the loop finds 0 and sends. Left as
            // it was, it would restart the timer and never send.
            next.delayMs = 0;
            return;
        }
        const std::function<void()> send = std::move(next.send);
        m_answers.pop_front();
        send();
    }
}

void PipelineConnection::sendJson(const QJsonObject &message)
{
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void PipelineConnection::sendType(const QString &type)
{
    sendJson({{QStringLiteral("type"), type}});
}

void PipelineConnection::sendResult(bool finished)
{
    // A scripted text replaces recognition, and the recognizer is not called. Otherwise it gets
    // the audio collected when the answer is sent, not when it was queued.
    const QString text = m_scenario.text ? *m_scenario.text : m_recognizer.recognize(input());
    sendJson({{QStringLiteral("type"), QStringLiteral("result")},
              {QStringLiteral("text"), text},
              {QStringLiteral("debug"), debug()}});
    if (finished) {
        qInfo("[Pipeline] recognition finished: %lld bytes of audio, %lld characters",
              qlonglong(m_pcm.size()), qlonglong(text.size()));
        // The statistics count the audio that arrived, not what the client claims.
        m_log.recognitionFinished({m_token, text, double(m_pcm.size()) / bytesPerSecond, QDateTime::currentDateTimeUtc()});
    }
}

void PipelineConnection::sendScriptedError(const QString &code)
{
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("error")}};
    if (!m_scenario.errorWithoutCode)
        message.insert(QStringLiteral("code"), code);
    if (!m_scenario.errorWithoutMessage)
        message.insert(QStringLiteral("message"), m_scenario.errorMessage);
    sendJson(message);
}

// Logs at once but answers through the queue, so the error follows answers still waiting. The
// connection stays open and the client may go on.
void PipelineConnection::refuse(const QString &message)
{
    qInfo("[Pipeline] bad request: %s", qPrintable(message));
    queue(0, [this, message] {
        sendJson({{QStringLiteral("type"), QStringLiteral("error")},
                  {QStringLiteral("code"), QStringLiteral("bad_request")},
                  {QStringLiteral("message"), message}});
    });
}

void PipelineConnection::end(const QString &code, const QString &message, QWebSocketProtocol::CloseCode closeCode)
{
    qInfo("[Pipeline] connection %s ended by the service: %s", qPrintable(m_name), qPrintable(code));
    // Waiting answers are dropped and the error is sent past the queue, where a pending delay
    // would hold it back until after the close.
    m_answers.clear();
    m_answerTimer.stop();
    m_idleTimer.stop();
    sendJson({{QStringLiteral("type"), QStringLiteral("error")},
              {QStringLiteral("code"), code},
              {QStringLiteral("message"), message}});
    // From now on incoming messages are ignored, and onDisconnected names the service as the
    // closing side. m_unreadCheck keeps running, so a client that leaves too many bytes unread is
    // still dropped.
    m_serviceClosed = true;
    m_socket->close(closeCode, code);
}

void PipelineConnection::onDisconnected()
{
    // The socket closes by itself, with one of these codes, on a message that
    // breaks the protocol or the size limit; any other close frame is the client's.
    const QWebSocketProtocol::CloseCode code = m_socket->closeCode();
    const bool bySocket = code == QWebSocketProtocol::CloseCodeProtocolError
        || code == QWebSocketProtocol::CloseCodeWrongDatatype || code == QWebSocketProtocol::CloseCodeTooMuchData;
    QString how = QStringLiteral("dropped without a close");
    if (m_droppedUnread)
        how = QStringLiteral("dropped with its answers unread");
    else if (m_closeHandshake)
        how = QStringLiteral("closed by the %1 (%2)")
                  .arg(m_serviceClosed || bySocket ? QStringLiteral("service") : QStringLiteral("client"))
                  .arg(int(code));
    // Frames that were not kept count too: 2 before ready, 10 kept and 1 after stop are reported
    // as 13.
    m_console(QStringLiteral("parlino-service connection %1 ended: %2, %3 audio frames, context in %4 frames")
                  .arg(m_name, how)
                  .arg(m_frames + m_framesBeforeReady + m_framesAfterStop)
                  .arg(m_contextFrames));
    // Deferred because this runs inside a signal of m_socket, which this object owns; deleting at
    // once would destroy the sender during its own call.
    deleteLater();
}

// Returns true once it has dropped the connection, and a handler must then leave its message
// alone. Exactly maxUnsentBytes waiting is still allowed.
bool PipelineConnection::dropIfNotReading()
{
    if (m_socket->bytesToWrite() <= m_limits.maxUnsentBytes)
        return false;
    qInfo("[Pipeline] connection %s dropped: %lld bytes of answers unread", qPrintable(m_name),
          static_cast<long long>(m_socket->bytesToWrite()));
    m_unreadCheck.stop();
    // Set before abort, as the socket may report the disconnect during that call and
    // onDisconnected reads this flag.
    m_droppedUnread = true;
    abort();
    return true;
}

// Ends the connection without an error message. The queue is emptied first, so that no delayed
// answer is sent to the dropped socket.
void PipelineConnection::abort()
{
    m_answers.clear();
    m_answerTimer.stop();
    m_socket->abort();
}

RecognitionInput PipelineConnection::input() const
{
    return {m_announce, m_context, m_pcm, m_duration};
}

QJsonObject PipelineConnection::debug() const
{
    // The duration is null until stop, so it cannot be taken for a stop that gave 0. The
    // screenshot is told by its decoded size alone.
    QJsonObject debug{
        {QStringLiteral("type"), m_announce.value(QLatin1String("type"))},
        {QStringLiteral("bytes"), qint64(m_pcm.size())},
        {QStringLiteral("frames"), m_frames},
        {QStringLiteral("frames_before_ready"), m_framesBeforeReady},
        {QStringLiteral("frames_after_stop"), m_framesAfterStop},
        {QStringLiteral("duration"), m_stopped ? QJsonValue(m_duration) : QJsonValue()},
        {QStringLiteral("announce_keys"), sortedKeys(m_announce)},
        {QStringLiteral("context_received"), m_contextReceived},
        {QStringLiteral("context_frames"), m_contextFrames},
        {QStringLiteral("context_keys"), sortedKeys(m_context)},
        {QStringLiteral("context_screenshot_bytes"), qint64(m_screenshotBytes)},
    };
    for (const char *key : {"engines", "hot_words_manual", "hot_words_auto", "hot_word_replacements",
                            "active_app_bundle", "client_version", "client_protocol_version"}) {
        const QLatin1String name(key);
        if (m_announce.contains(name))
            debug.insert(name, m_announce.value(name));
    }
    if (m_context.contains(QLatin1String("screen_ocr_text")))
        debug.insert(QStringLiteral("context_ocr_text"), m_context.value(QLatin1String("screen_ocr_text")));
    return debug;
}
