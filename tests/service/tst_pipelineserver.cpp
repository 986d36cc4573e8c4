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

const QString fooBarResult = QStringLiteral("result: pcm bytes=6 fnv=bf9cf968");
const QString silentResult = QStringLiteral("result: pcm bytes=0 fnv=811c9dc5");
constexpr int quietMs = 50; // how long "nothing more arrives" is watched

QJsonObject announce(const QString &type)
{
    QJsonObject message{
        {"type", type},
        {"engines", QJsonArray{"qwen-asr", "doubao"}},
        {"hot_words_manual", QJsonArray{"帕林诺"}},
        {"hot_words_auto", QJsonArray{"Qt", "QCoro"}},
        {"client_version", "1.2.3"},
        {"client_protocol_version", 2},
    };
    if (type == QLatin1String("prepare")) {
        message.insert("hot_word_replacements", QJsonObject{{"怕林诺", "帕林诺"}});
        message.insert("active_app_bundle", "org.gnome.TextEditor");
    }
    return message;
}

QJsonObject stop(double duration = 0.5)
{
    return {{"type", "stop"}, {"duration", duration}};
}

QString compact(const QJsonObject &message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QJsonObject with(QJsonObject message, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        message.remove(key);
    else
        message.insert(key, value);
    return message;
}

} // namespace

class TestPipelineServer : public QObject
{
    Q_OBJECT

private:
    ServiceProcess m_service;

    QString url(const QString &query, const QString &path = QStringLiteral("/ws/pipeline")) const
    {
        return m_service.wsBase() + path + query;
    }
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
        if (!client.waitConnected()) {
            QVERIFY(client.waitForEvents(expected.size()));
            return;
        }
        client.sendJson(announce(live ? QStringLiteral("prepare") : QStringLiteral("start")));
        if (live) {
            if (expected.contains(QLatin1String("prepare_ack")))
                QVERIFY(client.waitForEvent(QStringLiteral("prepare_ack")));
            client.sendJson({{"type", "context"}});
        }
        if (expected.contains(QLatin1String("ready")))
            QVERIFY(client.waitForEvent(QStringLiteral("ready")));
        else
            QTest::qWait(quietMs);
        if (!client.ended()) {
            client.sendBinary("foo");
            client.sendBinary("bar");
            client.sendJson(stop());
        }
        QVERIFY(client.waitForEvents(expected.size()));
        QTest::qWait(quietMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    }

    void liveDictationIsAnsweredStepByStep()
    {
        WireClient client(tokenUrl());
        QVERIFY(client.waitConnected());
        client.sendJson(announce("prepare"));
        QVERIFY(client.waitForEvent("prepare_ack"));
        const QByteArray jpeg(480000, 'j'); // the largest screenshot a client sends
        client.sendJson({{"type", "context"},
                         {"screenshot_base64", QString::fromLatin1(jpeg.toBase64())},
                         {"screen_ocr_text", "第一行\nsecond line"}});
        QVERIFY(client.waitForEvent("ready"));
        client.sendBinary("foo");
        client.sendBinary("bar");
        client.sendJson(stop(1.25));
        QVERIFY(client.waitForEvents(4));
        QTest::qWait(quietMs);

        QCOMPARE(client.events(), QStringList({"prepare_ack", "ready", "asr_done", fooBarResult}));
        const QJsonObject debug = client.lastOfType("result").value("debug").toObject();
        const QJsonObject expected{
            {"type", "prepare"},
            {"bytes", 6},
            {"frames", 2},
            {"frames_before_ready", 0},
            {"frames_after_stop", 0},
            {"duration", 1.25},
            {"announce_keys", QJsonArray{"active_app_bundle", "client_protocol_version", "client_version", "engines",
                                         "hot_word_replacements", "hot_words_auto", "hot_words_manual", "type"}},
            {"engines", QJsonArray{"qwen-asr", "doubao"}},
            {"hot_words_manual", QJsonArray{"帕林诺"}},
            {"hot_words_auto", QJsonArray{"Qt", "QCoro"}},
            {"hot_word_replacements", QJsonObject{{"怕林诺", "帕林诺"}}},
            {"active_app_bundle", "org.gnome.TextEditor"},
            {"client_version", "1.2.3"},
            {"client_protocol_version", 2},
            {"context_received", true},
            // The test's client cuts messages into frames of the socket's default 512 KiB.
            {"context_frames", 2},
            {"context_keys", QJsonArray{"screen_ocr_text", "screenshot_base64", "type"}},
            {"context_screenshot_bytes", 480000},
            {"context_ocr_text", "第一行\nsecond line"},
        };
        QCOMPARE(debug, expected);
    }

