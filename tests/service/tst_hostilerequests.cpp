// parlino-service as an attacker meets it: one table of hostile requests, each
// with the answer it must get. Every case runs against a service process of
// its own, which must still serve a normal dictation afterwards.
#include "shared/PhoneMask.h"
#include "ServiceProcess.h"
#include "TcpState.h"
#include "TestEnvironment.h"
#include "WireClient.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <tuple>

namespace {

constexpr int idleTimeoutMs = 1500; // the service's, shortened for the idle case
// The cases with a long dictation derive their pace from this value: six pauses of half of it make
// 4500 ms, three times the clock, and their stop messages state the duration 4.5 to match. Change
// it and those literals need changing too.
constexpr int requestTimeoutMs = 1500; // likewise for slow HTTP requests
constexpr int usualRequestTimeoutMs = 20000; // the service's own
constexpr int connectionsPerAddress = 32; // the service's cap
// The recognition cases count on a 2000 by 2000 noise image taking longer than this, as their
// expected answers are timeouts.
constexpr int ocrTimeoutMs = 1000; // the service's, shortened
constexpr int feedbackPerSender = 20; // the service's hourly rate
constexpr int installReportsPerAddress = 20; // likewise
constexpr char archiveName[] = "ParlinoOnline-9.tar.gz"; // in the service's update folder
// Large enough that a client which stops reading leaves most of a file unsent. It also sets the
// scale in unreadDownloads(): 60 such answers held whole would be 480 MiB, far over the 100 MiB
// growth allowed there.
constexpr qint64 archiveBytes = 8 * 1024 * 1024;
constexpr int filesSentAtOnce = 32; // the service's cap

// A PNG of the given size in Base64: grey noise, which text recognition
// labours over, or plain white.
QString pngBase64(int width, int height, bool noise)
{
    // One byte per pixel, so the loop below can use x directly as an index into a row.
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    // The fixed seed gives the same noise, and so the same load on recognition, in every run.
    QRandomGenerator random(27);
    // Without noise the condition fails at once and the image stays white. Rows are fetched one by
    // one through scanLine() because QImage may pad each row, so the pixels are not one unbroken
    // block.
    for (int y = 0; noise && y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = uchar(random.bounded(256));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}
constexpr int patienceMs = 60000; // how long an answer that must come may take, on a loaded machine too

// The message that opens a dictation. It goes out before any audio, and the service's "ready" must
// be awaited after it. WireClient and the hand-built socket both send this one, so that their
// dictations begin alike.
QJsonObject start()
{
    return {{QStringLiteral("type"), QStringLiteral("start")}, {QStringLiteral("engines"),
                                                                QJsonArray {QStringLiteral("qwen-asr")}}, {QStringLiteral("hot_words_manual"), QJsonArray {}},
            {QStringLiteral("hot_words_auto"), QJsonArray {}}, {QStringLiteral("client_version"),
                                                                QStringLiteral("0.1.0")}, {QStringLiteral("client_protocol_version"), 2}};
}

// "<status> <detail>"; for a list of problems the detail is the member named first.
QString answerText(int status, const QByteArray &body)
{
    // A body that is not a JSON object yields an undefined detail, hence an empty text: the result
    // is then the status and a space. Comparisons with a bare status therefore cut the answer to
    // three characters first.
    const QJsonValue detail = QJsonDocument::fromJson(body).object().value(QStringLiteral("detail"));
    // A refused member arrives as a list whose entries carry a "loc" path. With the status 422 and
    // a first path that ends in "device_id", the result is "422 device_id".
    const QString text = detail.isArray()
        ? detail.toArray().first().toObject().value(QStringLiteral("loc")).toArray().last().toString()
        : detail.toString();
    return QString::number(status) + QLatin1Char(' ') + text;
}

} // namespace

// Qt Test runs init() before each row of hostileRequests() and before each other test, so every
// case starts with an empty data folder and a new service. Limits used up in one case, such as
// codes per address, therefore do not reach the next one.
class TestHostileRequests : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_data;
    // Declared after m_data and so destroyed before it: when the test object goes, the process
    // object is gone before the folder its service works in.
    std::unique_ptr<ServiceProcess> m_service;
    QNetworkAccessManager m_network;
    // Not reset by init(), so a phone number is not handed out twice within a run.
    int m_nextPhone = 0;

    // A service of its own for the case being run, with the request clock given.
    bool startService(int requestClockMs)
    {
        // The assignment destroys the previous process object before start() is called on the new
        // one. m_data must exist by now, since its path goes into the arguments.
        m_service = std::make_unique<ServiceProcess>();
        return m_service->start({QStringLiteral("--data-dir"), m_data->path(), QStringLiteral("--updates-dir"),
                                 m_data->filePath(QStringLiteral("updates")), QStringLiteral("--idle-timeout-ms"),
                                 QString::number(idleTimeoutMs), QStringLiteral("--request-timeout-ms"),
                                 QString::number(requestClockMs), QStringLiteral("--ocr-timeout-ms"),
                                 QString::number(ocrTimeoutMs)});
    }

    // Seven fixed digits and four counted ones make the usual eleven: the first number is
    // 13700001000, the next 13700001001. The counter has room for 9000 numbers before a twelfth
    // digit would appear.
    QString freshPhone() { return QStringLiteral("1370000%1").arg(1000 + m_nextPhone++); }

