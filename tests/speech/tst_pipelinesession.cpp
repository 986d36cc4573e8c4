/*
 * Drives PipelineSession through whole dictations against a service process on loopback and checks
 * the outcome from three sides: a one-line string made from the result or the error, the text of
 * the debug log, and the debug object in which the service reports what it received. A scenario
 * string attached to the token scripts how the service behaves, so one data-driven case covers
 * late, missing, repeated and malformed replies. The coroutine helpers run in the order a client
 * needs, which is audio, prepare, context, more audio, then finish, and each slot runs them to the
 * end with QCoro::waitFor, which keeps the event loop turning. The service, the log file and the
 * last debug object are shared between cases; the service stays up throughout, while the other two
 * are cleared before each run. Further cases cover cancelling, threads, a service that floods or
 * forges log lines, and a child process that has to exit by itself.
 */
#include "shared/DebugLog.h"
#include "DebugLogText.h"
#include "shared/AppVersion.h"
#include "shared/NotificationCenter.h"
#include "PipelineErrorText.h"
#include "RecognizedPcm.h"
#include "speech/PipelineSession.h"
#include "ServiceProcess.h"
#include "TestEnvironment.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Ten chunks of 100 ms of a rising pattern, 16-bit little-endian.
QList<QByteArray> speechChunks()
{
    // The ten chunks join to 32000 bytes, which at 32000 bytes a second (the rate recognizeStored
    // divides by) is exactly the 1.0 s that dictate() passes to finish(). The bytes depend on both
    // chunk number and position, so swapped or lost chunks change the joined data: byte 0 is 0 in
    // chunk 0 and 31 in chunk 1.
    QList<QByteArray> chunks;
    for (int c = 0; c < 10; ++c) {
        QByteArray chunk(3200, Qt::Uninitialized);
        for (int i = 0; i < chunk.size(); ++i)
            chunk[i] = char((c * 31 + i * 7) & 0xff);
        chunks << chunk;
    }
    return chunks;
}



// A service on loopback that answers "prepare" with messages of an unknown
// type, count of them, and then closes with reason.
class HostileService : public QObject
{
public:
    // Needs no Q_OBJECT, as it declares no signals or slots of its own and connects only lambdas.
    // It lives on the test's thread, so it answers only while that thread runs its event loop, for
    // example inside QCoro::waitFor.
    HostileService(int unknownMessages, QString reason) : m_unknownMessages(unknownMessages), m_reason(std::move(reason))
    {
        // No port is given, so the system picks a free one; wsBase() reads it back and is
        // therefore meaningful only after this call.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket *socket = m_server.nextPendingConnection();
            socket->setParent(this);
            // The socket is also the context object, so the handler goes away together with the
            // socket whose pointer it captures. Anything but a "prepare" text message is passed
            // over in silence, and binary audio does not arrive through this signal at all.
            connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &text) {
                if (QJsonDocument::fromJson(text.toUtf8()).object().value(QLatin1String("type")).toString()
                    != QLatin1String("prepare"))
                    return;
                // Each message gets a type of its own (mystery0, mystery1 and so on), so a log
                // that merely folded identical lines together would still be flooded. With a count
                // of 0 the close follows the prepare message directly.
                for (int i = 0; i < m_unknownMessages; ++i)
                    socket->sendTextMessage(QStringLiteral("{\"type\":\"mystery%1\"}").arg(i));
                socket->close(QWebSocketProtocol::CloseCodeNormal, m_reason);
            });
        });
    }
    QString wsBase() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QWebSocketServer m_server {QStringLiteral("hostile"), QWebSocketServer::NonSecureMode};
    const int m_unknownMessages;
    const QString m_reason;
};

// What a dictation announces; built outside the coroutines, where g++ 12
// cannot take braced initialiser lists.
struct Announcement {
    // Engines, manual hot words, automatic hot words and replacements, in that order;
    // whatTheServiceReceives() compares each of the four with what arrived, so a change here has
    // to be made there too.
    SessionVocabulary vocabulary {{QStringLiteral("qwen-asr"), QStringLiteral("doubao")},
                                  {QStringLiteral("帕里诺")},
                                  {QStringLiteral("Kubernetes")},
                                  {{QStringLiteral("酷伯"), QStringLiteral("Kubernetes")}}};
    std::optional<QString> bundle = QStringLiteral("org.gnome.TextEditor");
};

// Both parts are optional, and a default-constructed Context sends neither; most callers of
// dictate() rely on that default.
struct Context {
    std::optional<QString> screenshot;
    std::optional<QString> ocr;
};

// The one wait of a case whose time-out is the outcome.
enum class ShortWait { none, probe, ready, result };

} // namespace

