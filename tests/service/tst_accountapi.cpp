// The account half of parlino-service, spoken to over plain HTTP and the
// recognition WebSocket: what the routes answer, what the console shows, and
// how issued and revoked tokens fare on the WebSocket.
#include "shared/PhoneMask.h"
#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "WireClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

namespace {

// A "start" as the client sends it for a stored recording.
QJsonObject start()
{
    // Both hot word lists go along empty, and every recognition in these tests starts with this
    // same message, so a changed field here reaches all of them.
    return {{QStringLiteral("type"), QStringLiteral("start")}, {QStringLiteral("engines"),
                                                                QJsonArray {QStringLiteral("qwen-asr")}}, {QStringLiteral("hot_words_manual"), QJsonArray {}},
            {QStringLiteral("hot_words_auto"), QJsonArray {}}, {QStringLiteral("client_version"),
                                                                QStringLiteral("0.1.0")}, {QStringLiteral("client_protocol_version"), 2}};
}

// What came back from one request. A status of 0 means that no HTTP answer arrived, either because
// the wait ran out or because the connection failed. json() gives an empty object for a body that
// is not a JSON object, so a lookup in it yields an empty string, 0 or an empty array rather than
// an error.
struct Answer {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

} // namespace

// Runs one real service process for the whole class and checks its account routes from outside.
// Most cases follow one path: freshPhone() picks a number, signIn() requests a code, reads it off
// the console and trades it for a token, and that token then goes to call() for HTTP or to
// pipelineAnswer() for the WebSocket. Accounts, codes and statistics pile up in the shared
// process, so the cases stay independent only by using different numbers and device ids. Helpers
// report failure by an empty or zero value, which the comparison in the calling case then catches.
class TestAccountApi : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // Declared after the service, so it is destroyed first, while the process is still there.
    QNetworkAccessManager m_network;
    // Counts up across all cases and is not reset between them, because the service remembers
    // every number it has seen.
    int m_nextPhone = 0;

    // The first number is 13900001000, the next 13900001001. The offset of 1000 keeps the last
    // part at four digits and the whole at eleven for the first 9000 numbers. The fixed numbers
    // that other cases send a code to or log in with lie outside this prefix.
    QString freshPhone() { return QStringLiteral("1390000%1").arg(1000 + m_nextPhone++); }

    // Sends one request and runs the event loop until it is finished, for five seconds at most.
    // After a timeout the caller gets the default Answer with status 0, which matches none of the
    // expected statuses, so the case fails at its own comparison.
    Answer call(const QByteArray &method, const QString &path, const QJsonObject &body = {}, const QString &token = {})
    {
        // The path is appended to the base as it is, so it must start with a slash.
        QNetworkRequest request(QUrl(m_service.httpBase() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Without a token the header is left out altogether, which is how a case asks a route as a
        // stranger.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // A POST without fields, such as logout, still carries an empty JSON object, while a GET
        // or DELETE without fields carries no bytes at all.
        const QByteArray payload = body.isEmpty() && method != "POST" ? QByteArray() : QJsonDocument(body).toJson();
        // sendCustomRequest() serves GET, POST and DELETE alike; account deletion needs it because
        // its DELETE has a body, which deleteResource() does not take. The pointer deletes the
        // reply on every way out, including the timeout.
        std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, method, payload));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
            return {};
        // Status and body are copied out here, before the reply is deleted on return.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

    // The code the service printed on its console for the number.
    QString codeFor(const QString &phone)
    {
        // The console shows the number masked, so the search text has to be masked with the same
        // function. The callers use the result as the code itself, that is, as the rest of the
        // line after this prefix.
        return m_service.waitForLine(QStringLiteral("parlino-service SMS code for ") + maskedPhone(phone) + QStringLiteral(": "));
    }

    // Signs in from the given device; returns the token.
    QString signIn(const QString &phone, const QString &deviceId)
    {
        // A number whose last code is still unused is answered 429 here and yields an empty token.
        // Signing in twice in a row with one number works because each login uses its code up.
        const Answer sent = call("POST", QStringLiteral("/api/auth/send-code"), {{QStringLiteral("phone"), phone}});
        if (sent.status != 200)
            return {};
        const QString code = codeFor(phone);
        // The device id chosen here is the one that later appears in the path when a device is
        // signed out.
        const Answer login = call("POST", QStringLiteral("/api/auth/login"),
                                  {{QStringLiteral("phone"), phone}, {QStringLiteral("code"), code},
                                   {QStringLiteral("device_id"), deviceId}, {QStringLiteral("device_name"),
                                                                             QStringLiteral("test")}});
        // A refused login has no "token" in its answer, so this too becomes an empty string.
        return login.json().value(QStringLiteral("token")).toString();
    }

    // The WebSocket's first answer to a connection with the token: "ready"
    // once the recognition may start, else the error it was refused with.
    QString pipelineAnswer(const QString &token)
    {
        // The token travels in the query of the URL, not in a header as on the HTTP routes. The
        // client lives only for this call, so the connection ends when the answer is returned.
        WireClient client(m_service.wsBase() + QStringLiteral("/ws/pipeline?token=") + token);
        if (!client.waitConnected())
            return QStringLiteral("not connected");
        // The start message is sent even with a revoked token: the refusal is expected as an error
        // message on an open connection, not as a failed handshake.
        client.sendJson(start());
        if (!client.waitForEvents(1))
            return QStringLiteral("no answer");
        // The end of a connection is recorded as an event as well, so a service that hangs up
        // without a word shows here as "closed" or "aborted" and not as a missing answer.
        return client.events().first();
    }

private slots:
    // When this fails, Qt Test skips all the cases, so none of them has to ask whether the service
    // is running.
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    }