    // A request on its way; its answer is answerOf(reply).
    std::unique_ptr<QNetworkReply> send(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                                        const QString &token = {})
    {
        QNetworkRequest request(QUrl(m_service->httpBase() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // An empty token leaves the header out, which makes the request an anonymous one.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // Every method but GET carries a JSON body, if only an empty object: the DELETE of a
        // device sends "{}".
        const QByteArray payload = method == "GET" ? QByteArray() : QJsonDocument(body).toJson();
        // One call serves all methods, among them the DELETE of an account, whose body holds the
        // phone and the code; deleteResource() could not carry one. The caller owns the reply and
        // must keep it until the answer is read.
        return std::unique_ptr<QNetworkReply>(m_network.sendCustomRequest(request, method, payload));
    }

    // Waits for a request made by send() and turns its reply into the text that the table
    // compares. Taking the reply apart from sending it lets a case keep several requests on their
    // way at once.
    static QString answerOf(QNetworkReply &reply)
    {
        // qWaitFor() runs the event loop, without which the reply would make no progress. Other
        // sockets and timers of the test advance meanwhile too.
        if (!QTest::qWaitFor([&] { return reply.isFinished(); }, patienceMs))
            return QStringLiteral("no answer");
        // A request that ended without an HTTP response has no status attribute, so the number is
        // 0 and cannot be taken for an answer of the service.
        return answerText(reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply.readAll());
    }

    QString call(const QByteArray &method, const QString &path, const QJsonObject &body = {}, const QString &token = {})
    {
        // The temporary reply lives until the end of this full expression, thus until answerOf()
        // has read it.
        return answerOf(*send(method, path, body, token));
    }

    // A multipart feedback report on its way, boundary "b".
    std::unique_ptr<QNetworkReply> postFeedback(const QByteArray &body, const QString &token = {})
    {
        QNetworkRequest request(QUrl(m_service->httpBase() + QStringLiteral("/api/feedback")));
        // Callers write the parts by hand, so the boundary named here must be the one in their
        // "--b" lines.
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=b");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        return std::unique_ptr<QNetworkReply>(m_network.post(request, body));
    }

    // The feedback route answers in plain text: "<status> <text>".
    static QString feedbackAnswer(QNetworkReply &reply)
    {
        if (!QTest::qWaitFor([&] { return reply.isFinished(); }, patienceMs))
            return QStringLiteral("no answer");
        // The body is taken as it is, since answerText() would look for JSON and lose a plain
        // text.
        return QString::number(reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) + QLatin1Char(' ')
            + QString::fromUtf8(reply.readAll());
    }

    // Returns the service's answer, which the cases about limits compare. Others ignore it and
    // fetch the code itself with codeFor().
    QString sendCode(const QString &phone) { return call("POST", QStringLiteral("/api/auth/send-code"),
                                                         {{QStringLiteral("phone"), phone}}); }

    // The code last asked for with sendCode(), taken from the service's output, since no message
    // is really received here. Call it after sendCode(), or the wait has nothing to find.
    QString codeFor(const QString &phone)
    {
        // The service logs the number masked, so the text searched for goes through the same
        // maskedPhone().
        return m_service->waitForLine(QStringLiteral("parlino-service SMS code for ") + maskedPhone(phone) + QStringLiteral(": "));
    }

    // Tries a code and returns only the status and the detail; a case that needs the token uses
    // signIn(). The defaults are a device id and name that pass, so that a case varies just the
    // member it is about.
    QString login(const QString &phone, const QString &code, const QString &deviceId = QStringLiteral("D"),
                  const QString &deviceName = QStringLiteral("laptop"))
    {
        return call("POST", QStringLiteral("/api/auth/login"),
                    {{QStringLiteral("phone"), phone}, {QStringLiteral("code"), code}, {QStringLiteral("device_id"),
                                                                                        deviceId}, {QStringLiteral("device_name"), deviceName}});
    }

    // Signs in with a fresh code; returns the token.
    QString signIn(const QString &phone, const QString &deviceId)
    {
        sendCode(phone);
        const QString code = codeFor(phone);
        // Sent directly and not through login(), because answerOf() would drop the token from the
        // body.
        QNetworkRequest request(QUrl(m_service->httpBase() + QStringLiteral("/api/auth/login")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const QJsonObject body {{QStringLiteral("phone"), phone}, {QStringLiteral("code"), code},
                                {QStringLiteral("device_id"), deviceId}, {QStringLiteral("device_name"), QStringLiteral("n")}};
        std::unique_ptr<QNetworkReply> reply(m_network.post(request, QJsonDocument(body).toJson()));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, patienceMs))
            return {};
        // A refused sign-in has no "token" member and gives an empty string, with which send()
        // would leave the Authorization header out.
        return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("token")).toString();
    }

    // The next number, wrapped and padded to six digits: "000041" becomes "000042" and "999999"
    // becomes "000000". For a six-digit code the result always differs from the right one, so a
    // guess cannot succeed by chance.
    static QString wrongCode(const QString &code) { return QString::number((code.toInt() + 1) % 1000000).rightJustified(6, u'0'); }

    // A plain TCP connection to the service, from the address given; null
    // when it cannot be had.
    std::unique_ptr<QTcpSocket> connection(const QHostAddress &from = QHostAddress(QHostAddress::LocalHost))
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(from);
        socket->connectToHost(QHostAddress::LocalHost, quint16(QUrl(m_service->httpBase()).port()));
        // Blocks without an event loop and returns only once the TCP connection stands, so callers
        // may write at once. That the system has accepted it does not yet mean the service will
        // serve it: a refusal comes later, as an answer.
        return socket->waitForConnected(patienceMs) ? std::move(socket) : nullptr;
    }

    // Whether the service closes a connection that holds `bytes` and no
    // more, and after how many answers.
    QString held(const QByteArray &bytes)
    {
        const std::unique_ptr<QTcpSocket> socket = connection();
        if (!socket)
            return QStringLiteral("not connected");
        socket->write(bytes);
        QElapsedTimer clock;
        clock.start();
        // Waiting in slices of 100 ms keeps both the state and the clock in view; the processing
        // that notices a close happens inside waitForReadyRead().
        while (socket->state() == QAbstractSocket::ConnectedState && clock.elapsed() < patienceMs)
            socket->waitForReadyRead(100);
        // Each answer begins with a status line, so counting its start counts the answers. What
        // arrived before the close is still in the socket's buffer and can be read now.
        const qsizetype answers = socket->readAll().count("HTTP/1.1 ");
        if (socket->state() == QAbstractSocket::ConnectedState)
            return QStringLiteral("still open");
        // Zero and one answer have wordings of their own, and larger counts are spelled out, so a
        // connection that answered too much shows how far it went.
        if (answers < 2)
            return answers == 0 ? QStringLiteral("closed") : QStringLiteral("closed after an answer");
        return QStringLiteral("closed after %1 answers").arg(answers);
    }