// Lets QTest keep the enum in a data column and QFETCH read it back. It has to stand at global
// scope, because it specialises a Qt template, which cannot be done from inside the unnamed
// namespace.
Q_DECLARE_METATYPE(ShortWait)

class TestPipelineSession : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // Filled by settleResult() on success only and emptied by init(), so a value here comes from
    // the running case.
    std::optional<QJsonObject> m_lastDebug;

    // Waits that should succeed get the real time-outs (and a patient early
    // probe, so a slow machine still sees the acknowledgement in time); only a
    // wait whose time-out is the outcome is short.
    static PipelineTimeouts timeouts(ShortWait shortWait = ShortWait::none)
    {
        // Starts from the session's own defaults and changes at most two fields. For
        // ShortWait::ready the result is a 10 s probe and a 400 ms ready wait; for
        // ShortWait::probe the 10 s is replaced by 100 ms, the figure the expected log lines
        // quote.
        PipelineTimeouts t;
        t.earlyProbe = 10s;
        switch (shortWait) {
        case ShortWait::none:
            break;
        case ShortWait::probe:
            t.earlyProbe = 100ms;
            break;
        case ShortWait::ready:
            t.ready = 400ms;
            break;
        case ShortWait::result:
            t.result = 400ms;
            break;
        }
        return t;
    }

    // The script travels inside the token string, as prepare() has no other argument for it:
    // "no_ack" gives the developer token followed by "&scenario=no_ack". Nothing is escaped here,
    // so scenario values must already be percent-encoded, and several settings are joined by
    // commas. An empty scenario leaves the plain token.
    QString token(const QString &scenario) const
    {
        return scenario.isEmpty() ? m_service.devToken() : m_service.devToken() + QStringLiteral("&scenario=") + scenario;
    }

    // One live dictation the way the controller drives it: the recorder hands
    // in audio at once, the connection task prepares and sends the context,
    // more audio follows, then the stop. Returns "ok:<text>" or "<kind>:<detail>".
    QCoro::Task<QString> dictate(std::shared_ptr<PipelineSession> session, QString token, Context context = {})
    {
        const QList<QByteArray> chunks = speechChunks();
        // These five chunks are handed over before any connection exists, so the session has to
        // buffer them; they are the "flushing 5 buffered audio chunks" of the first liveDictation
        // row.
        for (int i = 0; i < 5; ++i)
            session->sendAudio(chunks[i]);
        const Announcement a;
        Expected<void, PipelineError> connected = co_await session->prepare(
            m_service.wsBase(), token, a.vocabulary, a.bundle);
        // The same variable carries the outcome on, so a failed prepare skips the context and its
        // own error is the one passed on below.
        if (connected)
            connected = co_await session->sendContext(context.screenshot, context.ocr);
        // The error is handed to the session instead of being returned here, and finish() then
        // reports it. That tests the path on which the recorder and the stop know nothing of the
        // failed connection, which is also why the second half of the audio is sent regardless.
        if (!connected)
            session->signalConnectionFailed(connected.error());
        for (int i = 5; i < 10; ++i)
            session->sendAudio(chunks[i]);
        co_return co_await settleResult(session->finish(1.0));
    }

    // "ok" or "<kind>:<detail>".
    static QCoro::Task<QString> settle(QCoro::Task<Expected<void, PipelineError>> task)
    {
        // Naming the awaited value keeps it alive while describe() reads the error from it.
        const Expected<void, PipelineError> outcome = co_await task;
        co_return outcome ? QStringLiteral("ok") : describe(outcome.error());
    }

    // "ok:<text>" or "<kind>:<detail>"; keeps the result's debug object.
    QCoro::Task<QString> settleResult(QCoro::Task<Expected<PipelineResult, PipelineError>> task)
    {
        const Expected<PipelineResult, PipelineError> result = co_await task;
        if (!result)
            co_return describe(result.error());
        // Stored only after the error check, so a failed dictation leaves the optional empty and a
        // case that reads it must first have seen an "ok:" outcome.
        m_lastDebug = result.value().debug;
        co_return QStringLiteral("ok:") + result.value().text;
    }

    // The path for a finished recording: start() in place of prepare(), no front application and
    // no context, and an explicit wait for ready before the first audio. As nothing has been
    // handed over by then, a failure can be returned directly without telling the session.
    QCoro::Task<QString> recognizeStored(std::shared_ptr<PipelineSession> session, QByteArray pcm)
    {
        const Announcement a;
        Expected<void, PipelineError> connected = co_await session->start(
            m_service.wsBase(), m_service.devToken(), a.vocabulary);
        if (connected)
            connected = co_await session->awaitReady();
        if (!connected)
            co_return describe(connected.error());
        // Sends one second at a time. mid() stops at the end of the data, so the last chunk may be
        // shorter: 65000 bytes go out as 32000, 32000 and 1000. An empty recording sends no chunk
        // at all.
        for (qsizetype offset = 0; offset < pcm.size(); offset += 32000)
            session->sendAudio(pcm.mid(offset, 32000));
        co_return co_await settleResult(session->finish(double(pcm.size()) / 32000.0));
    }

