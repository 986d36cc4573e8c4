// Drives the real parlino-service process over loopback with a bare WebSocket
// client: the recognition protocol, token and path checks, malformed client
// messages, and every test scenario the service offers.

#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "WireClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

namespace {

// The hash is 32-bit FNV-1a over the audio bytes in order, so "foo" then "bar" hashes as the six
// bytes "foobar" and gives bf9cf968. The "result: " prefix belongs to the event text the client
// records, so the constant can be compared with an entry of events() directly.
const QString fooBarResult = QStringLiteral("result: pcm bytes=6 fnv=bf9cf968");
// With no bytes fed in, FNV-1a stays at its 32-bit starting value, 811c9dc5. Tests expect this
// string when a recognition ends without any audio having been accepted.
const QString silentResult = QStringLiteral("result: pcm bytes=0 fnv=811c9dc5");
constexpr int quietMs = 50; // how long "nothing more arrives" is watched

// Builds a complete, valid opening message. The values are fixed because
// liveDictationIsAnsweredStepByStep compares the service's debug echo with them one by one; a
// value changed here must be changed there too.
QJsonObject announce(const QString &type)
{
    QJsonObject message{
        {QStringLiteral("type"), type},
        {QStringLiteral("engines"), QJsonArray{QStringLiteral("qwen-asr"), QStringLiteral("doubao")}},
        {QStringLiteral("hot_words_manual"), QJsonArray{QStringLiteral("帕林诺")}},
        {QStringLiteral("hot_words_auto"), QJsonArray{QStringLiteral("Qt"), QStringLiteral("QCoro")}},
        {QStringLiteral("client_version"), QStringLiteral("1.2.3")},
        {QStringLiteral("client_protocol_version"), 2},
    };
    // Only the live "prepare" carries these two keys. storedRecordingIsReadyWithoutContext relies
    // on "start" lacking them when it checks that the debug echo leaves them out.
    if (type == QLatin1String("prepare")) {
        message.insert(QStringLiteral("hot_word_replacements"), QJsonObject{{QStringLiteral("怕林诺"), QStringLiteral("帕林诺")}});
        message.insert(QStringLiteral("active_app_bundle"), QStringLiteral("org.gnome.TextEditor"));
    }
    return message;
}

// The default duration suits tests that don't look at it. Those that check the echo pass another
// value, such as 1.25, so a match there cannot come from the default.
QJsonObject stop(double duration = 0.5)
{
    return {{QStringLiteral("type"), QStringLiteral("stop")}, {QStringLiteral("duration"), duration}};
}

// Turns a message into the raw text of one frame, so that rows of malformedMessagesAreRefused can
// list valid and broken messages side by side as plain strings.
QString compact(const QJsonObject &message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// Returns a changed copy, since the message is taken by value. Passing QJsonValue::Undefined
// removes the key, which lets a row spoil a valid announce in exactly one place, for example by
// dropping "engines", so that the refusal can have no other cause.
QJsonObject with(QJsonObject message, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        message.remove(key);
    else
        message.insert(key, value);
    return message;
}

} // namespace

// Each test opens its own WebSocket to one shared service process and compares the client's event
// list, one string per thing that arrived, with the expected list. Order and duplicates therefore
// count as much as content. Slots ending in _data supply the rows for the slot of the same name
// without the suffix. Scenario items in the URL make the service delay, drop or add answers on
// that connection, so a test needs no service of its own to provoke them.
class TestPipelineServer : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and used by nearly all tests; scenariosNeedTheirSwitch alone
    // starts a second one. The scenario tests depend on this default-constructed process honouring
    // the scenario item.
    ServiceProcess m_service;

    // Joins the parts without adding anything, so the query has to bring its own "?" and an empty
    // query gives a bare path, as the "no token at all" row needs.
    QString url(const QString &query, const QString &path = QStringLiteral("/ws/pipeline")) const
    {
        return m_service.wsBase() + path + query;
    }
    // The scenario is appended as it stands, so callers must percent-encode its values themselves.
    // "no_ack,double_ready" gives "?token=<token>&scenario=no_ack,double_ready", while an empty
    // scenario leaves the item out altogether.
    QString tokenUrl(const QString &scenario = {}) const
    {
        const QString query = QStringLiteral("?token=") + m_service.devToken();
        return url(scenario.isEmpty() ? query : query + QStringLiteral("&scenario=") + scenario);
    }