    // The service's resident memory, in kB (/proc); -1 when unreadable.
    long serviceRssKb() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_service->processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            // A line such as "VmRSS:   51200 kB" loses its six-character name, then the padding,
            // and is cut at the next blank, which leaves 51200.
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').constFirst().toLong();
        }
        return -1;
    }

    // Writes each request on one plain TCP connection, the next once the
    // previous is answered, and returns the last answer as "<status> <detail>".
    QString raw(const QList<QByteArray> &requests)
    {
        const std::unique_ptr<QTcpSocket> connected = connection();
        if (!connected)
            return QStringLiteral("not connected");
        QTcpSocket &socket = *connected;
        QByteArray answer;
        // An empty request writes nothing and just listens, which shows an answer that the service
        // gives unasked.
        for (const QByteArray &request : requests) {
            socket.write(request);
            // Only the answer to the last request is returned, so the earlier ones are dropped
            // here.
            answer.clear();
            QElapsedTimer clock;
            clock.start();
            while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < patienceMs) {
                socket.waitForReadyRead(100);
                answer += socket.readAll();
                // A connection kept alive does not close after its answer, so the end must be seen
                // in the bytes: the header is complete and the last byte closes a JSON object. An
                // answer that does not end this way is waited for until the service closes or the
                // time runs out.
                if (answer.contains("\r\n\r\n") && answer.endsWith('}'))
                    break;
            }
            // Collects what came in with the close, after the loop has seen the state change.
            answer += socket.readAll();
        }
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (!answer.startsWith("HTTP/1.1 ") || end < 0)
            return QStringLiteral("no answer");
        // In "HTTP/1.1 413 ..." the status is the three characters from index 9, and the body
        // starts four bytes after the header's end was found, past the blank line itself.
        return answerText(answer.mid(9, 3).toInt(), answer.mid(end + 4));
    }

    // A recognition socket, started and answered "ready"; null, with the reason in *why, otherwise.
    std::unique_ptr<WireClient> readySocket(QString *why, const QString &label = QStringLiteral("normal"))
    {
        // The label goes to the service in the query and comes back in its log line about the
        // connection's end. socketAnswer() relies on that to find the end of its own socket.
        auto client = std::make_unique<WireClient>(m_service->wsBase() + QStringLiteral("/ws/pipeline?token=") + m_service->devToken()
                                                   + QStringLiteral("&scenario=label=") + label);
        if (!client->waitConnected()) {
            *why = QStringLiteral("not connected");
            return nullptr;
        }
        client->sendJson(start());
        if (!client->waitForEvent(QStringLiteral("ready"), patienceMs)) {
            *why = QStringLiteral("not ready");
            return nullptr;
        }
        return client;
    }

    // What follows "ready" on a socket that is then given `audio`, up to its
    // end, and how the service saw that end.
    QString socketAnswer(const QList<QByteArray> &audio)
    {
        QString why;
        const std::unique_ptr<WireClient> client = readySocket(&why, QStringLiteral("hostile"));
        if (!client)
            return why;
        for (const QByteArray &frame : audio)
            client->sendBinary(frame);
        // The frames are sent without looking at answers in between, so the service may end the
        // socket while some are still on their way. The case is over when the end has been seen,
        // not when the last frame has gone.
        const bool ended = QTest::qWaitFor([&] { return client->ended(); }, patienceMs);
        // The first event is the "ready" that readySocket() waited for, so it is left out.
        const QString events = client->events().mid(1).join(QStringLiteral(" | "));
        if (!ended)
            return QStringLiteral("still open after: ") + events;
        // Two views of one end are joined by " || ": first the events the client saw, then the
        // service's own log line with its count of audio frames.
        return events + QStringLiteral(" || ") + m_service->waitForLine(QStringLiteral("parlino-service connection hostile ended: "));
    }

    // A dictation on a plain TCP connection whose client sends a ping along
    // with the upgrade, before the 101 it should wait for, then its audio
    // over twice the request clock: the result it gets.
    QString pingSentWithTheUpgrade()
    {
        // Builds one whole WebSocket frame as a client sends it, with the final bit in the first
        // byte and the mask bit in the second. The ping "early" becomes 0x89 0x85, four zero bytes
        // and its five letters.
        const auto frame = [](char opcode, const QByteArray &payload) -> QByteArray {
            QByteArray bytes(1, char(0x80 | opcode));
            if (payload.size() < 126) {
                bytes += char(0x80 | payload.size());
            } else {
                // From 126 bytes on, the length field holds 126 and the real length follows in two
                // bytes, high byte first. The start message is 134 bytes long in compact form and
                // gets 0xfe 0x00 0x86. Payloads must stay below 65536 bytes, as the eight-byte
                // length is not built here.
                bytes += char(0x80 | 126);
                bytes += char(payload.size() >> 8);
                bytes += char(payload.size() & 0xff);
            }
            return bytes + QByteArray(4, '\0') + payload; // a zero mask leaves the payload as it is
        };
        const std::unique_ptr<QTcpSocket> socket = connection();
        if (!socket)
            return QStringLiteral("not connected");
        QByteArray received;
        // Looks through everything received so far and not just the new bytes, since an awaited
        // text may have arrived together with an earlier one. A closed connection ends the wait
        // early.
        const auto awaitText = [&](const QByteArray &text) {
            QElapsedTimer clock;
            clock.start();
            while (!received.contains(text) && socket->state() == QAbstractSocket::ConnectedState
                   && clock.elapsed() < patienceMs) {
                socket->waitForReadyRead(100);
                received += socket->readAll();
            }
            return received.contains(text);
        };
        // Request and ping go out in one write, so that the ping can already be there when the
        // service takes up the upgrade.
        socket->write("GET /ws/pipeline?token=" + m_service->devToken().toUtf8()
                      + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"
                      + frame(0x9, "early"));
        if (!awaitText("\r\n\r\n"))
            return QStringLiteral("no answer");
        socket->write(frame(0x1, QJsonDocument(start()).toJson(QJsonDocument::Compact)));
        // The first twelve characters received are as long as "HTTP/1.1 101", so a failure shows
        // how the upgrade itself was answered.
        if (!awaitText("\"ready\""))
            return QStringLiteral("not ready: ") + QString::fromLatin1(received.left(12));
        // Six frames of one byte, each followed by a pause of 750 ms, keep the socket open for
        // 4500 ms against a request clock of 1500 ms. No pause reaches the idle limit of 1500 ms,
        // so only the request clock could end this dictation early.
        for (int i = 0; i < 6; ++i) {
            socket->write(frame(0x2, "a"));
            QElapsedTimer pause;
            pause.start();
            // waitForReadyRead() returns as soon as something arrives, so the rest of the pause is
            // waited for again; a single call could cut it short.
            while (pause.elapsed() < requestTimeoutMs / 2 && socket->state() == QAbstractSocket::ConnectedState)
                socket->waitForReadyRead(requestTimeoutMs / 2 - int(pause.elapsed()));
            received += socket->readAll();
        }
        socket->write(frame(0x1, R"({"type": "stop", "duration": 4.5})"));
        // The six bytes are the six frames. normalDictation() also sends six bytes, so it is the
        // fnv value that tells the two recordings apart.
        const QByteArray result = "pcm bytes=6 fnv=6cff564b";
        return awaitText(result) ? QString::fromLatin1(result) : QStringLiteral("no result");
    }

    // A recognition socket whose client sends a frame without the mask every
    // client frame must carry: the first frame the service sends back, and
    // what it logs of the socket's end.
    QString unmaskedFrame()
    {
        const std::unique_ptr<QTcpSocket> socket = connection();
        if (!socket)
            return QStringLiteral("not connected");
        socket->write("GET /ws/pipeline?token=" + m_service->devToken().toUtf8()
                      + "&scenario=label=hostile HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n");
        QByteArray received;
        QElapsedTimer clock;
        // This one clock covers both the wait for the upgrade's answer and the wait for the close
        // below.
        clock.start();
        while (!received.contains("\r\n\r\n") && socket->state() == QAbstractSocket::ConnectedState
               && clock.elapsed() < patienceMs) {
            socket->waitForReadyRead(100);
            received += socket->readAll();
        }
        // The length 5 is given explicitly, as for binary data. 0x03 is a length of three with the
        // mask bit clear; a masked frame would have 0x83 there and four mask bytes before the
        // payload.
        socket->write(QByteArray("\x82\x03pcm", 5)); // binary, final, no mask
        while (socket->state() == QAbstractSocket::ConnectedState && clock.elapsed() < patienceMs) {
            socket->waitForReadyRead(100);
            received += socket->readAll();
        }
        // Whatever follows the header's blank line is WebSocket frames. A close frame with a code
        // takes at least four bytes: two of header and two for the code.
        const QByteArray frames = received.mid(received.indexOf("\r\n\r\n") + 4);
        if (frames.size() < 4)
            return QStringLiteral("no frame");
        // The opcode is the low half of the first byte, and 8 means close. Frames from a server
        // are not masked, so the code stands right behind the two header bytes, high byte first:
        // 0x03 0xea gives 768 + 234 = 1002.
        const QString first = (frames.at(0) & 0x0f) == 0x8
            ? QStringLiteral("close %1").arg((quint8(frames.at(2)) << 8) | quint8(frames.at(3)))
            : QStringLiteral("opcode %1").arg(frames.at(0) & 0x0f);
        return first + QStringLiteral(" || ") + m_service->waitForLine(QStringLiteral("parlino-service connection hostile ended: "));
    }

    // A recognition socket that sends pings and never reads the pongs: what
    // the service logs of its end.
    QString unreadAnswers()
    {
        const std::unique_ptr<QTcpSocket> socket = connection();
        if (!socket)
            return QStringLiteral("not connected");
        socket->setReadBufferSize(4096); // what arrives stays in the system's buffers, unread
        socket->write("GET /ws/pipeline?token=" + m_service->devToken().toUtf8()
                      + "&scenario=label=hostile HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n");
        // A masked ping (a zero mask leaves the payload as it is) of 125 bytes.
        const QByteArray ping = QByteArray("\x89\xfd\0\0\0\0", 6) + QByteArray(125, 'p');
        // A ping is 6 + 125 = 131 bytes, so a batch is 131,000 bytes and the 400 batches come to
        // about 52 MB. Each ping calls for a pong of nearly its size, which is far more than the
        // buffers between the two sides should hold.
        const QByteArray batch = ping.repeated(1000);
        for (int i = 0; i < 400 && socket->state() == QAbstractSocket::ConnectedState; ++i) {
            socket->write(batch);
            // Pushes a batch out before the next is queued, so the test does not pile up its own
            // data. The inner loop also ends when a write fails, and the outer one then sees
            // whether the service has dropped the connection.
            while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(patienceMs)) {
            }
        }
        return m_service->waitForLine(QStringLiteral("parlino-service connection hostile ended: "), patienceMs);
    }

    // Carries out the case named by a table row and returns what the service did, in the wording
    // of that row. Names are compared exactly, so a row renamed in hostileRequests_data() must be
    // renamed here as well.
    QString attack(const QString &name)
    {
        // Ends after a header line and without the blank line, so each case can add its own
        // headers and must finish the header itself.
        const QByteArray post = "POST /api/auth/send-code HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        // 300 MB are announced and only 64 KiB sent, so the refusal has to come from the announced
        // length; a service that waited for the body would run into the request clock instead.
        if (name == QLatin1String("oversized body"))
            return raw({post + "Content-Length: 300000000\r\n\r\n" + QByteArray(64 * 1024, '{')});
        if (name == QLatin1String("oversized body after a fair request")
            || name == QLatin1String("oversized body after a pretended upgrade")) {
            // The watch follows the first body to its end and finds the second request.
            const QByteArray fair = "{\"phone\": \"" + freshPhone().toUtf8() + "\"}";
            // An Upgrade header without a matching Connection header does not make the request an
            // upgrade, so its body must still be followed like any other.
            const QByteArray upgrade = name.contains(QLatin1String("upgrade")) ? "Upgrade: h2c\r\n" : "";
            return raw({post + upgrade + "Content-Length: " + QByteArray::number(fair.size()) + "\r\n\r\n" + fair,
                        post + "Content-Length: 300000000\r\n\r\n" + QByteArray(64 * 1024, '{')});
        }
        // The chunk size is hexadecimal: 10000 is 65536 bytes, just what follows. The closing
        // chunk is not sent, so the body has no end.
        if (name == QLatin1String("chunked body"))
            return raw({post + "Transfer-Encoding: chunked\r\n\r\n10000\r\n" + QByteArray(64 * 1024, '{')});
        // No line end follows the filler, so the header never finishes and only its size can bring
        // about an answer.
        if (name == QLatin1String("endless header"))
            return raw({post + "X-Filler: " + QByteArray(64 * 1024, 'x')});
        if (name == QLatin1String("connection that sends nothing"))
            return held({});
        // The two-byte body is complete, so this request gets an answer and the connection then
        // falls silent. Dropping the words about the answer makes the result plain "closed", the
        // text its row expects.
        if (name == QLatin1String("connection kept alive without a next request"))
            return held(post + "Content-Length: 2\r\n\r\n{}").replace(QLatin1String(" after an answer"), QString());
        if (name == QLatin1String("unfinished header"))
            return raw({post + "X-Slow: "});
        // Ten bytes of the twenty announced, so the service is left waiting for the other half.
        if (name == QLatin1String("unfinished body"))
            return raw({post + "Content-Length: 20\r\n\r\n{\"phone\": "});
        if (name == QLatin1String("connections from one address")) {
            std::vector<std::unique_ptr<QTcpSocket>> holding;
            for (int i = 0; i < connectionsPerAddress; ++i)
                holding.push_back(connection());
            // One failed connection would leave the address below its cap, and the refusal would
            // not come.
            if (std::find(holding.begin(), holding.end(), nullptr) != holding.end())
                return QStringLiteral("not connected");
            const QString refused = raw({QByteArray()}); // refused before it can ask anything
            holding.clear();
            // The service counts a connection until it has seen it close: the
            // next case starts once it has (or the wait's limit has passed).
            const QByteArray probe = "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            // The probe carries no token, so any answer other than the refusal shows that the
            // address has room again. Without this wait the normal dictation, which comes from the
            // same address, could be refused.
            std::ignore = QTest::qWaitFor([&] { return raw({probe}) != refused; }, patienceMs);
            return refused;
        }
        if (name == QLatin1String("large bodies past their memory")) {
            // Each held by the HTTP server whole until its last byte: two fit, a third waits.
            const QByteArray feedback = "POST /api/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                                        "boundary=b\r\nContent-Length: 40000000\r\n\r\n--b\r\n";
            std::vector<std::unique_ptr<QTcpSocket>> holding;
            for (int i = 0; i < 2; ++i) {
                holding.push_back(connection());
                if (!holding.back())
                    return QStringLiteral("not connected");
                holding.back()->write(feedback);
                holding.back()->waitForBytesWritten(patienceMs);
            }
            // The result is computed before `holding` goes out of scope, so the two unfinished
            // bodies are still held while the third is answered.
            return raw({feedback});
        }
        // Must stand before the test for names that start with "upgrade": this name does too, but
        // has no case in that branch and would end as "unknown case".
        if (name == QLatin1String("upgrade on another path"))
            return raw({"GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"});
        if (name.startsWith(QLatin1String("upgrade"))) {
            // Requests on the WebSocket path that only look like an upgrade, or
            // that the HTTP server does not take as one: each is answered, or
            // closed by the clock, instead of holding its connection.
            const auto upgrade = [this](const QByteArray &headers, const QByteArray &method = "GET",
                                        const QByteArray &key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n") -> QByteArray {
                return method + " /ws/pipeline?token=" + m_service->devToken().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    + "Upgrade: websocket\r\n" + headers + key + "Sec-WebSocket-Version: 13\r\n\r\n";
            };
            if (name == QLatin1String("upgrade by POST"))
                return raw({upgrade("Connection: Upgrade\r\n", "POST")});
            if (name == QLatin1String("upgrade without a key"))
                return raw({upgrade("Connection: Upgrade\r\n", "GET", {})});
            // "xupgrade" contains the word but is not the token, so the request counts as an
            // ordinary one: it is answered once and its connection closed.
            if (name == QLatin1String("upgrade named inside another token"))
                return held(upgrade("Connection: xupgrade\r\n"));
            if (name == QLatin1String("upgrade named inside another token, with an unfinished body"))
                return raw({upgrade("Connection: xupgrade\r\nContent-Length: 20\r\n") + "{\"phone\": "});
            if (name == QLatin1String("upgrade with an unfinished body"))
                return raw({upgrade("Connection: Upgrade\r\nContent-Length: 20\r\n") + "{\"phone\": "});
            if (name == QLatin1String("upgrade the HTTP server does not take"))
                return raw({upgrade("Upgrade: h2c\r\nConnection: Upgrade\r\n")}); // not a WebSocket to the HTTP server
        }
        // Both requests go out in one write, and only the first may be answered. `me` ends without
        // the blank line so that the first copy can take the Connection header.
        if (name == QLatin1String("request after one that asked to close")) {
            const QByteArray me = "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
                + m_service->devToken().toUtf8() + "\r\n";
            return held(me + "Connection: close\r\n\r\n" + me + "\r\n");
        }
        if (name == QLatin1String("pipelined requests")) {
            const QByteArray me = "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
                + m_service->devToken().toUtf8() + "\r\n\r\n";
            // Three whole requests at once; the row expects one answer and then the close.
            return held(me.repeated(3));
        }
        if (name == QLatin1String("update files past their limit")) {
            // As many archives on their way, unread, as the service sends at
            // once, each begun (its first bytes arrived): the next file waits.
            // From two other addresses, each within its cap on connections.
            std::vector<std::unique_ptr<QTcpSocket>> downloads;
            for (int i = 0; i < filesSentAtOnce; ++i) {
                downloads.push_back(connection(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 2))));
                if (!downloads.back())
                    return QStringLiteral("not connected");
                downloads.back()->setReadBufferSize(4096);
                downloads.back()->write("GET /static/updates/" + QByteArray(archiveName) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            }
            for (const auto &download : downloads) {
                if (!QTest::qWaitFor([&] { return download->bytesAvailable() > 0; }, patienceMs))
                    return QStringLiteral("an archive did not begin");
            }
            // The manifest is small, but it is a file from the same folder and so counts against
            // the same cap.
            return call("GET", QStringLiteral("/static/updates/latest.json"));
        }
        if (name == QLatin1String("ping sent with the upgrade"))
            return pingSentWithTheUpgrade();
        if (name == QLatin1String("dictation longer than the request clock")) {
            // The clock that held the upgrade stops at the 101.
            QString why;
            const std::unique_ptr<WireClient> client = readySocket(&why);
            if (!client)
                return why;
            // Six pauses of 750 ms, as in pingSentWithTheUpgrade(), but through WireClient and
            // with nothing sent before the upgrade is answered.
            for (int i = 0; i < 6; ++i) {
                client->sendBinary("a");
                QTest::qWait(requestTimeoutMs / 2);
            }
            client->sendJson({{QStringLiteral("type"), QStringLiteral("stop")}, {QStringLiteral("duration"), 4.5}});
            const QString result = QStringLiteral("result: pcm bytes=6 fnv=6cff564b");
            return client->waitForEvent(result, patienceMs) ? result : client->events().join(QStringLiteral(" | "));
        }
        if (name == QLatin1String("recognition beside other requests")) {
            const std::unique_ptr<QNetworkReply> ocr =
                send("POST", QStringLiteral("/api/ocr"), {{QStringLiteral("image"), pngBase64(2000, 2000, true)}},
                     m_service->devToken());
            bool sent = false;
            // Progress may be reported with a total of zero, so that is not taken for a finished
            // upload.
            connect(ocr.get(), &QNetworkReply::uploadProgress, this,
                    [&sent](qint64 done, qint64 total) { sent = sent || (total > 0 && done == total); });
            // Only when the whole image has gone out does the next request meet a service busy
            // with recognition and not one still receiving.
            if (!QTest::qWaitFor([&] { return sent; }, patienceMs))
                return QStringLiteral("image not sent");
            const QString other = sendCode(freshPhone()).left(3);
            // Asked right after the other answer and before answerOf() waits for the recognition;
            // any later it would say nothing about whether the two overlapped.
            const bool during = !ocr->isFinished();
            return other + (during ? QStringLiteral(" during recognition, then ") : QStringLiteral(" after it, then "))
                + answerOf(*ocr);
        }
        if (name == QLatin1String("recognitions past the queue")) {
            const QString image = pngBase64(2000, 2000, true);
            std::vector<std::unique_ptr<QNetworkReply>> replies;
            // All three are sent before any answer is awaited, so that they are in the service
            // together.
            for (int i = 0; i < 3; ++i)
                replies.push_back(send("POST", QStringLiteral("/api/ocr"), {{QStringLiteral("image"), image}},
                                       m_service->devToken()));
            QStringList answers;
            for (const auto &reply : replies)
                answers.append(answerOf(*reply));
            // Which of the three is turned away and which answer comes first is not fixed, so
            // sorting makes the text comparable. The timeouts sort before the refusal, as in the
            // table.
            answers.sort();
            return answers.join(QStringLiteral("; "));
        }
        // 12,000,000 pixels, three times those of the images that are taken up for recognition.
        // Plain white compresses to a small file, so the pixel count is refused and not the size
        // of the body.
        if (name == QLatin1String("image past the pixel bound"))
            return call("POST", QStringLiteral("/api/ocr"), {{QStringLiteral("image"), pngBase64(3000, 4000, false)}},
                        m_service->devToken());
        if (name == QLatin1String("feedback from one address")) {
            // Anonymous reports share their address's rate; a signed-in sender has its own.
            const QByteArray report = "--b\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n{}\r\n--b--\r\n";
            // Uses up the rate of 20, so the next report from this address is the first one over
            // it.
            for (int i = 0; i < feedbackPerSender; ++i)
                feedbackAnswer(*postFeedback(report));
            // The same report with a token must still get 200, which shows that the anonymous
            // reports did not use up the signed-in sender's rate.
            return feedbackAnswer(*postFeedback(report)) + QStringLiteral("; signed in ")
                + feedbackAnswer(*postFeedback(report, m_service->devToken())).left(3);
        }
        if (name == QLatin1String("refused feedback from one address")) {
            // Reading a body is the cost: a refused report counts as much as a stored one.
            const QByteArray report = "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n{}\r\n--b--\r\n";
            // The part is named "x", which the route does not know, so none of these reports is
            // stored; the one after them must nevertheless meet the rate limit.
            for (int i = 0; i < feedbackPerSender; ++i)
                feedbackAnswer(*postFeedback(report));
            return feedbackAnswer(*postFeedback(report));
        }
        if (name == QLatin1String("feedback of many tiny parts")) {
            // Almost 32 MiB of empty parts of a name the route does not know,
            // sent to a service with its usual request clock: on a loaded
            // machine so large a body may pause longer than the shortened one.
            m_service.reset();
            if (!startService(usualRequestTimeoutMs))
                return m_service->errorString();
            const QString token = signIn(freshPhone(), QStringLiteral("laptop"));
            const QByteArray part = "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n\r\n";
            // A part is 51 bytes long, which makes about 658,000 of them. The kilobyte held back
            // leaves room for the closing boundary below 32 MiB.
            const std::unique_ptr<QNetworkReply> hostile =
                postFeedback(part.repeated((32 * 1024 * 1024 - 1024) / part.size()) + "--b--\r\n");
            // The service has one thread for every route: it answers others
            // while the body comes in and while it is read, or it hangs.
            QStringList meanwhile;
            // Asks at least once and then until the large body is answered. Each status is noted
            // once, so good service throughout reads "200", and another status would be added
            // after a slash.
            do {
                const QString me = call("GET", QStringLiteral("/api/auth/me"), {}, token).left(3);
                if (!meanwhile.contains(me))
                    meanwhile.append(me);
            } while (!hostile->isFinished() && !meanwhile.contains(QStringLiteral("no ")));
            return feedbackAnswer(*hostile) + QStringLiteral("; /api/auth/me meanwhile ") + meanwhile.join(u'/');
        }
        if (name == QLatin1String("install report as plain text")) {
            // What any web page may send without asking.
            const QByteArray report = R"({"device_id": "d", "app_version": "1", "os_version": "x"})";
            // The report is complete and well-formed JSON with the same members as the accepted
            // ones, so it is the content type that draws the refusal.
            return raw({"POST /api/track/install HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                        "Content-Length: " + QByteArray::number(report.size()) + "\r\n\r\n" + report});
        }
        if (name == QLatin1String("install report for another device")) {
            // The first report makes the device known. Its answer is not compared, but without it
            // the second would have nothing to collide with.
            call("POST", QStringLiteral("/api/track/install"), {{QStringLiteral("device_id"), QStringLiteral("victim")},
                                                                {QStringLiteral("app_version"), QStringLiteral("1")},
                                                                {QStringLiteral("os_version"), QStringLiteral("x")}});
            return call("POST", QStringLiteral("/api/track/install"), {{QStringLiteral("device_id"),
                                                                        QStringLiteral("victim")}, {QStringLiteral("app_version"), QStringLiteral("forged")}, {QStringLiteral("os_version"), QStringLiteral("y")}});
        }
        if (name == QLatin1String("install reports from one address")) {
            // Each report names a device of its own, since a repeated one would be answered 409
            // and hide the limit. After 20 of them, "next" is one too many.
            for (int i = 0; i < installReportsPerAddress; ++i)
                call("POST", QStringLiteral("/api/track/install"), {{QStringLiteral("device_id"), QString::number(i)},
                                                                    {QStringLiteral("app_version"),
                                                                     QStringLiteral("1")}, {QStringLiteral("os_version"), QStringLiteral("x")}});
            return call("POST", QStringLiteral("/api/track/install"), {{QStringLiteral("device_id"),
                                                                        QStringLiteral("next")}, {QStringLiteral("app_version"), QStringLiteral("1")}, {QStringLiteral("os_version"), QStringLiteral("x")}});
        }
        // Eleven digits that would pass without the newline. In common regular expressions "$"
        // also matches before a final newline, so a check written that way would let this through.
        if (name == QLatin1String("phone with a trailing newline"))
            return sendCode(QStringLiteral("13800001112\n"));
        if (name == QLatin1String("device id too long") || name == QLatin1String("device name too long")) {
            const QString phone = freshPhone();
            sendCode(phone);
            // Only the first of the two names contains "id". The other member is kept short, so
            // the answer must name the one under test.
            const bool id = name.contains(QLatin1String("id"));
            // The code is the right one, so the refusal can be due only to the member that is too
            // long. The name's 86 characters are three bytes each in UTF-8, so counting characters
            // and counting bytes give different lengths.
            return login(phone, codeFor(phone), id ? QString(129, QLatin1Char('d')) : QStringLiteral("D"),
                         id ? QStringLiteral("n") : QString(86, QChar(0x7535))); // 258 bytes of "电"
        }
        if (name == QLatin1String("a device id that no path can name")) {
            const QString phone = freshPhone();
            sendCode(phone);
            // A device's id is the last segment of its address, as in the DELETE below. There ".."
            // would be resolved as a step up the path, so such a device could be signed in but not
            // removed.
            return login(phone, codeFor(phone), QStringLiteral(".."), QStringLiteral("n"));
        }
        if (name == QLatin1String("guessing one number across codes")) {
            // Five wrong guesses use a code up; a new code does not reset the count.
            const QString phone = freshPhone();
            // Two rounds of five make ten wrong guesses on one number, spread over two codes.
            for (int round = 0; round < 2; ++round) {
                sendCode(phone);
                const QString code = codeFor(phone);
                for (int i = 0; i < 5; ++i)
                    login(phone, wrongCode(code));
            }
            sendCode(phone);
            return login(phone, codeFor(phone)); // even the right code now waits
        }
        if (name == QLatin1String("codes for one number")) {
            const QString phone = freshPhone();
            // Ten codes, each asked for, read and used to sign in, are the day's share of this
            // number; the eleventh request is refused.
            for (int i = 0; i < 10; ++i) {
                sendCode(phone);
                login(phone, codeFor(phone)); // used up, so the next may follow at once
            }
            return sendCode(phone);
        }
        if (name == QLatin1String("codes from one address")) {
            // Every code goes to another number, so the limit per number plays no part. 60
            // requests pass and the 61st meets the limit of the address.
            for (int i = 0; i < 60; ++i)
                sendCode(freshPhone());
            return sendCode(freshPhone());
        }
        if (name == QLatin1String("wrong codes from one address")) {
            // Ten numbers with five wrong guesses each make 50 from this address, while each
            // number stays at half of the ten that block a single one. The eleven codes asked for
            // stay well below the address's 60.
            for (int n = 0; n < 10; ++n) {
                const QString phone = freshPhone();
                sendCode(phone);
                const QString code = codeFor(phone);
                for (int i = 0; i < 5; ++i)
                    login(phone, wrongCode(code));
            }
            const QString phone = freshPhone();
            sendCode(phone);
            // A new number with its right code: only the address's count of wrong guesses can
            // refuse it.
            return login(phone, codeFor(phone));
        }
        if (name == QLatin1String("removing another account's device")) {
            const QString victim = signIn(freshPhone(), QStringLiteral("victim-laptop"));
            const QString attacker = signIn(freshPhone(), QStringLiteral("mine"));
            // The device exists, but under the other account. The expected answer is the 404 of a
            // device that is not there, so it does not reveal that someone else has it.
            const QString answer = call("DELETE", QStringLiteral("/api/auth/devices/victim-laptop"), {}, attacker);
            // The first account's token must still work; an error answer alone would not show that
            // nothing was removed.
            return answer + QStringLiteral("; victim ") + call("GET", QStringLiteral("/api/auth/me"), {}, victim).left(3);
        }
        if (name == QLatin1String("deleting another account")) {
            const QString victimPhone = freshPhone();
            const QString victim = signIn(victimPhone, QStringLiteral("v"));
            const QString attacker = signIn(freshPhone(), QStringLiteral("a"));
            // signIn() has used up the first code, so a new one is needed. With it the request
            // holds a valid phone and code, and only the token belongs to the other account.
            sendCode(victimPhone);
            const QString answer = call("DELETE", QStringLiteral("/api/auth/account"),
                                        {{QStringLiteral("phone"), victimPhone}, {QStringLiteral("code"),
                                                                                  codeFor(victimPhone)}}, attacker);
            return answer + QStringLiteral("; victim ") + call("GET", QStringLiteral("/api/auth/me"), {}, victim).left(3);
        }
        if (name == QLatin1String("records that cannot be written")) {
            // A folder where the database's journal must go: every write fails.
            QDir(m_data->path()).mkdir(QStringLiteral("accounts.sqlite-journal"));
            // Sending a code has to record it, so the failed write shows in this answer. The
            // folder stays in place for the normal dictation that follows.
            return sendCode(freshPhone());
        }
        // 21 frames of 512 KiB are 11,010,048 bytes, 344 s at 32,000 bytes a second. Each frame is
        // half the size of the oversized message below, so it is the total that goes too far; the
        // row expects 20 frames to be counted before the close.
        if (name == QLatin1String("too much audio"))
            return socketAnswer(QList<QByteArray>(21, QByteArray(512 * 1024, '\x01'))); // 11 MB: 344 s
        // A single byte over 1 MiB. The row expects no audio frame to be counted, so the message
        // is refused whole.
        if (name == QLatin1String("oversized message"))
            return socketAnswer({QByteArray(1024 * 1024 + 1, '\x01')});
        // No audio follows "ready", so the socket stays silent until the idle clock of 1500 ms
        // ends it.
        if (name == QLatin1String("idle socket"))
            return socketAnswer({});
        if (name == QLatin1String("answers never read"))
            return unreadAnswers();
        if (name == QLatin1String("unmasked frame"))
            return unmaskedFrame();
        // No row expects this text, so a name without a branch fails its case and cannot pass
        // unnoticed.
        return QStringLiteral("unknown case");
    }

    // A stored recording: the shortest whole dictation.
    QString normalDictation()
    {
        QString why;
        const std::unique_ptr<WireClient> client = readySocket(&why);
        if (!client)
            return why;
        // Two frames, "foo" and "bar", so the result's six bytes and its fnv value also show that
        // both arrived, and in order.
        client->sendBinary("foo");
        client->sendBinary("bar");
        client->sendJson({{QStringLiteral("type"), QStringLiteral("stop")}, {QStringLiteral("duration"), 1.0}});
        const QString result = QStringLiteral("result: pcm bytes=6 fnv=bf9cf968");
        // When the result does not come, the events that did are returned, so the failed
        // comparison shows what happened instead.
        return client->waitForEvent(result, patienceMs) ? result : client->events().join(QStringLiteral(" | "));
    }

private slots:
    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        // The service is given this folder as its updates folder, so it is made before the start.
        QVERIFY(QDir(m_data->path()).mkdir(QStringLiteral("updates")));
        QFile archive(m_data->filePath(QStringLiteral("updates/") + QLatin1String(archiveName)));
        QVERIFY(archive.open(QIODevice::WriteOnly) && archive.resize(archiveBytes)); // sparse: zeros, no disk
        QFile manifest(m_data->filePath(QStringLiteral("updates/latest.json")));
        QVERIFY(manifest.open(QIODevice::WriteOnly) && manifest.write(R"({"version": "9"})") > 0);
        // The usual start of a case, with the shortened request clock. A case that needs another
        // clock starts its own service again, as the one with many tiny parts does.
        QVERIFY2(startService(requestTimeoutMs), qPrintable(m_service->errorString()));
    }

    void hostileRequests_data()
    {
        // The only column is the expected answer. The input is the row's name, which attack()
        // turns into requests.
        QTest::addColumn<QString>("answer");
        QTest::newRow("oversized body") << "413 请求体过大";
        QTest::newRow("oversized body after a fair request") << "413 请求体过大";
        QTest::newRow("oversized body after a pretended upgrade") << "413 请求体过大";
        QTest::newRow("chunked body") << "411 请求体必须给出长度";
        QTest::newRow("endless header") << "431 请求头过大";
        QTest::newRow("connection that sends nothing") << "closed";
        QTest::newRow("connection kept alive without a next request") << "closed";
        QTest::newRow("unfinished header") << "408 请求超时";
        QTest::newRow("unfinished body") << "408 请求超时";
        QTest::newRow("connections from one address") << "503 连接过多，请稍后再试";
        QTest::newRow("large bodies past their memory") << "503 服务繁忙，请稍后再试";
        QTest::newRow("upgrade on another path") << "404 此地址不接受 WebSocket";
        QTest::newRow("upgrade named inside another token") << "closed after an answer";
        QTest::newRow("upgrade named inside another token, with an unfinished body") << "408 请求超时";
        QTest::newRow("upgrade with an unfinished body") << "400 升级请求不能带请求体";
        QTest::newRow("upgrade the HTTP server does not take") << "400 WebSocket 升级请求无效";
        QTest::newRow("upgrade by POST") << "400 WebSocket 升级请求无效";
        QTest::newRow("upgrade without a key") << "400 WebSocket 升级请求无效";
        QTest::newRow("request after one that asked to close") << "closed after an answer";
        QTest::newRow("pipelined requests") << "closed after an answer";
        QTest::newRow("update files past their limit") << "503 服务繁忙，请稍后再试";
        QTest::newRow("ping sent with the upgrade") << "pcm bytes=6 fnv=6cff564b";
        QTest::newRow("dictation longer than the request clock") << "result: pcm bytes=6 fnv=6cff564b";
        QTest::newRow("recognition beside other requests") << "200 during recognition, then 503 文字识别超时";
        // Of three recognitions two run into the time limit and the third finds no place. The
        // order is the sorted one, not that in which the answers came.
        QTest::newRow("recognitions past the queue") << "503 文字识别超时; 503 文字识别超时; 503 服务繁忙，请稍后再试";
        QTest::newRow("image past the pixel bound") << "413 图片过大";
        QTest::newRow("feedback from one address") << "429 反馈过于频繁，请稍后再试; signed in 200";
        QTest::newRow("refused feedback from one address") << "429 反馈过于频繁，请稍后再试";
        QTest::newRow("feedback of many tiny parts") << "400 未知或重复的字段: x; /api/auth/me meanwhile 200";
        QTest::newRow("install report as plain text") << "415 请求体必须是 JSON";
        QTest::newRow("install report for another device") << "409 设备已上报";
        QTest::newRow("install reports from one address") << "429 操作太频繁，请稍后再试";
        QTest::newRow("phone with a trailing newline") << "400 手机号格式不正确";
        // For the 422 rows the text after the status is the refused member's name, which
        // answerText() takes from the end of its path.
        QTest::newRow("device id too long") << "422 device_id";
        QTest::newRow("device name too long") << "422 device_name";
        QTest::newRow("a device id that no path can name") << "422 device_id";
        QTest::newRow("guessing one number across codes") << "429 验证码错误次数过多，请一小时后再试";
        QTest::newRow("codes for one number") << "429 今日验证码次数已达上限，请明天再试";
        QTest::newRow("codes from one address") << "429 操作太频繁，请稍后再试";
        QTest::newRow("wrong codes from one address") << "429 验证码错误次数过多，请一小时后再试";
        QTest::newRow("removing another account's device") << "404 设备不存在; victim 200";
        QTest::newRow("deleting another account") << "400 手机号与当前账号不符; victim 200";
        QTest::newRow("records that cannot be written") << "500 服务器内部错误";
        // The service sends its error event before it closes, and the client sees both; the part
        // after " || " is the service's own log.
        QTest::newRow("too much audio") << "error audio_too_long: 音频过长 | closed 1009 || closed by the service (1009), "
                                           "20 audio frames, context in 0 frames";
        QTest::newRow("oversized message")
            << "closed 1009 || closed by the service (1009), 0 audio frames, context in 0 frames";
        QTest::newRow("answers never read") << "dropped with its answers unread, 0 audio frames, context in 0 frames";
        QTest::newRow("unmasked frame") << "close 1002 || closed by the service (1002), 0 audio frames, context in 0 frames";
        QTest::newRow("idle socket") << "error idle_timeout: 连接空闲超时 | closed 1008 || closed by the service (1008), "
                                        "0 audio frames, context in 0 frames";
    }

    void hostileRequests()
    {
        QFETCH(QString, answer);
        // A failed comparison returns at once, so the dictation below runs only after a case that
        // ended as expected.
        QCOMPARE(attack(QString::fromUtf8(QTest::currentDataTag())), answer);
        // Runs on the same service and from the same address as the case before it, so a case must
        // not leave that address shut out.
        QCOMPARE(normalDictation(), QStringLiteral("result: pcm bytes=6 fnv=bf9cf968"));
    }

    // Clients that ask for a release archive and never read it: one
    // pipelining 60 requests, 30 with one each. The service sends each file
    // a piece at a time, answers one request of a connection at a time and
    // cuts off a reader that does not read: its memory stays near where it
    // was (it held every answer whole before, 60 of them for the first
    // client), it answers another client meanwhile, and every one of these
    // connections ends. The figures are in bench/service_hostile_body.
    void unreadDownloads()
    {
        const QByteArray get = "GET /static/updates/" + QByteArray(archiveName) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Taken before any download starts, as the baseline for the growth measured at the end.
        const long before = serviceRssKb();
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        // 31 connections leave one place below both caps, on connections per address and on files
        // sent at once. The manifest request below needs exactly that place.
        for (int i = 0; i < 31; ++i) {
            clients.push_back(connection());
            QVERIFY(clients.back());
            clients.back()->setReadBufferSize(4096); // what arrives stays in the system's buffers, unread
            clients.back()->write(i == 0 ? get.repeated(60) : get);
        }
        long peak = before;
        // The condition of the wait also takes the samples: each time it is evaluated it reads the
        // memory once, so the peak is followed for as long as a client is connected.
        const auto watch = [&] {
            peak = std::max(peak, serviceRssKb());
            // A socket with a full read buffer stops reading and may not notice that the other
            // side has closed. So tcpEstablished() is asked here and not the socket's own state.
            return std::none_of(clients.begin(), clients.end(), [](const auto &client) { return tcpEstablished(*client); });
        };
        // Asked while the clients hold their downloads, before the wait for their end, to show
        // that they do not keep others from being served.
        QCOMPARE(call("GET", QStringLiteral("/static/updates/latest.json")).left(3), QStringLiteral("200"));
        QVERIFY2(QTest::qWaitFor(watch, patienceMs), "a client that does not read is still connected");
        // The figures are in kB, so the bound is 100 MiB; 60 archives held whole would take 480
        // MiB.
        QVERIFY2(peak - before < 100 * 1024, qPrintable(QStringLiteral("RSS %1 -> %2 kB").arg(before).arg(peak)));
    }

    // As many connections as one address may open, each sending its body a
    // byte at a time: the whole request has the request clock, so each is
    // answered 408 and closed, and a new request from the same address gets
    // through instead of 503 for as long as the trickle goes on.
    void trickledBodies()
    {
        // A thousand bytes at one every 300 ms would take 300 s, so no body can finish within the
        // request clock of 1500 ms.
        const QByteArray head = "POST /api/auth/send-code HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: 1000\r\n\r\n";
        std::vector<std::unique_ptr<QTcpSocket>> trickles;
        for (int i = 0; i < connectionsPerAddress; ++i) {
            trickles.push_back(connection());
            QVERIFY(trickles.back());
            trickles.back()->write(head);
        }
        QTimer drip;
        // The timer fires only while an event loop runs, which call() and the waits below provide.
        // Connections that the service has closed are skipped.
        connect(&drip, &QTimer::timeout, this, [&trickles] {
            for (const auto &trickle : trickles) {
                if (trickle->state() == QAbstractSocket::ConnectedState)
                    trickle->write(" ");
            }
        });
        drip.start(requestTimeoutMs / 5);
        QString fresh;
        QElapsedTimer clock;
        clock.start();
        // The first attempts may be refused, since the trickles hold every place of this address.
        // The loop asks again until one request gets through.
        while (fresh != QLatin1String("200") && clock.elapsed() < patienceMs) {
            fresh = call("GET", QStringLiteral("/static/updates/latest.json")).left(3);
            QTest::qWait(100);
        }
        QCOMPARE(fresh, QStringLiteral("200"));
        for (const auto &trickle : trickles) {
            QVERIFY(QTest::qWaitFor([&] { return trickle->state() != QAbstractSocket::ConnectedState; }, patienceMs));
            // Read after the close: the answer has stayed in the socket's buffer, and its status
            // line must be the first thing the service sent.
            QVERIFY2(trickle->readAll().startsWith("HTTP/1.1 408 "), "a trickled body was not answered 408");
        }
    }
};

PARLINO_TEST_GUILESS_MAIN(TestHostileRequests)
#include "tst_hostilerequests.moc"