private slots:
    // One service process serves all cases. A failure here makes QTest skip the remaining
    // functions, so they can take a running service for granted.
    void initTestCase() { QVERIFY2(m_service.start(), qPrintable(m_service.errorString())); }
    void init()
    {
        // QTest calls init() before every data row, not just every function. Without the removal,
        // a line logged by an earlier row could satisfy a later search, or break a check that some
        // text is absent.
        QFile::remove(DebugLog::filePath());
        m_lastDebug.reset();
    }

    void liveDictation_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("outcome"); // a regular expression
        QTest::addColumn<QStringList>("logLines");
        QTest::addColumn<ShortWait>("shortWait");

        // The expected text is computed from the same bytes that dictate() sends. It is escaped
        // because the outcome column is matched as a regular expression, where a stray bracket or
        // dot would change the meaning.
        const QString text = QRegularExpression::escape(recognizedPcmText(speechChunks().join()));

        QTest::newRow("speech comes back as text")
            << "" << QStringLiteral("ok:") + text
            << QStringList {QStringLiteral("[Pipeline] prepare sent"),
                            QStringLiteral("[Pipeline] early probe passed (prepare_ack within window)"),
                            QStringLiteral("[Pipeline] context sent"), QStringLiteral("[Pipeline] flushing 5 buffered audio chunks"),
                            QStringLiteral("[Pipeline] stop sent, duration=1.0s")}
            << ShortWait::none;
        QTest::newRow("service without acknowledgement: probe times out, dictation goes on")
            << "no_ack" << QStringLiteral("ok:") + text
            << QStringList {QStringLiteral("[Pipeline] early probe timeout (100ms) — proceeding (server may be old / slow)")}
            << ShortWait::probe;
        // The acknowledgement comes at 250 ms, well after the 100 ms window has closed, so the log
        // line is the same as with no acknowledgement, and the late message must not disturb the
        // dictation.
        QTest::newRow("acknowledgement after the window changes nothing")
            << "ack_delay_ms=250" << QStringLiteral("ok:") + text
            << QStringList {QStringLiteral("[Pipeline] early probe timeout (100ms) — proceeding (server may be old / slow)")}
            << ShortWait::probe;
        QTest::newRow("late ready within the wait") << "ready_delay_ms=150" << QStringLiteral("ok:") + text << QStringList {}
            << ShortWait::none;
        // The trailing line breaks in the expected log text pin the end of each line, so extra
        // detail after the message would fail the row. The second line shows that the receive loop
        // ends because of the failure and not because the service hung up.
        QTest::newRow("no ready within the wait")
            << "no_ready" << "connectionFailed:等待连接超时"
            << QStringList {QStringLiteral("[Pipeline] session failed: connectionFailed: 等待连接超时\n"),
                            QStringLiteral("[Pipeline] receive loop exit: closed after the failure\n")}
            << ShortWait::ready;
        QTest::newRow("second ready changes nothing") << "double_ready" << QStringLiteral("ok:") + text << QStringList {}
            << ShortWait::none;
        // The scenario value is percent-encoded UTF-8 and comes back decoded as the text of the
        // result. Since the result precedes the stop, the session has to hold it until finish()
        // asks.
        QTest::newRow("result before stop is kept")
            << "result_before_stop,text=%E6%97%A9%E5%88%B0" << "ok:早到" << QStringList {}
            << ShortWait::none;
        QTest::newRow("error after an early result keeps the result")
            << "result_before_stop,error_after_result=asr_failed,text=kept" << "ok:kept" << QStringList {}
            << ShortWait::none;
        QTest::newRow("error after the result keeps the result")
            << "error_after_result=asr_failed,text=kept" << "ok:kept" << QStringList {}
            << ShortWait::none;
        QTest::newRow("device removed ends the login")
            << "error_instead_of_result=device_removed,error_message=%E8%AE%BE%E5%A4%87%E5%B7%B2%E7%A7%BB%E9%99%A4"
            << "tokenExpired:设备已移除" << QStringList {QStringLiteral("[Pipeline] session failed: tokenExpired: 设备已移除\n")}
            << ShortWait::none;
        QTest::newRow("error without code is a server error")
            << "error_instead_of_result=x,error_without_code,error_message=busy" << "serverError:busy"
            << QStringList {QStringLiteral("[Pipeline] session failed: serverError: busy\n")}
            << ShortWait::none;
        QTest::newRow("error without message")
            << "error_instead_of_result=asr_failed,error_without_message" << "serverError:Unknown error" << QStringList {}
            << ShortWait::none;
        // The wording of a dropped connection is left open, so only its kind and a non-empty
        // detail are required, and the log line is matched up to where the reason begins.
        QTest::newRow("connection dropped after prepare")
            << "close_after=prepare" << "connectionFailed:.+" << QStringList {QStringLiteral("[Pipeline] receive loop exit: ")}
            << ShortWait::none;
        QTest::newRow("connection dropped after stop") << "close_after=stop" << "connectionFailed:.+" << QStringList {}
            << ShortWait::none;
        // A timeout has no detail. The pattern is anchored at both ends, so "timeout:" followed by
        // anything would fail.
        QTest::newRow("no result within the wait") << "no_result" << "timeout:" << QStringList {}
            << ShortWait::result;
        // An unparseable frame may hold dictated text: its length and kind only.
        QTest::newRow("unparseable frame is logged by its length")
            << "unparseable_frame" << QStringLiteral("ok:") + text
            << QStringList {QStringLiteral("[Pipeline] unparseable inbound message: 150 characters, not JSON\n")}
            << ShortWait::none;
        QTest::newRow("numeric type counts as unparseable")
            << "numeric_type_frame" << QStringLiteral("ok:") + text
            << QStringList {QStringLiteral("[Pipeline] unparseable inbound message: 11 characters, no string \"type\"\n")}
            << ShortWait::none;
        // The type is "mystery", a line break and "[App] forged": 7 + 1 + 12 = 20 characters. The
        // count is taken before escaping, while the logged text shows the line break as a
        // six-character escape, so the service cannot start a log line of its own.
        QTest::newRow("unknown type is logged and ignored")
            << "unknown_type_frame" << QStringLiteral("ok:") + text
            << QStringList {QStringLiteral("[Pipeline] unknown server message type (20 characters): mystery\\u000a[App] forged\n")}
            << ShortWait::none;
        QTest::newRow("binary frame from the service is ignored") << "binary_frame_from_server" << QStringLiteral("ok:") + text
                                                                    << QStringList {}
            << ShortWait::none;
    }

    void liveDictation()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, outcome);
        QFETCH(QStringList, logLines);
        QFETCH(ShortWait, shortWait);
        const QString got = QCoro::waitFor(dictate(PipelineSession::create(timeouts(shortWait)), token(scenario)));
        // Anchoring makes the pattern cover the whole outcome; the group keeps the anchors valid
        // for both ends even if a row uses alternatives.
        QVERIFY2(QRegularExpression(QStringLiteral("^(") + outcome + QStringLiteral(")$")).match(got).hasMatch(),
                 qPrintable(got));
        // A failure reaches the log through the event loop.
        for (const QString &line : logLines)
            QTRY_VERIFY2(debugLogText().contains(line), qPrintable(QStringLiteral("missing \"%1\" in\n%2").arg(line, debugLogText())));
        // Read once more after the waits above, so that the checks for absent text look at a log
        // that already holds the expected lines.
        const QString log = debugLogText();
        QVERIFY2(!log.contains(m_service.devToken()), "the token reached the log");
        // Being ignored includes leaving no trace: a binary frame must not show up as an
        // unparseable or unknown inbound message.
        if (scenario == QLatin1String("binary_frame_from_server"))
            QVERIFY(!log.contains(QStringLiteral("inbound")));
        if (scenario == QLatin1String("unparseable_frame"))
            QVERIFY(!log.contains(QStringLiteral("坏帧")));
    }

    // The refusal happens while connecting, yet it is read from finish(), because dictate() passes
    // the error through the session. The token must stay out of the log even when it is wrong.
    void refusedToken()
    {
        auto session = PipelineSession::create(timeouts());
        const QString got = QCoro::waitFor(dictate(session, QStringLiteral("not-a-token")));
        QVERIFY2(got.startsWith(QStringLiteral("tokenExpired:")), qPrintable(got));
        QVERIFY(!debugLogText().contains(QStringLiteral("not-a-token")));
    }

    void whatTheServiceReceives()
    {
        // 480000 is divisible by 3, so base64 turns it into exactly 640000 characters without
        // padding, and the service's byte count can be compared exactly.
        const QByteArray jpeg(480000, 'j');
        Context context {QString::fromLatin1(jpeg.toBase64()), QStringLiteral("第一行\nsecond line")};
        const QString got = QCoro::waitFor(dictate(PipelineSession::create(timeouts()), token({}), context));
        QVERIFY2(got.startsWith(QStringLiteral("ok:")), qPrintable(got));
        QVERIFY(m_lastDebug);
        const QJsonObject debug = *m_lastDebug;
        QCOMPARE(debug.value(QStringLiteral("type")).toString(), QStringLiteral("prepare"));
        QCOMPARE(debug.value(QStringLiteral("engines")).toArray(), QJsonArray({QStringLiteral("qwen-asr"),
                                                                               QStringLiteral("doubao")}));
        QCOMPARE(debug.value(QStringLiteral("hot_words_manual")).toArray(), QJsonArray({QStringLiteral("帕里诺")}));
        QCOMPARE(debug.value(QStringLiteral("hot_words_auto")).toArray(), QJsonArray({QStringLiteral("Kubernetes")}));
        QCOMPARE(debug.value(QStringLiteral("hot_word_replacements")).toObject(),
                 QJsonObject({{QStringLiteral("酷伯"), QStringLiteral("Kubernetes")}}));
        QCOMPARE(debug.value(QStringLiteral("active_app_bundle")).toString(), QStringLiteral("org.gnome.TextEditor"));
        QCOMPARE(debug.value(QStringLiteral("client_protocol_version")).toInt(), 2);
        QCOMPARE(debug.value(QStringLiteral("context_screenshot_bytes")).toInt(), 480000);
        // The 640 kB of base64 leave as one frame, not cut at the socket's default frame size.
        QCOMPARE(debug.value(QStringLiteral("context_frames")).toInt(), 1);
        QCOMPARE(debug.value(QStringLiteral("context_ocr_text")).toString(), QStringLiteral("第一行\nsecond line"));
        QCOMPARE(debug.value(QStringLiteral("frames")).toInt(), 10);
        // Five chunks were handed over before prepare, yet none may reach the service before it
        // has said ready. Together with the frame count of 10 this shows that they were held back
        // and then sent, not dropped.
        QCOMPARE(debug.value(QStringLiteral("frames_before_ready")).toInt(), 0);
        QCOMPARE(debug.value(QStringLiteral("duration")).toDouble(), 1.0);
    }

    void storedRecording()
    {
        // Two full seconds and a remainder of 1000 bytes, so that the last, short chunk is covered
        // too: 65000 bytes make the 3 frames expected below.
        QByteArray pcm(32000 * 2 + 1000, Qt::Uninitialized);
        for (int i = 0; i < pcm.size(); ++i)
            pcm[i] = char(i * 13);
        const QString got = QCoro::waitFor(recognizeStored(PipelineSession::create(timeouts()), pcm));
        QCOMPARE(got, QStringLiteral("ok:") + recognizedPcmText(pcm));
        QCOMPARE(m_lastDebug->value(QStringLiteral("type")).toString(), QStringLiteral("start"));
        QVERIFY(!m_lastDebug->contains(QStringLiteral("active_app_bundle")));
        QCOMPARE(m_lastDebug->value(QStringLiteral("context_received")).toBool(), false);
        QCOMPARE(m_lastDebug->value(QStringLiteral("frames")).toInt(), 3);
        QVERIFY(debugLogText().contains(QStringLiteral("[Pipeline] start sent")));
    }

    // Audio from another thread keeps its order across the ready transition.
    void tenThousandChunksKeepTheirOrder()
    {
        auto session = PipelineSession::create(timeouts());
        QByteArray all;
        std::vector<QByteArray> chunks;
        for (int i = 0; i < 10000; ++i) {
            // Each chunk is its own number padded to six digits, from "000000" to "009999", so any
            // swap, loss or repetition changes the joined bytes and with them the expected text.
            QByteArray chunk = QByteArray::number(i).rightJustified(6, '0');
            all += chunk;
            chunks.push_back(chunk);
        }
        std::atomic<bool> done = false;
        // The chunk list is complete before the thread starts and is not changed afterwards, so
        // the thread reads it without a lock. The main thread meanwhile connects.
        std::thread audio([&] {
            for (int i = 0; i < 10000; ++i) {
                session->sendAudio(chunks[size_t(i)]);
                // One millisecond of sleep after every 50 chunks gives 200 pauses, so sending
                // takes at least 200 ms. The service says ready 40 ms after its cue, which is
                // meant to place the switch from buffering to direct sending in the middle of the
                // stream.
                if (i % 50 == 0)
                    std::this_thread::sleep_for(1ms);
            }
            done = true;
        });
        QCOMPARE(QCoro::waitFor(settle(session->prepare(m_service.wsBase(), token(QStringLiteral("ready_delay_ms=40")),
                                                        {}, std::nullopt))),
                 QStringLiteral("ok"));
        QCOMPARE(QCoro::waitFor(settle(session->sendContext(std::nullopt, std::nullopt))), QStringLiteral("ok"));
        // Waiting on the flag keeps the main event loop running while audio still comes in; a
        // plain join() here would block it. Once the flag is set, join() returns almost at once,
        // and finish() is called only when no more audio can follow.
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        audio.join();
        QCOMPARE(QCoro::waitFor(settleResult(session->finish(0.5))), QStringLiteral("ok:") + recognizedPcmText(all));
        QCOMPARE(m_lastDebug->value(QStringLiteral("frames")).toInt(), 10000);
        QCOMPARE(m_lastDebug->value(QStringLiteral("frames_before_ready")).toInt(), 0);
    }

    void connectionFailures_data()
    {
        QTest::addColumn<QString>("wsBase");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("outcome");
        // An empty base stands for the running service, whose port is not known when the row is
        // written. The space makes the whole address invalid, so no connection is tried.
        QTest::newRow("token with a space is not a URL") << "" << "a b" << "connectionFailed:Invalid URL";
        QTest::newRow("nothing listens on the port") << "ws://127.0.0.1:1" << "t" << "connectionFailed:.+";
        // The token never crosses a network in the clear.
        QTest::newRow("plain ws to another host") << "ws://192.0.2.1:9" << "t" << "connectionFailed:Invalid URL";
    }
    void connectionFailures()
    {
        QFETCH(QString, wsBase);
        QFETCH(QString, token);
        QFETCH(QString, outcome);
        auto session = PipelineSession::create(timeouts());
        const QString got = QCoro::waitFor(settle(session->prepare(wsBase.isEmpty() ? m_service.wsBase() : wsBase,
                                                                   token, {}, std::nullopt)));
        QVERIFY2(QRegularExpression(QStringLiteral("^(") + outcome + QStringLiteral(")$")).match(got).hasMatch(),
                 qPrintable(got));
    }

    void cancelEndsEveryWait()
    {
        auto session = PipelineSession::create(timeouts());
        QCOMPARE(QCoro::waitFor(settle(session->prepare(m_service.wsBase(), token(QStringLiteral("no_ready")), {},
                                                        std::nullopt))),
                 QStringLiteral("ok"));
        // The session is connected but not ready at this point, so finish() would otherwise have
        // to wait; after the cancel it reports "Cancelled" instead of running into a time-out.
        session->cancel();
        QCOMPARE(QCoro::waitFor(settleResult(session->finish(1.0))), QStringLiteral("connectionFailed:Cancelled"));
        QVERIFY(debugLogText().contains(QStringLiteral("[Pipeline] receive loop exit: cancelled (normal teardown)")));

        // After a failure, cancel keeps the first error.
        auto failed = PipelineSession::create(timeouts());
        QCoro::waitFor(settle(failed->prepare(m_service.wsBase(), token(QStringLiteral("no_ready")), {}, std::nullopt)));
        // The first error wins: the later cancel must not replace "first" with "Cancelled", or the
        // user would lose the real cause.
        failed->signalConnectionFailed(PipelineError::serverError(QStringLiteral("first")));
        failed->cancel();
        QCOMPARE(QCoro::waitFor(settle(failed->awaitReady())), QStringLiteral("serverError:first"));
    }

    // A process that cancels a failed session, lets it go and ends without
    // running its event loop again still ends.
    void cancelAfterFailureThenExit_data()
    {
        QTest::addColumn<QString>("wsBase"); // empty: the service
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("cancelFrom");
        QTest::addColumn<QString>("failure"); // a regular expression
        QTest::newRow("nothing listens on the port") << "ws://127.0.0.1:1" << "t" << "main" << "connectionFailed:.+";
        QTest::newRow("token refused by the service") << "" << "not-a-token" << "main" << "tokenExpired:.*";
        QTest::newRow("token refused, cancelled from the audio thread")
            << "" << "not-a-token" << "thread" << "tokenExpired:.*";
    }
    void cancelAfterFailureThenExit()
    {
        QFETCH(QString, wsBase);
        QFETCH(QString, token);
        QFETCH(QString, cancelFrom);
        QFETCH(QString, failure);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The scenario needs a process of its own, because this one keeps its event loop running
        // and could not show a hang at exit. The three arguments are the address, the token and
        // the thread to cancel from; error output is forwarded so that it appears with the test's
        // own.
        child.start(QStringLiteral(PIPELINE_CANCEL_EXIT),
                    {wsBase.isEmpty() ? m_service.wsBase() : wsBase, token, cancelFrom});
        QVERIFY(child.waitForStarted());
        const bool ended = child.waitForFinished(60000);
        // A child that hangs is killed and waited for before any check can leave the function. The
        // verdict on "ended" comes only after the output checks, so a failure first shows how far
        // the child got.
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        // The child prints the failure on its first line and "released" on its second, the latter
        // marking that the session was let go. Anything after these two lines is not looked at.
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(QRegularExpression(QStringLiteral("^(") + failure + QStringLiteral(")$")).match(lines.at(0)).hasMatch(),
                 qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("released"));
        QVERIFY2(ended, "the process did not end after the session was let go");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    void audioAfterFailureIsDropped()
    {
        auto session = PipelineSession::create(timeouts());
        QCoro::waitFor(settle(session->prepare(m_service.wsBase(), token(QStringLiteral("close_after=prepare")), {},
                                               std::nullopt)));
        // The state can show the failure before the session has dealt with it, so both the state
        // and the log line are awaited; only then is dropping the audio a fair demand.
        QTRY_COMPARE(session->state().connectionState(), PipelineSessionState::ConnectionState::failed);
        // The failure reaches the session through the event loop.
        QTRY_VERIFY(debugLogText().contains(QStringLiteral("[Pipeline] session failed: ")));
        for (int i = 0; i < 100; ++i)
            session->sendAudio(QByteArray(3200, 'x'));
        // Zero pending bytes shows that the 100 chunks were not queued for a connection that will
        // not come back, and the missing send error shows that they were not pushed into the dead
        // socket either.
        QCOMPARE(session->pendingAudioBytes(), 0);
        QVERIFY(!debugLogText().contains(QStringLiteral("binary send error")));
        const QString got = QCoro::waitFor(settleResult(session->finish(1.0)));
        QVERIFY2(got.startsWith(QStringLiteral("connectionFailed:")), qPrintable(got));
    }

    // After a failure the session closes its socket itself, while it is still
    // held, and takes no more audio. The service reports how its socket ended.
    void failureClosesTheSocket_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<ShortWait>("shortWait");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("serviceSaw");
        // Without ready the audio stays in the buffer, hence 0 frames, while the context has
        // already gone out in one. In the other row the error takes the place of the result, after
        // all 10 chunks have arrived. Code 1000 is the normal WebSocket close.
        QTest::newRow("no ready in time") << "no_ready" << ShortWait::ready << "connectionFailed:等待连接超时"
                                          << "closed by the client (1000), 0 audio frames, context in 1 frames";
        QTest::newRow("error instead of the result")
            << "error_instead_of_result=asr_failed" << ShortWait::none << "serverError:scripted failure"
            << "closed by the client (1000), 10 audio frames, context in 1 frames";
    }
    void failureClosesTheSocket()
    {
        QFETCH(QString, scenario);
        QFETCH(ShortWait, shortWait);
        QFETCH(QString, outcome);
        QFETCH(QString, serviceSaw);
        // Static, so the number keeps rising across rows. Each connection thus has a label of its
        // own, and the wait below cannot pick up the report of an earlier row.
        static int serial = 0;
        const QString label = QStringLiteral("failure%1").arg(++serial);
        auto session = PipelineSession::create(timeouts(shortWait));
        QCOMPARE(QCoro::waitFor(dictate(session, token(scenario + QStringLiteral(",label=") + label))), outcome);
        QCOMPARE(m_service.waitForLine(QStringLiteral("parlino-service connection %1 ended: ").arg(label), 10000),
                 serviceSaw);
        // The session is still held here, so this checks its own refusal of audio after the
        // service has confirmed the close: 50 chunks leave nothing pending.
        for (int i = 0; i < 50; ++i)
            session->sendAudio(QByteArray(3200, 'x'));
        QCOMPARE(session->pendingAudioBytes(), 0);
    }

    // A result that misses its wait ends only that wait: the socket stays open
    // for the caller, who may still hear the late result, until it cancels.
    void resultTimeOutLeavesTheSessionToItsCaller()
    {
        // The result wait is 400 ms and the result comes after 3000 ms, so finish() is sure to
        // give up first, and the later wait of 10 s leaves ample room for the late result.
        auto session = PipelineSession::create(timeouts(ShortWait::result));
        QCOMPARE(QCoro::waitFor(dictate(session, token(QStringLiteral("result_delay_ms=3000")))),
                 QStringLiteral("timeout:"));
        QCOMPARE(session->state().connectionState(), PipelineSessionState::ConnectionState::ready);
        QVERIFY2(!debugLogText().contains(QStringLiteral("receive loop exit")), qPrintable(debugLogText()));
        // Waits on the state directly instead of calling finish() a second time, since the
        // dictation has already been stopped.
        const QString late = QCoro::waitFor(settleResult(session->state().awaitResult(10s)));
        QVERIFY2(late.startsWith(QStringLiteral("ok:")), qPrintable(late));
    }

    void stateLivesOnTheMainThread()
    {
        std::shared_ptr<PipelineSession> session;
        // A QObject normally belongs to the thread that constructs it, so creating the session on
        // a worker shows that create() places it and its state on the main thread. The join makes
        // the pointer written by the worker visible here and leaves no thread running behind it.
        std::thread maker([&session] { session = PipelineSession::create(timeouts()); });
        maker.join();
        QCOMPARE(session->thread(), QThread::currentThread());
        QCOMPARE(session->state().thread(), QThread::currentThread());
    }

    // What a service says reaches the log as one line each, and a service
    // that sends nothing the session can use fills no more than a few lines.
    void hostileServiceInTheLog_data()
    {
        QTest::addColumn<int>("unknownMessages");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("logged");
        // Both a line feed and a carriage return in the close reason have to appear as escapes
        // within a single line. The escape sequences in the expected text are literal backslashes,
        // not control characters.
        QTest::newRow("close reason with a forged line")
            << 0 << QStringLiteral("bye\n[App] forged\r") << QStringLiteral("[Pipeline] receive loop exit: bye\\u000a[App] forged\\u000d\n");
        QTest::newRow("100,000 messages of unknown types")
            << 100000 << QStringLiteral("done") << QStringLiteral("[Pipeline] receive loop exit: done\n");
    }

    void hostileServiceInTheLog()
    {
        QFETCH(int, unknownMessages);
        QFETCH(QString, reason);
        QFETCH(QString, logged);
        HostileService service(unknownMessages, reason);
        const std::shared_ptr<PipelineSession> session = PipelineSession::create(timeouts());
        const Announcement a;
        const QString got = QCoro::waitFor(settle(session->prepare(service.wsBase(), m_service.devToken(), a.vocabulary,
                                                                    a.bundle)));
        // The service closes without ever acknowledging, so prepare() itself fails, even though
        // the probe would be willing to wait for 10 s.
        QVERIFY2(got.startsWith(QStringLiteral("connectionFailed:")), qPrintable(got));
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().contains(logged), 60000);
        const QString log = debugLogText();
        // The words themselves are expected in the log, inside the escaped reason; only a real
        // line break in front of them would mean a forged line.
        QVERIFY(!log.contains(QStringLiteral("\n[App] forged")));
        const qsizetype lines = log.count(QLatin1Char('\n'));
        QVERIFY2(lines < 20, qPrintable(log.left(2000)));
        // Of the 100,000 messages the first five are logged one by one, then a single line says
        // that no more will be. That keeps the whole log below the 20 lines allowed above.
        if (unknownMessages > 0) {
            QCOMPARE(log.count(QStringLiteral("[Pipeline] unknown server message type")), 5);
            QCOMPARE(log.count(QStringLiteral("[Pipeline] more messages the session cannot use: not logged\n")), 1);
        }
    }

    void updateNoticeIsPosted()
    {
        QObject context;
        int notices = 0;
        // Registered before the dictation starts, so a notice sent at any point of it is counted.
        // Exactly one is expected: none would mean the message was lost, two that it was posted
        // twice.
        NotificationCenter::shared().observe(QStringLiteral("UpdateAvailable"), &context,
                                             [&](const QVariantMap &) { ++notices; });
        const QString got = QCoro::waitFor(dictate(PipelineSession::create(timeouts()),
                                                   token(QStringLiteral("update_available"))));
        QVERIFY2(got.startsWith(QStringLiteral("ok:")), qPrintable(got));
        QCOMPARE(notices, 1);
    }

    void prepareMessageKeys_data()
    {
        QTest::addColumn<bool>("withReplacements");
        QTest::addColumn<bool>("withBundle");
        QTest::newRow("bare") << false << false;
        QTest::newRow("replacements only") << true << false;
        QTest::newRow("front application only") << false << true;
    }
    void prepareMessageKeys()
    {
        QFETCH(bool, withReplacements);
        QFETCH(bool, withBundle);
        SessionVocabulary vocabulary;
        if (withReplacements)
            vocabulary.replacements.insert(QStringLiteral("wrong"), QStringLiteral("right"));
        // Builds the message without a session or a connection. The checks use contains() for the
        // two optional keys because an absent key and an empty value are different things to the
        // receiver, and value() alone would not tell them apart.
        const QJsonObject m = PipelineSession::makePrepareMessage(
            vocabulary, withBundle ? std::optional(QStringLiteral("org.x")) : std::nullopt);
        QCOMPARE(m.value(QStringLiteral("engines")).toArray(), QJsonArray());
        QCOMPARE(m.contains(QStringLiteral("hot_word_replacements")), withReplacements);
        QCOMPARE(m.contains(QStringLiteral("active_app_bundle")), withBundle);
        QCOMPARE(m.value(QStringLiteral("client_version")).toString(), AppVersion::shortVersion());
        QCOMPARE(m.value(QStringLiteral("client_protocol_version")).toInt(), 2);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestPipelineSession)
#include "tst_pipelinesession.moc"