    void codeGoesToTheConsoleOnly()
    {
        const QString phone = freshPhone();
        const Answer sent = call("POST", QStringLiteral("/api/auth/send-code"), {{QStringLiteral("phone"), phone}});
        QCOMPARE(sent.status, 200);
        // The whole object is compared, so one additional field in the answer, such as the code
        // itself, would fail here.
        QCOMPARE(sent.json(), QJsonObject({{QStringLiteral("success"), true}, {QStringLiteral("expires_in"), 300}}));
        const QString code = codeFor(phone);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch());
        // Searches the raw bytes, which also covers places that the parsed object would not show.
        QVERIFY(!sent.body.contains(code.toUtf8()));
    }

    // The rows fall into two groups. A request whose fields are all there but whose content is
    // turned down gets 400 with one text, and a body that is not JSON, lacks a field or has one of
    // the wrong type gets 422 with a list.
    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail"); // a text, or "list" for a list of problems

        QTest::newRow("phone in another format") << "/api/auth/send-code" << QByteArray(R"({"phone": "12345"})") << 400 << "手机号格式不正确";
        QTest::newRow("phone missing") << "/api/auth/send-code" << QByteArray(R"({})") << 422 << "list";
        // The same digits as a string would have the shape of the numbers used elsewhere, so this
        // row shows that a JSON number is not converted.
        QTest::newRow("phone as a number") << "/api/auth/send-code" << QByteArray(R"({"phone": 13900001234})") << 422 << "list";
        QTest::newRow("body not JSON") << "/api/auth/send-code" << QByteArray("phone=1") << 422 << "list";
        // No case requests a code for this number, so the code typed here cannot match by chance.
        QTest::newRow("login without a code sent") << "/api/auth/login"
            << QByteArray(R"({"phone": "13911112222", "code": "123456", "device_id": "d", "device_name": "n"})") << 400 << "验证码已失效，请重新获取";
        QTest::newRow("login without device") << "/api/auth/login"
            << QByteArray(R"({"phone": "13911112222", "code": "123456"})") << 422 << "list";
        QTest::newRow("install report without version") << "/api/track/install"
            << QByteArray(R"({"device_id": "d", "os_version": "x"})") << 422 << "list";
    }

    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        // Posts the bytes directly because call() only takes a JSON object and could not send a
        // body such as "phone=1".
        QNetworkRequest request(QUrl(m_service.httpBase() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(m_network.post(request, body));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        const QJsonValue answer = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("detail"));
        // Only the shape is checked for a list, not its wording; a text must match exactly.
        if (detail == QLatin1String("list"))
            QVERIFY(answer.isArray() && !answer.toArray().isEmpty());
        else
            QCOMPARE(answer.toString(), detail);
    }

    void unsentCodeHoldsBackTheNext()
    {
        const QString phone = freshPhone();
        QCOMPARE(call("POST", QStringLiteral("/api/auth/send-code"), {{QStringLiteral("phone"), phone}}).status, 200);
        // Nothing redeemed the first code, and that is what blocks this request.
        QCOMPARE(call("POST", QStringLiteral("/api/auth/send-code"), {{QStringLiteral("phone"), phone}}).status, 429);
    }

    void tokensAreRandomAndTheRoutesNeedThem()
    {
        const QString phone = freshPhone();
        const QString first = signIn(phone, QStringLiteral("A"));
        const QString second = signIn(phone, QStringLiteral("B"));
        QVERIFY(first.size() >= 40);
        QVERIFY(first != second);
        QCOMPARE(call("GET", QStringLiteral("/api/auth/me"), {}, first).status, 200);
        QCOMPARE(call("GET", QStringLiteral("/api/auth/me")).status, 401);
        // One additional character at the end is enough for a refusal, so a token must match as a
        // whole.
        QCOMPARE(call("GET", QStringLiteral("/api/auth/home-stats"), {}, first + QStringLiteral("x")).status, 401);

        // The list is requested with the token of device A, and "is_current" is relative to that
        // token: entry 0 has to be the asking device and entry 1 the other.
        const QJsonArray devices = call("GET", QStringLiteral("/api/auth/me"), {},
                                        first).json().value(QStringLiteral("devices")).toArray();
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices.at(0).toObject().value(QStringLiteral("is_current")).toBool(), true);
        QCOMPARE(devices.at(1).toObject().value(QStringLiteral("is_current")).toBool(), false);
    }

    // The WebSocket takes the tokens the account routes issue, and refuses
    // them once revoked, saying why.
    void pipelineFollowsTheAccount_data()
    {
        // The refusal is written the way WireClient records an error, as code and message. Only
        // the removed device gets a code of its own; logout and deletion share one.
        QTest::addColumn<QString>("revocation");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("logout") << "logout" << "error token_invalid: 登录已失效，请重新登录";
        QTest::newRow("device signed out from another device") << "device" << "error device_removed: 此设备已被移出账号，请重新登录";
        QTest::newRow("account deleted") << "account" << "error token_invalid: 登录已失效，请重新登录";
    }

    void pipelineFollowsTheAccount()
    {
        QFETCH(QString, revocation);
        QFETCH(QString, refusal);
        const QString phone = freshPhone();
        const QString token = signIn(phone, QStringLiteral("laptop"));
        // The laptop's token is the one that gets revoked and checked. The desktop's token does
        // the revoking in the device and account rows, which shows that the effect reaches a token
        // other than the one used.
        const QString other = signIn(phone, QStringLiteral("desktop"));
        // Proves that the token was accepted before, so that the refusal further down can only
        // come from the revocation.
        QCOMPARE(pipelineAnswer(token), QStringLiteral("ready"));

        if (revocation == QLatin1String("logout")) {
            QCOMPARE(call("POST", QStringLiteral("/api/auth/logout"), {}, token).status, 204);
        } else if (revocation == QLatin1String("device")) {
            QCOMPARE(call("DELETE", QStringLiteral("/api/auth/devices/laptop"), {}, other).status, 204);
        } else {
            // Deletion asks for a code again, and both codes sent before were used up by the
            // sign-ins, so a new one has to be requested first.
            QCOMPARE(call("POST", QStringLiteral("/api/auth/send-code"), {{QStringLiteral("phone"), phone}}).status, 200);
            const QString code = codeFor(phone);
            QCOMPARE(call("DELETE", QStringLiteral("/api/auth/account"), {{QStringLiteral("phone"), phone},
                                                                          {QStringLiteral("code"), code}}, other).status, 204);
        }
        QCOMPARE(pipelineAnswer(token), refusal);
        // The HTTP routes must turn the token away as well, not just the WebSocket.
        QCOMPARE(call("GET", QStringLiteral("/api/auth/me"), {}, token).status, 401);
    }

    // The statistics count the audio that arrived, whatever duration the client claims.
    void statisticsCountFinishedRecognitions()
    {
        const QString token = signIn(freshPhone(), QStringLiteral("d"));
        // A new account still gets seven weekly entries, so the array has a fixed length whether
        // or not there was a session.
        const QJsonObject empty = call("GET", QStringLiteral("/api/auth/home-stats"), {}, token).json();
        QCOMPARE(empty.value(QStringLiteral("total")).toObject().value(QStringLiteral("sessions")).toInt(), 0);
        QCOMPARE(empty.value(QStringLiteral("weekly")).toArray().size(), 7);

        // 96000 bytes stand for three seconds, which makes 32000 bytes per second.
        const QByteArray threeSeconds(96000, '\x01');
        // One claim is negative and one is huge. If either entered the sum, the duration below
        // could not come out at 0.1 minutes.
        for (const double claimed : {-5.0, 1e12}) {
            WireClient client(m_service.wsBase() + QStringLiteral("/ws/pipeline?token=") + token);
            QVERIFY(client.waitConnected());
            client.sendJson(start());
            QVERIFY(client.waitForEvent(QStringLiteral("ready")));
            // Sent as two frames of 32000 and 64000 bytes; the result must report their sum,
            // 96000.
            client.sendBinary(threeSeconds.left(32000));
            client.sendBinary(threeSeconds.mid(32000));
            client.sendJson({{QStringLiteral("type"), QStringLiteral("stop")}, {QStringLiteral("duration"), claimed}});
            // Waiting for the result before the client goes out of scope makes sure that the
            // recognition is finished, and thus countable, when the statistics are read.
            QVERIFY(client.waitForEvent(QStringLiteral("result: pcm bytes=96000 fnv=9cd730c5")));
        }

        const QJsonObject stats = call("GET", QStringLiteral("/api/auth/home-stats"), {}, token).json();
        // "pcm bytes=96000 fnv=9cd730c5" holds 26 characters besides its spaces.
        const QJsonObject expected {{QStringLiteral("sessions"), 2}, {QStringLiteral("chars"), 52},
                                    {QStringLiteral("duration_minutes"), 0.1}};
        // Two sessions of 26 characters make 52, and two times three seconds are 6 of 60 seconds,
        // so 0.1 minutes.
        QCOMPARE(stats.value(QStringLiteral("today")).toObject(), expected);
        QCOMPARE(stats.value(QStringLiteral("total")).toObject(), expected);
        QCOMPARE(stats.value(QStringLiteral("weekly")).toArray().last().toObject().value(QStringLiteral("chars")).toInt(), 52);
    }

    // A client that could not keep its renewed token asks again with the old
    // one: it gets the same new token, and the old one keeps working.
    void renewalAnswersTheSameNewToken()
    {
        const QString old = signIn(QStringLiteral("19900000001"), QStringLiteral("r")); // renews on every profile load
        const QString first = call("GET", QStringLiteral("/api/auth/me"), {},
                                   old).json().value(QStringLiteral("new_token")).toString();
        const QString second = call("GET", QStringLiteral("/api/auth/me"), {},
                                    old).json().value(QStringLiteral("new_token")).toString();
        // Needed before the comparison below: two answers without a "new_token" would both be
        // empty and therefore equal.
        QVERIFY(!first.isEmpty());
        QVERIFY(first != old);
        QCOMPARE(second, first);
        // The old token is tried before the new one has been used and again afterwards, and this
        // order matters because the first use of the new one starts the old one's grace period.
        QCOMPARE(call("GET", QStringLiteral("/api/auth/home-stats"), {}, old).status, 200);
        QCOMPARE(call("GET", QStringLiteral("/api/auth/home-stats"), {}, first).status, 200);
        QCOMPARE(call("GET", QStringLiteral("/api/auth/home-stats"), {}, old).status, 200); // requests on their way
    }

    void installReportIsRecorded()
    {
        // No token is passed, so the report has to be accepted without an account.
        const Answer answer = call("POST", QStringLiteral("/api/track/install"),
                                   {{QStringLiteral("device_id"), QStringLiteral("D")}, {QStringLiteral("app_version"),
                                                                                         QStringLiteral("0.1.0 (1)")}, {QStringLiteral("os_version"), QStringLiteral("Debian GNU/Linux 12")}});
        QCOMPARE(answer.status, 200);
        // The first report of a device stays.
        const Answer again = call("POST", QStringLiteral("/api/track/install"),
                                  {{QStringLiteral("device_id"), QStringLiteral("D")}, {QStringLiteral("app_version"),
                                                                                        QStringLiteral("9")}, {QStringLiteral("os_version"), QStringLiteral("other")}});
        // The second report differs in both versions but names the same device, and the device id
        // alone decides.
        QCOMPARE(again.status, 409);
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the moc output has to be included after
// it for the program to link.
PARLINO_TEST_GUILESS_MAIN(TestAccountApi)
#include "tst_accountapi.moc"
