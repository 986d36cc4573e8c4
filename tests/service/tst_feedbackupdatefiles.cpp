// The service's feedback route and update folder, in process: what each
// request is answered and what ends up on disk.
#include "FeedbackApi.h"
#include "TokenRegistry.h"
#include "UpdateFiles.h"

#include <QDir>
#include <QHttpServer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Used both in the Content-Type header and in the body. The two must agree for the parts to be
// found, and no part's content may contain it.
const QByteArray boundary = "Boundary-TEST";

// Builds one part: delimiter line, headers, blank line, content. The line break after the content
// belongs to the next delimiter, so a part without a closing() or another part behind it is
// incomplete. The name is inserted unchanged, which lets a case send one that contains a path.
QByteArray part(const QByteArray &name, const QByteArray &content)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"f\"\r\n"
           + "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}

// The two additional dashes at the end mark the end of the whole body.
QByteArray closing() { return "--" + boundary + "--\r\n"; }

// The status stays 0 when no HTTP answer came.
struct Answer {
    int status = 0;
    QByteArray body;
};

} // namespace

// Runs FeedbackApi and UpdateFiles on one HTTP server inside the test and talks to them through a
// real network client. Server and client share a single thread, so a request is only answered
// while finish() runs the event loop. The server and the folders last for the whole class, and the
// cases run in the order they are declared: refusedReports() expects an empty feedback folder and
// so has to stay ahead of the case that stores reports. The update files, in contrast, are written
// anew for each row.
class TestFeedbackUpdateFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The tokens and the server are declared before the two handlers built on them, so they are
    // destroyed after them.
    TokenRegistry m_tokens;
    QHttpServer m_http;
    std::unique_ptr<FeedbackApi> m_feedback;
    std::unique_ptr<UpdateFiles> m_updates;
    QNetworkAccessManager m_network;
    QString m_base;

    QString feedbackFolder() const { return m_dir.filePath(QStringLiteral("feedback")); }
    // Each stored report is one subfolder, so the length of this list is the number of reports. A
    // folder that does not exist gives an empty list.
    QStringList reports() const { return QDir(feedbackFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    // Takes over the reply and deletes it at the end. After ten seconds without an answer the
    // status is 0.
    Answer finish(QNetworkReply *raw)
    {
        std::unique_ptr<QNetworkReply> reply(raw);
        QSignalSpy finished(raw, &QNetworkReply::finished);
        // A reply that is already finished sends no further signal, and waiting for one would use
        // up the full ten seconds.
        if (!raw->isFinished())
            finished.wait(10000);
        return Answer {raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), raw->readAll()};
    }

    Answer post(const QByteArray &body, const QByteArray &contentType = "multipart/form-data; boundary=" + boundary,
                const QByteArray &token = {})
    {
        QNetworkRequest request(QUrl(m_base + QStringLiteral("/api/feedback")));
        request.setRawHeader("Content-Type", contentType);
        // Without a token the report goes out anonymously, which the route accepts too.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        return finish(m_network.post(request, body));
    }

    Answer get(const QString &path) { return finish(m_network.get(QNetworkRequest(QUrl(m_base + path)))); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The only token the registry knows; any other string is an unknown one.
        m_tokens.setStatus(QStringLiteral("good-token"), TokenStatus::Valid);
        // The limits are small so that small bodies reach them: a log of 5000 bytes exceeds the
        // 4096 allowed for one request, a third report exceeds the count of 2, and two logs of
        // 3000 bytes exceed the total of 5000.
        m_feedback = std::make_unique<FeedbackApi>(m_http, m_tokens, feedbackFolder(), FeedbackApi::Limits {4096, 2, 5000, 100});
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("updates"))));
        m_updates = std::make_unique<UpdateFiles>(m_http, m_dir.filePath(QStringLiteral("updates")));
        // Port 0 lets the system pick a free one, so parallel test runs do not collide. The routes
        // are set up before the server starts to listen.
        const quint16 port = m_http.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port != 0);
        // The address is written as a number to match the IPv4 address the server listens on; a
        // host name could resolve to IPv6.
        m_base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    void refusedReports_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray multipart = "multipart/form-data; boundary=" + boundary;
        const QByteArray metadata = part("metadata", "{}");

        QTest::newRow("not multipart") << QByteArray("application/json") << QByteArray("{}") << 400;
        // The metadata is complete and valid here, so only the missing end can be the reason for
        // the refusal.
        QTest::newRow("no closing delimiter") << multipart << metadata << 400;
        QTest::newRow("no metadata") << multipart << part("log", "x") + closing() << 400;
        // Valid JSON, but an array and not an object.
        QTest::newRow("metadata not a JSON object") << multipart << part("metadata", "[1]") + closing() << 400;
        QTest::newRow("unknown part") << multipart << metadata + part("script", "x") + closing() << 400;
        // Thirty empty parts of 117 bytes and the closing line come to 3529 bytes, below the limit
        // of 4096. The refusal is therefore about the name and not about the size.
        QTest::newRow("many parts of an unknown name") << multipart << part("x", {}).repeated(30) + closing() << 400;
        QTest::newRow("part twice") << multipart << metadata + part("log", "a") + part("log", "b") + closing() << 400;
        QTest::newRow("part name with a path") << multipart << metadata + part("../log", "a") + closing() << 400;
        QTest::newRow("larger than the limit") << multipart << metadata + part("log", QByteArray(5000, 'x')) + closing()
                                               << 413;
    }

    void refusedReports()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const Answer answer = post(body, contentType);
        QCOMPARE(answer.status, status);
        QVERIFY(!answer.body.isEmpty());
        // A refused report must leave nothing behind, not even an empty folder.
        QCOMPARE(reports(), QStringList());
    }

    // Stored whole, with who sent it; past the caps on count and total size
    // the oldest reports make room for the new one.
    void storedReportsAndTheirLimit()
    {
        // The log ends in a line break of its own, directly before the one that belongs to the
        // delimiter. Only the latter may be removed, which the comparison with the stored file
        // checks.
        const QByteArray body = part("metadata", "{\"userNote\":\"n\"}") + part("log", "tail\r\n") + closing();
        Answer answer = post(body, "multipart/form-data; boundary=" + boundary, "good-token");
        QCOMPARE(answer.status, 200);
        QCOMPARE(reports().size(), 1);
        // Remembered so that the case can later tell which report had to go.
        const QString firstName = reports().constFirst();
        const QString first = QDir(feedbackFolder()).filePath(firstName);
        QFile log(first + QStringLiteral("/debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("tail\r\n"));
        // No recording was sent, so no empty file may stand in for it.
        QVERIFY(!QFileInfo::exists(first + QStringLiteral("/recording.wav")));
        QFile received(first + QStringLiteral("/received.json"));
        QVERIFY(received.open(QIODevice::ReadOnly));
        QVERIFY(received.readAll().contains("\"authenticated\": true"));
        // A recording, a log and a phone number: for the service's user only.
        const QFile::Permissions folderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
        // Compared for equality, so a single right for the group or others would fail.
        QCOMPARE(QFileInfo(feedbackFolder()).permissions(), folderMode);
        QCOMPARE(QFileInfo(first).permissions(), folderMode);
        for (const QString &name : QDir(first).entryList(QDir::Files))
            QCOMPARE(QFileInfo(first + QLatin1Char('/') + name).permissions(),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

        // A token that is not known does not block the report; it is stored like an anonymous one.
        QCOMPARE(post(body, "multipart/form-data; boundary=" + boundary, "unknown-token").status, 200);
        QCOMPARE(reports().size(), 2);
        answer = post(body);
        QCOMPARE(answer.status, 200);
        // The third report brings the count over 2, so it stays at 2 and the first one is gone.
        QCOMPARE(reports().size(), 2);
        QVERIFY(!reports().contains(firstName));

        // Two large reports do not fit the total size together: the older goes too.
        const QByteArray large = part("metadata", "{}") + part("log", QByteArray(3000, 'x')) + closing();
        QCOMPARE(post(large).status, 200);
        // After the first large report one small one is still there. The second pushes that out by
        // count, and the remaining two logs of 3000 bytes exceed 5000 together, so only the newest
        // stays.
        QCOMPARE(post(large).status, 200);
        QCOMPARE(reports().size(), 1);
        QCOMPARE(QFileInfo(QDir(feedbackFolder()).filePath(reports().constFirst() + QStringLiteral("/debug.log"))).size(), 3000);
    }

    void updateFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("manifest") << QStringLiteral("/static/updates/latest.json") << 200 << QByteArray("{\"version\":\"2\"}");
        QTest::newRow("archive") << QStringLiteral("/static/updates/ParlinoOnline-2.tar.gz") << 200 << QByteArray("gz");
        QTest::newRow("missing") << QStringLiteral("/static/updates/other.json") << 404 << QByteArray();
        // This file does exist in the folder, so the 404 comes from its leading dot.
        QTest::newRow("hidden file") << QStringLiteral("/static/updates/.secret") << 404 << QByteArray();
        // The slash is sent encoded, since a plain "../" could already be resolved by the client.
        // Once decoded, the path would lead to the file "secret" beside the update folder.
        QTest::newRow("escaped parent") << QStringLiteral("/static/updates/..%2Fsecret") << 404 << QByteArray();
        QTest::newRow("folder") << QStringLiteral("/static/updates/sub") << 404 << QByteArray();
    }

    void updateFolder()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const QString folder = m_dir.filePath(QStringLiteral("updates"));
        const auto write = [](const QString &file, const QByteArray &content) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(content);
        };
        // Written again before every row, because Qt Test calls this function once per row.
        write(folder + QStringLiteral("/latest.json"), "{\"version\":\"2\"}");
        write(folder + QStringLiteral("/ParlinoOnline-2.tar.gz"), "gz");
        write(folder + QStringLiteral("/.secret"), "no");
        // Lies outside the update folder, so that the row with the escaped parent has a real file
        // to miss.
        write(m_dir.filePath(QStringLiteral("secret")), "no");
        QDir(folder).mkpath(QStringLiteral("sub"));

        const Answer answer = get(path);
        QCOMPARE(answer.status, status);
        // For a 404 only the status counts; its body is left open.
        if (status == 200)
            QCOMPARE(answer.body, body);
    }
};

// Creates a QCoreApplication without a GUI, whose event loop both the server and the client depend
// on.
QTEST_GUILESS_MAIN(TestFeedbackUpdateFiles)
#include "tst_feedbackupdatefiles.moc"