    // One whole recognition as a well-behaved client would run it: the
    // announce (and, live, the context after the acknowledgement when one is
    // expected), "foo" and "bar" once ready, then "stop".
    void runRecognition(WireClient &client, bool live, const QStringList &expected)
    {
        // When the connection is not up, there is nobody to send to, but the events that tell why
        // are still awaited so that the caller can compare them.
        if (!client.waitConnected()) {
            QVERIFY(client.waitForEvents(expected.size()));
            return;
        }
        client.sendJson(announce(live ? QStringLiteral("prepare") : QStringLiteral("start")));
        if (live) {
            // Without an expected acknowledgement, as with "no_ack" or "close_after=prepare", the
            // context goes out at once; waiting for an event that is not due would fail the row.
            if (expected.contains(QLatin1String("prepare_ack")))
                QVERIFY(client.waitForEvent(QStringLiteral("prepare_ack")));
            client.sendJson({{QStringLiteral("type"), QStringLiteral("context")}});
        }
        // If "ready" is not expected, the short pause stands in for it. It gives an abort time to
        // arrive before ended() is asked, and under "no_ready" the audio is then sent anyway to
        // show that it is not recognised.
        if (expected.contains(QLatin1String("ready")))
            QVERIFY(client.waitForEvent(QStringLiteral("ready")));
        else
            QTest::qWait(quietMs);
        // Scenarios such as "close_after=context" have ended the connection by now, so there is
        // nothing left to send audio or "stop" to.
        if (!client.ended()) {
            client.sendBinary("foo");
            client.sendBinary("bar");
            client.sendJson(stop());
        }
        QVERIFY(client.waitForEvents(expected.size()));
        // waitForEvents is satisfied once the expected number has arrived. The extra pause lets a
        // surplus event show up too, so that the caller's exact comparison can catch it.
        QTest::qWait(quietMs);
    }

private slots:
    // Qt Test runs this before the other slots, data functions included, and skips the tests if it
    // fails. That order matters to refusedTokensGetTokenInvalid_data, which already reads the
    // token of the running service.
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    }

    void liveDictationIsAnsweredStepByStep()
    {
        // The steps are written out here instead of using runRecognition, because this test needs
        // a full context message and its own duration.
        WireClient client(tokenUrl());
        QVERIFY(client.waitConnected());
        client.sendJson(announce(QStringLiteral("prepare")));
        QVERIFY(client.waitForEvent(QStringLiteral("prepare_ack")));
        // Base64 turns 480000 bytes into 640000 characters (480000 / 3 * 4). That is more than one
        // 524288-byte frame holds but less than two, which is why context_frames is expected to be
        // 2 below. A much smaller screenshot would no longer exercise a split message.
        const QByteArray jpeg(480000, 'j'); // the largest screenshot a client sends
        client.sendJson({{QStringLiteral("type"), QStringLiteral("context")},
                         {QStringLiteral("screenshot_base64"), QString::fromLatin1(jpeg.toBase64())},
                         {QStringLiteral("screen_ocr_text"), QStringLiteral("第一行\nsecond line")}});
        QVERIFY(client.waitForEvent(QStringLiteral("ready")));
        client.sendBinary("foo");
        client.sendBinary("bar");
        client.sendJson(stop(1.25));
        QVERIFY(client.waitForEvents(4));
        QTest::qWait(quietMs);

        QCOMPARE(client.events(), QStringList({QStringLiteral("prepare_ack"), QStringLiteral("ready"),
                                               QStringLiteral("asr_done"), fooBarResult}));
        const QJsonObject debug = client.lastOfType(QStringLiteral("result")).value(QStringLiteral("debug")).toObject();
        // The whole object is compared, so a key the service adds, drops or renames fails the test
        // just as a wrong value does. The two key lists are in alphabetical order, with "_"
        // sorting before "s", and array comparison depends on that order.
        const QJsonObject expected{
            {QStringLiteral("type"), QStringLiteral("prepare")},
            {QStringLiteral("bytes"), 6},
            {QStringLiteral("frames"), 2},
            {QStringLiteral("frames_before_ready"), 0},
            {QStringLiteral("frames_after_stop"), 0},
            {QStringLiteral("duration"), 1.25},
            {QStringLiteral("announce_keys"), QJsonArray{QStringLiteral("active_app_bundle"),
                                                         QStringLiteral("client_protocol_version"),
                                                         QStringLiteral("client_version"), QStringLiteral("engines"),
                                         QStringLiteral("hot_word_replacements"), QStringLiteral("hot_words_auto"), QStringLiteral("hot_words_manual"), QStringLiteral("type")}},
            {QStringLiteral("engines"), QJsonArray{QStringLiteral("qwen-asr"), QStringLiteral("doubao")}},
            {QStringLiteral("hot_words_manual"), QJsonArray{QStringLiteral("帕林诺")}},
            {QStringLiteral("hot_words_auto"), QJsonArray{QStringLiteral("Qt"), QStringLiteral("QCoro")}},
            {QStringLiteral("hot_word_replacements"), QJsonObject{{QStringLiteral("怕林诺"), QStringLiteral("帕林诺")}}},
            {QStringLiteral("active_app_bundle"), QStringLiteral("org.gnome.TextEditor")},
            {QStringLiteral("client_version"), QStringLiteral("1.2.3")},
            {QStringLiteral("client_protocol_version"), 2},
            {QStringLiteral("context_received"), true},
            // The test's client cuts messages into frames of the socket's default 512 KiB.
            {QStringLiteral("context_frames"), 2},
            {QStringLiteral("context_keys"), QJsonArray{QStringLiteral("screen_ocr_text"),
                                                        QStringLiteral("screenshot_base64"), QStringLiteral("type")}},
            {QStringLiteral("context_screenshot_bytes"), 480000},
            {QStringLiteral("context_ocr_text"), QStringLiteral("第一行\nsecond line")},
        };
        QCOMPARE(debug, expected);
    }

    void storedRecordingIsReadyWithoutContext()
    {
        WireClient client(tokenUrl());
        QVERIFY(client.waitConnected());
        client.sendJson(announce(QStringLiteral("start")));
        QVERIFY(client.waitForEvent(QStringLiteral("ready")));
        // Two frames of 32000 and 16000 bytes make the 48000 expected in the result, and at 32000
        // bytes a second they agree with the 1.5 sent as duration.
        const QByteArray second(32000, '\x7f');
        client.sendBinary(second);
        client.sendBinary(second.left(16000));
        client.sendJson(stop(1.5));
        QVERIFY(client.waitForEvents(3));
        QTest::qWait(quietMs);

        QCOMPARE(client.events().size(), 3);
        QCOMPARE(client.events().mid(0, 2), QStringList({QStringLiteral("ready"), QStringLiteral("asr_done")}));
        // Only the byte count is pinned here; the hash is left open because
        // resultTextFollowsTheAudio covers it with short inputs.
        QVERIFY2(client.events().at(2).startsWith(QStringLiteral("result: pcm bytes=48000 fnv=")),
                 qPrintable(client.events().at(2)));
        const QJsonObject debug = client.lastOfType(QStringLiteral("result")).value(QStringLiteral("debug")).toObject();
        QCOMPARE(debug.value(QStringLiteral("type")).toString(), QString(QStringLiteral("start")));
        QCOMPARE(debug.value(QStringLiteral("frames")).toInt(), 2);
        QCOMPARE(debug.value(QStringLiteral("duration")).toDouble(), 1.5);
        QCOMPARE(debug.value(QStringLiteral("context_received")).toBool(), false);
        QCOMPARE(debug.value(QStringLiteral("context_screenshot_bytes")).toInt(), 0);
        // Values the client never sent must be absent from the echo, not present as null or empty,
        // hence contains() instead of a comparison of values.
        QVERIFY(!debug.contains(QStringLiteral("active_app_bundle")));
        QVERIFY(!debug.contains(QStringLiteral("hot_word_replacements")));
        QVERIFY(!debug.contains(QStringLiteral("context_ocr_text")));
    }

    // The rows show together what the hash depends on. "foo","bar" and "fo","o","bar" give the
    // same bf9cf968, so frame boundaries don't matter, while "bar","foo" gives 9147ff6a, so the
    // order of bytes does.
    void resultTextFollowsTheAudio_data()
    {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QString>("text");
        QTest::newRow("no audio") << QList<QByteArray>{} << "pcm bytes=0 fnv=811c9dc5";
        QTest::newRow("one byte") << QList<QByteArray>{"a"} << "pcm bytes=1 fnv=e40c292c";
        QTest::newRow("two frames") << QList<QByteArray>{"foo", "bar"} << "pcm bytes=6 fnv=bf9cf968";
        QTest::newRow("same frames swapped") << QList<QByteArray>{"bar", "foo"} << "pcm bytes=6 fnv=9147ff6a";
        QTest::newRow("split differently") << QList<QByteArray>{"fo", "o", "bar"} << "pcm bytes=6 fnv=bf9cf968";
    }
    void resultTextFollowsTheAudio()
    {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QString, text);
        WireClient client(tokenUrl());
        QVERIFY(client.waitConnected());
        client.sendJson(announce(QStringLiteral("start")));
        QVERIFY(client.waitForEvent(QStringLiteral("ready")));
        for (const QByteArray &frame : frames)
            client.sendBinary(frame);
        client.sendJson(stop());
        // Waits for the exact event text, so a result with another count or hash makes the wait
        // fail instead of being accepted as some result.
        QVERIFY(client.waitForEvent(QStringLiteral("result: ") + text));
    }

    void audioOutsideTheReadyWindowIsCountedNotRecognised()
    {
        // The delay keeps the recognition open for 30 ms after "stop", so that the "late" frame
        // reaches the service before the result and its debug counters are sent.
        WireClient client(tokenUrl(QStringLiteral("result_delay_ms=30")));
        QVERIFY(client.waitConnected());
        client.sendJson(announce(QStringLiteral("prepare")));
        QVERIFY(client.waitForEvent(QStringLiteral("prepare_ack")));
        // In a live run "ready" comes after the context, so frames sent between the
        // acknowledgement and the context are certain to be early.
        client.sendBinary("early");
        client.sendBinary("early");
        client.sendJson({{QStringLiteral("type"), QStringLiteral("context")}});
        QVERIFY(client.waitForEvent(QStringLiteral("ready")));
        client.sendBinary("foo");
        client.sendBinary("bar");
        client.sendJson(stop());
        client.sendBinary("late");
        // The hash is that of "foobar" alone: neither the two early frames nor the late one may
        // leak into the recognised audio, though the counters below must account for all five.
        QVERIFY(client.waitForEvent(fooBarResult));

        const QJsonObject debug = client.lastOfType(QStringLiteral("result")).value(QStringLiteral("debug")).toObject();
        QCOMPARE(debug.value(QStringLiteral("frames")).toInt(), 2);
        QCOMPARE(debug.value(QStringLiteral("frames_before_ready")).toInt(), 2);
        QCOMPARE(debug.value(QStringLiteral("frames_after_stop")).toInt(), 1);
        // A context holding nothing but its type is enough to make the service ready; screenshot
        // and screen text are optional.
        QCOMPARE(debug.value(QStringLiteral("context_keys")).toArray(), QJsonArray{QStringLiteral("type")});
    }

    void refusedTokensGetTokenInvalid_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("unknown token") << "?token=nope";
        QTest::newRow("empty token") << "?token=";
        QTest::newRow("no token at all") << "";
        // Guards against a token check that accepts a mere prefix match.
        QTest::newRow("dev token with a suffix") << QStringLiteral("?token=") + m_service.devToken() + QStringLiteral("x");
        // The right token under the wrong name must not count; the service has to look at the
        // token item itself.
        QTest::newRow("dev token in another item") << QStringLiteral("?scenario=") + m_service.devToken();
    }
    void refusedTokensGetTokenInvalid()
    {
        QFETCH(QString, query);
        WireClient client(url(query));
        // waitConnected is not called first, because the refusal may already have ended the
        // connection. The error has to come before the close, and 1008 is the WebSocket close code
        // for a policy violation.
        QVERIFY(client.waitForEvents(2));
        QCOMPARE(client.events(), QStringList({QStringLiteral("error token_invalid: 登录已失效，请重新登录"),
                                               QStringLiteral("closed 1008")}));
    }

    void otherPathsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("other socket") << "/ws/other";
        QTest::newRow("below the pipeline") << "/ws/pipeline/extra";
        QTest::newRow("root") << "/";
        // The path is matched with regard to case, so "/ws/Pipeline" is as foreign as any other
        // path.
        QTest::newRow("other case") << "/ws/Pipeline";
    }
    void otherPathsAreRefused()
    {
        QFETCH(QString, path);
        // The token is valid here, so the path is the only reason left for a refusal. Unlike a bad
        // token, it yields the single event "refused", with no error message and no close code.
        WireClient client(url(QStringLiteral("?token=") + m_service.devToken(), path));
        QVERIFY(client.waitForEvents(1));
        QCOMPARE(client.events(), QStringList({QStringLiteral("refused")}));
    }

    void plainRequestIsToldToUpgrade()
    {
        QNetworkAccessManager network;
        // Declared after the manager so that it is destroyed before it; the manager is the reply's
        // parent and would otherwise delete it first, leaving the pointer to delete it again.
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(QUrl(m_service.httpBase() + QStringLiteral("/ws/pipeline?token=") + m_service.devToken()))));
        // QTRY_VERIFY keeps the event loop running while it waits, which the network request needs
        // in order to make progress.
        QTRY_VERIFY(reply->isFinished());
        // 426 is "Upgrade Required": path and token are right, but the request did not ask for a
        // WebSocket.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 426);
    }

    // Each row lists raw text frames, sent in one go, and the full list of answers. Good frames
    // come first where the fault depends on state, so "context twice" must still yield
    // "prepare_ack" and "ready" before its refusal.
    void malformedMessagesAreRefused_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("expected");
        const QString prepare = compact(announce(QStringLiteral("prepare")));
        const QString start = compact(announce(QStringLiteral("start")));
        auto refusal = [](const QString &why) -> QString { return QStringLiteral("error bad_request: ") + why; };
        const QString notObject = refusal(QStringLiteral("a text frame must hold one JSON object"));
        const QString noType = refusal(QStringLiteral("the message has no string \"type\""));

        QTest::newRow("text that is not JSON") << QStringList{QStringLiteral("hello")} << QStringList{notObject};
        QTest::newRow("JSON array") << QStringList{QStringLiteral("[1,2]")} << QStringList{notObject};
        QTest::newRow("object without type") << QStringList{QStringLiteral("{}")} << QStringList{noType};
        QTest::newRow("numeric type") << QStringList{QStringLiteral("{\"type\":7}")} << QStringList{noType};
        QTest::newRow("unknown type")
            << QStringList{QStringLiteral("{\"type\":\"pause\"}")} << QStringList{refusal(QStringLiteral("unknown message type \"pause\""))};
        QTest::newRow("context before prepare")
            << QStringList{QStringLiteral("{\"type\":\"context\"}")} << QStringList{refusal(QStringLiteral("\"context\" may only follow \"prepare\""))};
        QTest::newRow("context after start") << QStringList{start, QStringLiteral("{\"type\":\"context\"}")}
                                             << QStringList{QStringLiteral("ready"),
                                                            refusal(QStringLiteral("\"context\" may only follow \"prepare\""))};
        QTest::newRow("context twice")
            << QStringList{prepare, QStringLiteral("{\"type\":\"context\"}"), QStringLiteral("{\"type\":\"context\"}")}
            << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("ready"),
                           refusal(QStringLiteral("\"context\" may come only once"))};
        QTest::newRow("prepare twice") << QStringList{prepare, prepare}
                                       << QStringList{QStringLiteral("prepare_ack"),
                                                      refusal(QStringLiteral("\"prepare\" or \"start\" may come only once"))};
        QTest::newRow("stop before prepare")
            << QStringList{compact(stop())} << QStringList{refusal(QStringLiteral("\"stop\" before \"prepare\" or \"start\""))};
        QTest::newRow("stop without duration")
            << QStringList{start, QStringLiteral("{\"type\":\"stop\"}")} << QStringList{QStringLiteral("ready"),
                                                                                        refusal(QStringLiteral("\"duration\" must be a number"))};
        // The first "stop" is answered in full before the second is refused. No audio was sent, so
        // the result is the silent one.
        QTest::newRow("stop twice") << QStringList{start, compact(stop()), compact(stop())}
                                    << QStringList{QStringLiteral("ready"), QStringLiteral("asr_done"), silentResult,
                                                   refusal(QStringLiteral("\"stop\" may come only once"))};
        QTest::newRow("prepare without engines")
            << QStringList{compact(with(announce(QStringLiteral("prepare")), QStringLiteral("engines"), QJsonValue::Undefined))}
            << QStringList{refusal(QStringLiteral("\"engines\" must be an array of strings"))};
        // One wrong element spoils the whole array: ["ok", 3] is refused even though its first
        // entry is fine, and no "ready" follows.
        QTest::newRow("hot word that is a number")
            << QStringList{compact(with(announce(QStringLiteral("start")), QStringLiteral("hot_words_auto"),
                                        QJsonArray{QStringLiteral("ok"), 3}))}
            << QStringList{refusal(QStringLiteral("\"hot_words_auto\" must be an array of strings"))};
        // The text "2" is not converted to a number; the field has to be a JSON integer.
        QTest::newRow("protocol version as text")
            << QStringList{compact(with(announce(QStringLiteral("start")), QStringLiteral("client_protocol_version"),
                                        QStringLiteral("2")))}
            << QStringList{refusal(QStringLiteral("\"client_protocol_version\" must be an integer"))};
        QTest::newRow("replacement that is not text")
            << QStringList{compact(with(announce(QStringLiteral("prepare")), QStringLiteral("hot_word_replacements"),
                                        QJsonObject{{QStringLiteral("a"), 1}}))}
            << QStringList{refusal(QStringLiteral("\"hot_word_replacements\" must map strings to strings"))};
        // A refused context does not count as the context: the exact comparison allows no "ready"
        // after the refusal.
        QTest::newRow("screenshot that is not base64")
            << QStringList{prepare, QStringLiteral("{\"type\":\"context\",\"screenshot_base64\":\"@@@\"}")}
            << QStringList{QStringLiteral("prepare_ack"),
                           refusal(QStringLiteral("\"screenshot_base64\" must be a base64 string"))};
        QTest::newRow("screen text that is not text")
            << QStringList{prepare, QStringLiteral("{\"type\":\"context\",\"screen_ocr_text\":[]}")}
            << QStringList{QStringLiteral("prepare_ack"), refusal(QStringLiteral("\"screen_ocr_text\" must be a string"))};
    }
    void malformedMessagesAreRefused()
    {
        QFETCH(QStringList, frames);
        QFETCH(QStringList, expected);
        WireClient client(tokenUrl());
        QVERIFY(client.waitConnected());
        // Nothing is awaited between frames, so the service has to handle them strictly in the
        // order sent for the answers to line up.
        for (const QString &frame : frames)
            client.sendText(frame);
        QVERIFY(client.waitForEvents(expected.size()));
        QTest::qWait(quietMs);
        QCOMPARE(client.events(), expected);
        QVERIFY2(!client.ended(), "a malformed message must not end the connection");
    }

    // Each row names a scenario, whether the run is live or a stored recording, and the events
    // that must result. The list also directs runRecognition, which looks in it for "prepare_ack"
    // and "ready" to decide what to wait for.
    void scenariosMisbehaveAsAdvertised_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QStringList>("expected");
        const QStringList normal{QStringLiteral("prepare_ack"), QStringLiteral("ready"), QStringLiteral("asr_done"),
                                 fooBarResult};

        QTest::newRow("no scenario") << "" << true << normal;
        QTest::newRow("stored recording") << "" << false << QStringList{QStringLiteral("ready"),
                                                                        QStringLiteral("asr_done"), fooBarResult};
        QTest::newRow("no acknowledgement") << "no_ack" << true << QStringList{QStringLiteral("ready"),
                                                                               QStringLiteral("asr_done"), fooBarResult};
        QTest::newRow("late acknowledgement keeps the order") << "ack_delay_ms=20" << true << normal;
        // The client sends its audio although "ready" never came, so those six bytes are not
        // recognised and the result is the one for zero bytes.
        QTest::newRow("never ready: early audio is not recognised")
            << "no_ready" << true << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("asr_done"), silentResult};
        QTest::newRow("stored recording never ready")
            << "no_ready" << false << QStringList{QStringLiteral("asr_done"), silentResult};
        QTest::newRow("late ready") << "ready_delay_ms=20" << true << normal;
        QTest::newRow("ready twice") << "double_ready" << true
                                     << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("ready"),
                                                    QStringLiteral("ready"), QStringLiteral("asr_done"), fooBarResult};
        // The result is made before the audio is taken in, so it reports zero bytes, and "stop"
        // afterwards brings "asr_done" without a second result.
        QTest::newRow("result before stop")
            << "result_before_stop" << true << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("ready"),
                                                           silentResult, QStringLiteral("asr_done")};
        // %E6%97%A9 is the UTF-8 encoding of 早. The scripted text replaces the computed one, so
        // the byte count and hash disappear from the result.
        QTest::newRow("scripted result before stop")
            << "result_before_stop,text=%E6%97%A9" << false << QStringList{QStringLiteral("ready"),
                                                                           QStringLiteral("result: 早"),
                                                                           QStringLiteral("asr_done")};
        QTest::newRow("late asr_done and result") << "asr_done_delay_ms=20,result_delay_ms=20" << true << normal;
        QTest::newRow("no result") << "no_result" << true << QStringList{QStringLiteral("prepare_ack"),
                                                                         QStringLiteral("ready"), QStringLiteral("asr_done")};
        QTest::newRow("error instead of result")
            << "error_instead_of_result=device_removed,error_message=%E8%AE%BE%E5%A4%87%E5%B7%B2%E7%A7%BB%E9%99%A4"
            << true << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("ready"), QStringLiteral("asr_done"),
                                   QStringLiteral("error device_removed: 设备已移除")};
        QTest::newRow("error without code") << "error_instead_of_result=busy,error_without_code" << false
                                            << QStringList{QStringLiteral("ready"), QStringLiteral("asr_done"),
                                                           QStringLiteral("error (no code): scripted failure")};
        QTest::newRow("error without message") << "error_instead_of_result=busy,error_without_message" << false
                                               << QStringList{QStringLiteral("ready"), QStringLiteral("asr_done"),
                                                              QStringLiteral("error busy: (no message)")};
        QTest::newRow("error after result")
            << "error_after_result=late" << true << (normal + QStringList{QStringLiteral("error late: scripted failure")});
        // "aborted" stands for a connection that drops without a closing code, as opposed to
        // "closed 1008". The abort takes the place of the answer: after "prepare" there is no
        // acknowledgement, after "context" no "ready", after "stop" no "asr_done".
        QTest::newRow("abort after prepare") << "close_after=prepare" << true << QStringList{QStringLiteral("aborted")};
        QTest::newRow("abort after start") << "close_after=prepare" << false << QStringList{QStringLiteral("aborted")};
        QTest::newRow("abort after context") << "close_after=context" << true << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("aborted")};
        QTest::newRow("abort after stop") << "close_after=stop" << true
                                          << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("ready"),
                                                         QStringLiteral("aborted")};
        // The client reports a frame it cannot parse by its length and a short beginning, so the
        // expected event shows 150 characters but quotes only six.
        QTest::newRow("unparseable frame before ready")
            << "unparseable_frame" << true
            << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("not json (150 chars): 坏帧x坏帧x"),
                           QStringLiteral("ready"), QStringLiteral("asr_done"), fooBarResult};
        // The type name itself contains a line break. The client records it unchanged as one
        // event, and the run goes on normally after it.
        QTest::newRow("unknown type before ready") << "unknown_type_frame" << true
                                                   << QStringList{QStringLiteral("prepare_ack"),
                                                                  QStringLiteral("mystery\n[App] forged"),
                                                                  QStringLiteral("ready"), QStringLiteral("asr_done"),
                                                                  fooBarResult};
        QTest::newRow("numeric type before ready") << "numeric_type_frame" << false
                                                   << QStringList{QStringLiteral("typeless"), QStringLiteral("ready"),
                                                                  QStringLiteral("asr_done"), fooBarResult};
        QTest::newRow("binary frame before ready")
            << "binary_frame_from_server" << true
            << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("binary (4 bytes)"), QStringLiteral("ready"),
                           QStringLiteral("asr_done"), fooBarResult};
        QTest::newRow("update available") << "update_available" << true
                                          << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("ready"),
                                                         QStringLiteral("update_available"), QStringLiteral("asr_done"),
                                                         fooBarResult};
        // Commas separate scenario items, so a comma inside a value has to be written %2C. The
        // full "你好, world" in the result shows that items are split before they are decoded.
        QTest::newRow("scripted text") << "text=%E4%BD%A0%E5%A5%BD%2C%20world" << true
                                       << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("ready"),
                                                      QStringLiteral("asr_done"), QStringLiteral("result: 你好, world")};
        // "text=" is a scripted text that happens to be empty; it must not fall back to the
        // computed "pcm bytes=..." text.
        QTest::newRow("scripted empty text") << "text=" << true
                                             << QStringList{QStringLiteral("prepare_ack"), QStringLiteral("ready"),
                                                            QStringLiteral("asr_done"), QStringLiteral("result: ")};
        // Items combine independently: "no_ack" removes the acknowledgement, "numeric_type_frame"
        // adds "typeless", "double_ready" repeats "ready", and the last two append an error with a
        // code but no message.
        QTest::newRow("several misbehaviours at once")
            << "no_ack,numeric_type_frame,double_ready,error_after_result=x,error_without_message" << true
            << QStringList{QStringLiteral("typeless"), QStringLiteral("ready"), QStringLiteral("ready"),
                           QStringLiteral("asr_done"), fooBarResult, QStringLiteral("error x: (no message)")};
        QTest::newRow("unknown scenario")
            << "sing" << true
            << QStringList{QStringLiteral("error bad_scenario: unknown or malformed scenario item: sing"),
                           QStringLiteral("closed 1008")};
        // The complaint names only the item, not the value "soon" that made it malformed. As with
        // an unknown item, the connection is closed instead of running without the scenario.
        QTest::newRow("delay that is not a number")
            << "ack_delay_ms=soon" << true
            << QStringList{QStringLiteral("error bad_scenario: unknown or malformed scenario item: ack_delay_ms"),
                           QStringLiteral("closed 1008")};
    }
    void scenariosMisbehaveAsAdvertised()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, live);
        QFETCH(QStringList, expected);
        WireClient client(tokenUrl(scenario));
        runRecognition(client, live, expected);
        QCOMPARE(client.events(), expected);
    }

    // "after" is the type of the client message from which the delay is counted and "answer" is
    // the event it holds back. "ready" is measured from "context" because that is what triggers it
    // in a live run.
    void delaysHoldAnswersBack_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("after");
        QTest::newRow("acknowledgement") << "ack_delay_ms=40" << "prepare_ack" << "prepare";
        QTest::newRow("ready") << "ready_delay_ms=40" << "ready" << "context";
        QTest::newRow("asr_done") << "asr_done_delay_ms=40" << "asr_done" << "stop";
        QTest::newRow("result") << "result_delay_ms=40" << fooBarResult << "stop";
    }
    void delaysHoldAnswersBack()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, answer);
        QFETCH(QString, after);
        WireClient client(tokenUrl(scenario));
        runRecognition(client, true, {QStringLiteral("prepare_ack"), QStringLiteral("ready"),
                                      QStringLiteral("asr_done"), fooBarResult});
        // Only a lower bound is checked, since a busy machine may add any amount of time. The sent
        // time must not be negative, or it would inflate the difference: sent at -1 and arrived at
        // 39 would pass as 40.
        const qint64 waited = client.arrivalMs(answer) - client.sentMs(after);
        QVERIFY2(client.sentMs(after) >= 0 && waited >= 40,
                 qPrintable(QString(QStringLiteral("%1 came %2 ms after %3")).arg(answer).arg(waited).arg(after)));
    }

    void scenariosNeedTheirSwitch()
    {
        // A separate process is needed because the switch is chosen when the service object is
        // created. Its address and token must be used in place of those of m_service.
        ServiceProcess plain(ServiceProcess::Scenarios::Ignored);
        QVERIFY2(plain.start(), qPrintable(plain.errorString()));
        // Either item would show if it were read: "no_ack" would remove the acknowledgement and
        // "sing" would end the connection with bad_scenario. The normal sequence therefore proves
        // that the whole scenario item is ignored.
        WireClient client(plain.wsBase() + QStringLiteral("/ws/pipeline?token=") + plain.devToken() + QStringLiteral("&scenario=no_ack,sing"));
        const QStringList normal{QStringLiteral("prepare_ack"), QStringLiteral("ready"), QStringLiteral("asr_done"),
                                 fooBarResult};
        runRecognition(client, true, normal);
        QCOMPARE(client.events(), normal);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included below; without it the test slots could not be found or linked.
PARLINO_TEST_GUILESS_MAIN(TestPipelineServer)
#include "tst_pipelineserver.moc"