    void storedRecordingIsReadyWithoutContext()
    {
        WireClient client(tokenUrl());
        QVERIFY(client.waitConnected());
        client.sendJson(announce("start"));
        QVERIFY(client.waitForEvent("ready"));
        const QByteArray second(32000, '\x7f');
        client.sendBinary(second);
        client.sendBinary(second.left(16000));
        client.sendJson(stop(1.5));
        QVERIFY(client.waitForEvents(3));
        QTest::qWait(quietMs);

        QCOMPARE(client.events().size(), 3);
        QCOMPARE(client.events().mid(0, 2), QStringList({"ready", "asr_done"}));
        QVERIFY2(client.events().at(2).startsWith("result: pcm bytes=48000 fnv="), qPrintable(client.events().at(2)));
        const QJsonObject debug = client.lastOfType("result").value("debug").toObject();
        QCOMPARE(debug.value("type").toString(), QString("start"));
        QCOMPARE(debug.value("frames").toInt(), 2);
        QCOMPARE(debug.value("duration").toDouble(), 1.5);
        QCOMPARE(debug.value("context_received").toBool(), false);
        QCOMPARE(debug.value("context_screenshot_bytes").toInt(), 0);
        QVERIFY(!debug.contains("active_app_bundle"));
        QVERIFY(!debug.contains("hot_word_replacements"));
        QVERIFY(!debug.contains("context_ocr_text"));
    }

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
        client.sendJson(announce("start"));
        QVERIFY(client.waitForEvent("ready"));
        for (const QByteArray &frame : frames)
            client.sendBinary(frame);
        client.sendJson(stop());
        QVERIFY(client.waitForEvent("result: " + text));
    }

    void audioOutsideTheReadyWindowIsCountedNotRecognised()
    {
        WireClient client(tokenUrl("result_delay_ms=30"));
        QVERIFY(client.waitConnected());
        client.sendJson(announce("prepare"));
        QVERIFY(client.waitForEvent("prepare_ack"));
        client.sendBinary("early");
        client.sendBinary("early");
        client.sendJson({{"type", "context"}});
        QVERIFY(client.waitForEvent("ready"));
        client.sendBinary("foo");
        client.sendBinary("bar");
        client.sendJson(stop());
        client.sendBinary("late");
        QVERIFY(client.waitForEvent(fooBarResult));

        const QJsonObject debug = client.lastOfType("result").value("debug").toObject();
        QCOMPARE(debug.value("frames").toInt(), 2);
        QCOMPARE(debug.value("frames_before_ready").toInt(), 2);
        QCOMPARE(debug.value("frames_after_stop").toInt(), 1);
        QCOMPARE(debug.value("context_keys").toArray(), QJsonArray{"type"});
    }

    void refusedTokensGetTokenInvalid_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("unknown token") << "?token=nope";
        QTest::newRow("empty token") << "?token=";
        QTest::newRow("no token at all") << "";
        QTest::newRow("dev token with a suffix") << "?token=" + m_service.devToken() + "x";
        QTest::newRow("dev token in another item") << "?scenario=" + m_service.devToken();
    }
    void refusedTokensGetTokenInvalid()
    {
        QFETCH(QString, query);
        WireClient client(url(query));
        QVERIFY(client.waitForEvents(2));
        QCOMPARE(client.events(), QStringList({"error token_invalid: 登录已失效，请重新登录", "closed 1008"}));
    }

    void otherPathsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("other socket") << "/ws/other";
        QTest::newRow("below the pipeline") << "/ws/pipeline/extra";
        QTest::newRow("root") << "/";
        QTest::newRow("other case") << "/ws/Pipeline";
    }
    void otherPathsAreRefused()
    {
        QFETCH(QString, path);
        WireClient client(url("?token=" + m_service.devToken(), path));
        QVERIFY(client.waitForEvents(1));
        QCOMPARE(client.events(), QStringList({"refused"}));
    }

    void plainRequestIsToldToUpgrade()
    {
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(QUrl(m_service.httpBase() + "/ws/pipeline?token=" + m_service.devToken()))));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 426);
    }

    void malformedMessagesAreRefused_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("expected");
        const QString prepare = compact(announce("prepare"));
        const QString start = compact(announce("start"));
        auto refusal = [](const QString &why) -> QString { return QStringLiteral("error bad_request: ") + why; };
        const QString notObject = refusal("a text frame must hold one JSON object");
        const QString noType = refusal("the message has no string \"type\"");

        QTest::newRow("text that is not JSON") << QStringList{"hello"} << QStringList{notObject};
        QTest::newRow("JSON array") << QStringList{"[1,2]"} << QStringList{notObject};
        QTest::newRow("object without type") << QStringList{"{}"} << QStringList{noType};
        QTest::newRow("numeric type") << QStringList{"{\"type\":7}"} << QStringList{noType};
        QTest::newRow("unknown type")
            << QStringList{"{\"type\":\"pause\"}"} << QStringList{refusal("unknown message type \"pause\"")};
        QTest::newRow("context before prepare")
            << QStringList{"{\"type\":\"context\"}"} << QStringList{refusal("\"context\" may only follow \"prepare\"")};
        QTest::newRow("context after start") << QStringList{start, "{\"type\":\"context\"}"}
                                             << QStringList{"ready", refusal("\"context\" may only follow \"prepare\"")};
        QTest::newRow("context twice")
            << QStringList{prepare, "{\"type\":\"context\"}", "{\"type\":\"context\"}"}
            << QStringList{"prepare_ack", "ready", refusal("\"context\" may come only once")};
        QTest::newRow("prepare twice") << QStringList{prepare, prepare}
                                       << QStringList{"prepare_ack", refusal("\"prepare\" or \"start\" may come only once")};
        QTest::newRow("stop before prepare")
            << QStringList{compact(stop())} << QStringList{refusal("\"stop\" before \"prepare\" or \"start\"")};
        QTest::newRow("stop without duration")
            << QStringList{start, "{\"type\":\"stop\"}"} << QStringList{"ready", refusal("\"duration\" must be a number")};
        QTest::newRow("stop twice") << QStringList{start, compact(stop()), compact(stop())}
                                    << QStringList{"ready", "asr_done", silentResult,
                                                   refusal("\"stop\" may come only once")};
        QTest::newRow("prepare without engines")
            << QStringList{compact(with(announce("prepare"), "engines", QJsonValue::Undefined))}
            << QStringList{refusal("\"engines\" must be an array of strings")};
        QTest::newRow("hot word that is a number")
            << QStringList{compact(with(announce("start"), "hot_words_auto", QJsonArray{"ok", 3}))}
            << QStringList{refusal("\"hot_words_auto\" must be an array of strings")};
        QTest::newRow("protocol version as text")
            << QStringList{compact(with(announce("start"), "client_protocol_version", "2"))}
            << QStringList{refusal("\"client_protocol_version\" must be an integer")};
        QTest::newRow("replacement that is not text")
            << QStringList{compact(with(announce("prepare"), "hot_word_replacements", QJsonObject{{"a", 1}}))}
            << QStringList{refusal("\"hot_word_replacements\" must map strings to strings")};
        QTest::newRow("screenshot that is not base64")
            << QStringList{prepare, "{\"type\":\"context\",\"screenshot_base64\":\"@@@\"}"}
            << QStringList{"prepare_ack", refusal("\"screenshot_base64\" must be a base64 string")};
        QTest::newRow("screen text that is not text")
            << QStringList{prepare, "{\"type\":\"context\",\"screen_ocr_text\":[]}"}
            << QStringList{"prepare_ack", refusal("\"screen_ocr_text\" must be a string")};
    }
    void malformedMessagesAreRefused()
    {
        QFETCH(QStringList, frames);
        QFETCH(QStringList, expected);
        WireClient client(tokenUrl());
        QVERIFY(client.waitConnected());
        for (const QString &frame : frames)
            client.sendText(frame);
        QVERIFY(client.waitForEvents(expected.size()));
        QTest::qWait(quietMs);
        QCOMPARE(client.events(), expected);
        QVERIFY2(!client.ended(), "a malformed message must not end the connection");
    }

    void scenariosMisbehaveAsAdvertised_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QStringList>("expected");
        const QStringList normal{"prepare_ack", "ready", "asr_done", fooBarResult};

        QTest::newRow("no scenario") << "" << true << normal;
        QTest::newRow("stored recording") << "" << false << QStringList{"ready", "asr_done", fooBarResult};
        QTest::newRow("no acknowledgement") << "no_ack" << true << QStringList{"ready", "asr_done", fooBarResult};
        QTest::newRow("late acknowledgement keeps the order") << "ack_delay_ms=20" << true << normal;
        QTest::newRow("never ready: early audio is not recognised")
            << "no_ready" << true << QStringList{"prepare_ack", "asr_done", silentResult};
        QTest::newRow("stored recording never ready")
            << "no_ready" << false << QStringList{"asr_done", silentResult};
        QTest::newRow("late ready") << "ready_delay_ms=20" << true << normal;
        QTest::newRow("ready twice") << "double_ready" << true
                                     << QStringList{"prepare_ack", "ready", "ready", "asr_done", fooBarResult};
        QTest::newRow("result before stop")
            << "result_before_stop" << true << QStringList{"prepare_ack", "ready", silentResult, "asr_done"};
        QTest::newRow("scripted result before stop")
            << "result_before_stop,text=%E6%97%A9" << false << QStringList{"ready", "result: 早", "asr_done"};
        QTest::newRow("late asr_done and result") << "asr_done_delay_ms=20,result_delay_ms=20" << true << normal;
        QTest::newRow("no result") << "no_result" << true << QStringList{"prepare_ack", "ready", "asr_done"};
        QTest::newRow("error instead of result")
            << "error_instead_of_result=device_removed,error_message=%E8%AE%BE%E5%A4%87%E5%B7%B2%E7%A7%BB%E9%99%A4"
            << true << QStringList{"prepare_ack", "ready", "asr_done", "error device_removed: 设备已移除"};
        QTest::newRow("error without code") << "error_instead_of_result=busy,error_without_code" << false
                                            << QStringList{"ready", "asr_done", "error (no code): scripted failure"};
        QTest::newRow("error without message") << "error_instead_of_result=busy,error_without_message" << false
                                               << QStringList{"ready", "asr_done", "error busy: (no message)"};
        QTest::newRow("error after result")
            << "error_after_result=late" << true << (normal + QStringList{"error late: scripted failure"});
        QTest::newRow("abort after prepare") << "close_after=prepare" << true << QStringList{"aborted"};
        QTest::newRow("abort after start") << "close_after=prepare" << false << QStringList{"aborted"};
        QTest::newRow("abort after context") << "close_after=context" << true << QStringList{"prepare_ack", "aborted"};
        QTest::newRow("abort after stop") << "close_after=stop" << true
                                          << QStringList{"prepare_ack", "ready", "aborted"};
        QTest::newRow("unparseable frame before ready")
            << "unparseable_frame" << true
            << QStringList{"prepare_ack", "not json (150 chars): 坏帧x坏帧x", "ready", "asr_done", fooBarResult};
        QTest::newRow("unknown type before ready") << "unknown_type_frame" << true
                                                   << QStringList{"prepare_ack", "mystery\n[App] forged", "ready", "asr_done",
                                                                  fooBarResult};
        QTest::newRow("numeric type before ready") << "numeric_type_frame" << false
                                                   << QStringList{"typeless", "ready", "asr_done", fooBarResult};
        QTest::newRow("binary frame before ready")
            << "binary_frame_from_server" << true
            << QStringList{"prepare_ack", "binary (4 bytes)", "ready", "asr_done", fooBarResult};
        QTest::newRow("update available") << "update_available" << true
                                          << QStringList{"prepare_ack", "ready", "update_available", "asr_done",
                                                         fooBarResult};
        QTest::newRow("scripted text") << "text=%E4%BD%A0%E5%A5%BD%2C%20world" << true
                                       << QStringList{"prepare_ack", "ready", "asr_done", "result: 你好, world"};
        QTest::newRow("scripted empty text") << "text=" << true
                                             << QStringList{"prepare_ack", "ready", "asr_done", "result: "};
        QTest::newRow("several misbehaviours at once")
            << "no_ack,numeric_type_frame,double_ready,error_after_result=x,error_without_message" << true
            << QStringList{"typeless", "ready", "ready", "asr_done", fooBarResult, "error x: (no message)"};
        QTest::newRow("unknown scenario")
            << "sing" << true
            << QStringList{"error bad_scenario: unknown or malformed scenario item: sing", "closed 1008"};
        QTest::newRow("delay that is not a number")
            << "ack_delay_ms=soon" << true
            << QStringList{"error bad_scenario: unknown or malformed scenario item: ack_delay_ms", "closed 1008"};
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
        runRecognition(client, true, {"prepare_ack", "ready", "asr_done", fooBarResult});
        const qint64 waited = client.arrivalMs(answer) - client.sentMs(after);
        QVERIFY2(client.sentMs(after) >= 0 && waited >= 40,
                 qPrintable(QString("%1 came %2 ms after %3").arg(answer).arg(waited).arg(after)));
    }

    void scenariosNeedTheirSwitch()
    {
        ServiceProcess plain(ServiceProcess::Scenarios::Ignored);
        QVERIFY2(plain.start(), qPrintable(plain.errorString()));
        WireClient client(plain.wsBase() + "/ws/pipeline?token=" + plain.devToken() + "&scenario=no_ack,sing");
        const QStringList normal{"prepare_ack", "ready", "asr_done", fooBarResult};
        runRecognition(client, true, normal);
        QCOMPARE(client.events(), normal);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestPipelineServer)
#include "tst_pipelineserver.moc"
