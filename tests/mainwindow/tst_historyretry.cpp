// Re-recognition of a stored recording against parlino-service: what is sent,
// how the record is replaced, and every way it can fail.
#include "AccountFixture.h"
#include "DebugLogText.h"
#include "LibraryFixture.h"
#include "RecognizedPcm.h"
#include "TestEnvironment.h"
#include "account/AuthManager.h"
#include "mainwindow/HistoryRetry.h"
#include "mainwindow/StoredRecording.h"
#include "shared/SettingsKeys.h"
#include "StoredHistory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// What the reference service answers for the PCM of a recording.
QString serviceText(const QString &path)
{
    // Leaves out the header, since only the PCM after it is recognised. A file that can't be
    // opened gives an empty text.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return recognizedPcmText(file.readAll().mid(StoredRecording::headerSize));
}

// A service that answers "start" with "ready" and "stop" with a result of
// the given number of characters, and keeps the last "start" it was sent.
class OutsizedService : public QObject
{
public:
    explicit OutsizedService(qsizetype resultChars) : m_resultChars(resultChars)
    {
        // Without a port given, Qt picks a free one, which httpBase() reads back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket *socket = m_server.nextPendingConnection();
            // Qt makes the socket a child of the server; here it moves to this object and stays
            // until the service is destroyed.
            socket->setParent(this);
            // Only text messages are handled. The binary audio frames have no receiver and are
            // dropped, so the result doesn't depend on the recording.
            connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &text) {
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                const QString type = message.value(QLatin1String("type")).toString();
                if (type == QLatin1String("start")) {
                    // A later session overwrites this, so start() is to be read after the retry it
                    // belongs to.
                    m_start = message;
                    socket->sendTextMessage(QStringLiteral("{\"type\":\"ready\"}"));
                }
                else if (type == QLatin1String("stop"))
                    socket->sendTextMessage(QStringLiteral("{\"type\":\"result\",\"text\":\"%1\"}")
                                                .arg(QString(m_resultChars, QLatin1Char('x'))));
            });
        });
    }
    QString httpBase() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QJsonObject start() const { return m_start; }

private:
    QWebSocketServer m_server {QStringLiteral("outsized"), QWebSocketServer::NonSecureMode};
    const qsizetype m_resultChars;
    QJsonObject m_start;
};

} // namespace

// One account stays signed in for all tests. Each test starts from a new history folder, and one
// that signs out or changes the service base restores that before its first check, as a failing
// check leaves the function at once.
class TestHistoryRetry : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;
    // Holds a reference to the settings inside m_fixture, so it is declared after it and destroyed
    // before it.
    std::unique_ptr<LibraryFixture> m_library;

    // Runs one re-recognition to its end; returns the error, empty on success.
    QString retry(HistoryRetry &retry, const TranscriptionRecord &record)
    {
        // Connected before the start, so that an outcome reported within retry() itself is caught
        // too.
        QSignalSpy finished(&retry, &HistoryRetry::finished);
        retry.retry(record);
        // wait() waits for a further signal, so it is skipped when the outcome is already there.
        // The lambda is needed because QVERIFY returns without a value, which a function returning
        // QString doesn't allow. After a timeout the caller gets "<no outcome>", which matches no
        // expected error.
        if (finished.isEmpty())
            [&] { QVERIFY(finished.wait(40000)); }();
        return finished.isEmpty() ? QStringLiteral("<no outcome>") : finished.first().at(1).toString();
    }

    // A new history holding one failed record with a recording of pcmBytes.
    TranscriptionRecord aloneInHistory(qsizetype pcmBytes)
    {
        // The order matters: the reset chooses the folder, the recording goes into it, and
        // loadHistory() then reopens that same folder, so the file is still there when the record
        // points to it.
        m_library->resetHistory();
        const QString path = m_library->writeRecording(QStringLiteral("take.wav"), pcmBytes);
        const TranscriptionRecord failed = LibraryFixture::record(QStringLiteral("失败"), 3, true, path);
        m_library->loadHistory({failed});
        return failed;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
        QVERIFY(m_fixture.signIn(m_fixture.freshPhone()));
        m_library = std::make_unique<LibraryFixture>(m_fixture.settings());
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("file");      // "pcm:N" (recorder's header and N bytes), "missing", "junk", "huge"
        QTest::addColumn<QString>("scenario");  // for the service
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("error");     // empty: success
        QTest::addColumn<QString>("text");      // "<pcm>": what the service derives from the PCM
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<int>("frames");        // binary frames the service counted; -1: not asked

        // One byte is 1/32000 of a second, which the log shows as 0.0s, and it still makes a
        // frame.
        QTest::newRow("one byte") << "pcm:1" << "" << true << "" << "<pcm>" << "[Pipeline] stop sent, duration=0.0s" << 1;
        // A frame carries up to 32000 bytes, one second of sound: 96000 bytes make three frames,
        // and the extra byte of the next row makes a fourth.
        QTest::newRow("three seconds") << "pcm:96000" << "" << true << "" << "<pcm>"
                                       << "[Pipeline] stop sent, duration=3.0s" << 3;
        QTest::newRow("three seconds and a byte") << "pcm:96001" << "" << true << "" << "<pcm>" << "[Pipeline] start sent" << 4;
        // Percent-encoded because the text travels in the query of the address.
        QTest::newRow("long Chinese result") << "pcm:32000" << QStringLiteral("&scenario=text=") + QString::fromUtf8(QUrl::toPercentEncoding(QString(300, QChar(0x8bed))))
                                             << true << "" << QString(300, QChar(0x8bed)) << "" << 1;
        // An empty text is a success, so it replaces the failure like any other result.
        QTest::newRow("empty result") << "pcm:32000" << "&scenario=text=" << true << "" << "" << "" << 1;
        QTest::newRow("header only") << "pcm:0" << "" << true << "录音文件太小" << "" << "" << -1;
        QTest::newRow("missing file") << "missing" << "" << true << "录音文件不存在" << "" << "" << -1;
        QTest::newRow("not our recording") << "junk" << "" << true << "录音文件格式不对" << "" << "" << -1;
        QTest::newRow("huge file") << "huge" << "" << true << "录音文件过大" << "" << "" << -1;
        QTest::newRow("logged out") << "pcm:3200" << "" << false << "请先登录" << "" << "" << -1;
        // An error from the service and a lost connection both end in the same message as a
        // network failure.
        QTest::newRow("service error") << "pcm:3200" << "&scenario=error_instead_of_result=asr_failed" << true
                                       << "网络连接失败，请重试" << "" << "" << -1;
        QTest::newRow("connection lost at stop") << "pcm:3200" << "&scenario=close_after=stop" << true
                                                 << "网络连接失败，请重试" << "" << "" << -1;
    }
    void outcomes()
    {
        QFETCH(QString, file);
        QFETCH(QString, scenario);
        QFETCH(bool, loggedIn);
        QFETCH(QString, error);
        QFETCH(QString, text);
        QFETCH(QString, logLine);
        QFETCH(int, frames);

        m_library->resetHistory();
        // Never created, so this path serves the "missing" row as it stands. The other rows
        // replace it.
        QString path = m_library->history().recordingsDir() + QStringLiteral("/missing.wav");
        if (file.startsWith(QLatin1String("pcm:"))) {
            path = m_library->writeRecording(QStringLiteral("take.wav"), file.mid(4).toLongLong());
        } else if (file == QLatin1String("junk") || file == QLatin1String("huge")) {
            // Called for the folder and the path only: opening with WriteOnly truncates the file,
            // so the header is gone again and the new size is reached without a valid one.
            path = m_library->writeRecording(QStringLiteral("take.wav"), 0);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The huge file is one byte over the limit, the smallest size that must be refused.
            // resize() sets the length without the test having to hold the data in memory.
            QVERIFY(f.resize(file == QLatin1String("junk") ? 5000
                                                             : StoredRecording::headerSize + StoredRecording::maxPcmBytes + 1));
        }
        // A failure is stored without a duration.
        TranscriptionRecord failed = LibraryFixture::record(QStringLiteral("网络连接失败，请重试"), 3, true, path);
        failed.duration.reset();
        // The newer record takes index 0 and the retried one index 1, so the checks below also
        // show that a retry leaves the order alone.
        m_library->loadHistory({LibraryFixture::record(QStringLiteral("较新的记录"), 1), failed});
        if (text == QLatin1String("<pcm>"))
            text = serviceText(path);

        if (!loggedIn)
            m_fixture.signOut();
        HistoryRetryOptions options;
        options.extraQuery = scenario;
        HistoryRetry retrier(m_library->services(), m_fixture.auth(), m_fixture.proxy(), options);
        // The log goes on across the rows, so only what is added from here on belongs to this
        // retry.
        const qsizetype logStart = debugLogText().size();
        const QString outcome = retry(retrier, failed);
        // Done before the checks: a failing one would return and leave the rows after it signed
        // out.
        if (!loggedIn)
            QVERIFY(m_fixture.signIn(m_fixture.freshPhone()));
        QCOMPARE(outcome, error);
        // The mark is gone once the outcome is out, so the card can be used again.
        QVERIFY(!retrier.isRunning(failed.id));
        if (!logLine.isEmpty())
            QVERIFY2(debugLogText().mid(logStart).contains(logLine), qPrintable(debugLogText().mid(logStart)));
        if (frames >= 0) {
            // The service prints this line with its counts for a connection, possibly after the
            // client has its result, hence the wait.
            const QString ended = m_fixture.service().waitForLine(QStringLiteral("parlino-service connection"), 10000);
            QVERIFY2(ended.contains(QStringLiteral(", %1 audio frames, context in 0 frames").arg(frames)), qPrintable(ended));
        }

        const TranscriptionRecord after = m_library->history().records().at(1);
        if (!error.isEmpty()) {
            // A failed retry changes nothing, not even the stored message: a record with a network
            // error keeps it although this attempt failed on a missing file.
            QCOMPARE(after, failed);
            return;
        }
        QCOMPARE(after.id, failed.id);
        QCOMPARE(after.date, failed.date);
        // The recording's length: one second per 32000 bytes.
        QCOMPARE(after.duration, std::optional<double>((QFileInfo(path).size() - StoredRecording::headerSize) / 32000.0));
        QCOMPARE(after.audioFilePath, failed.audioFilePath);
        QCOMPARE(after.status, TranscriptionRecord::successStatus);
        QCOMPARE(after.text, text);
        QVERIFY(!after.errorMessage);
        // The store writes in the background, so the file may lag behind the records in memory
        // until this returns.
        m_library->history().waitForPendingWrites();
        QCOMPARE(storedHistory(m_library->history().filePath()).at(1), after);
    }

    // While one runs for a record, a second press does nothing; a record
    // deleted meanwhile stays deleted.
    void runningRetryOfADeletedRecord()
    {
        const TranscriptionRecord failed = aloneInHistory(32000);
        HistoryRetryOptions options;
        // Holds the result back for three seconds, which leaves time to delete the record while
        // the session waits for it.
        options.extraQuery = QStringLiteral("&scenario=result_delay_ms=3000");
        HistoryRetry retrier(m_library->services(), m_fixture.auth(), m_fixture.proxy(), options);
        QSignalSpy finished(&retrier, &HistoryRetry::finished);
        QSignalSpy running(&retrier, &HistoryRetry::runningChanged);
        retrier.retry(failed);
        QVERIFY(retrier.isRunning(failed.id));
        retrier.retry(failed);
        // A second run would have sent the signal again.
        QCOMPARE(running.count(), 1);
        const qsizetype logStart = debugLogText().size();
        // Once the recording is on its way, the record (and the file) go.
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().mid(logStart).contains(QStringLiteral("[Pipeline] stop sent")), 20000);
        m_library->history().deleteRecord(failed);
        QVERIFY(finished.wait(40000));
        QCOMPARE(finished.count(), 1);
        // The missing record is no error: the retry finishes with an empty message and drops the
        // result.
        QCOMPARE(finished.first().at(1).toString(), QString());
        QVERIFY(m_library->history().records().isEmpty());
    }

    // The service never says "ready": the wait ends and the card may try again.
    void serviceNeverReady()
    {
        const TranscriptionRecord failed = aloneInHistory(3200);
        HistoryRetryOptions options;
        // Shortened so that the test doesn't sit out the usual wait for "ready".
        options.timeouts.ready = 500ms;
        options.extraQuery = QStringLiteral("&scenario=no_ready");
        HistoryRetry retrier(m_library->services(), m_fixture.auth(), m_fixture.proxy(), options);
        QCOMPARE(retry(retrier, failed), QStringLiteral("网络连接失败，请重试"));
        QCOMPARE(m_library->history().records().first(), failed);
    }

    // A result beyond any dictation's size ends the session instead of
    // filling memory; a large one below the bound is taken.
    void outsizedResult_data()
    {
        QTest::addColumn<qsizetype>("chars");
        QTest::addColumn<QString>("error");
        // The two sizes lie on either side of the bound. The text is plain ASCII, so characters
        // and bytes are the same number.
        QTest::newRow("3 MB") << qsizetype(3 * 1024 * 1024) << "";
        QTest::newRow("5 MB") << qsizetype(5 * 1024 * 1024) << "网络连接失败，请重试";
    }
    void outsizedResult()
    {
        QFETCH(qsizetype, chars);
        QFETCH(QString, error);
        OutsizedService service(chars);
        // The client reads the base at every request, so the next retry goes to this service
        // without a new client.
        m_fixture.settings().setValue(SettingsKeys::proxyServerBase, service.httpBase());
        const TranscriptionRecord failed = aloneInHistory(3200);
        HistoryRetry retrier(m_library->services(), m_fixture.auth(), m_fixture.proxy());
        const QString outcome = retry(retrier, failed);
        // Back to the shared service before the checks, since the local one ends with this
        // function.
        m_fixture.setReachable(true);
        QCOMPARE(outcome, error);
        // On success the whole text must have arrived uncut. A failed record holds only a message,
        // so its text has size 0.
        QCOMPARE(m_library->history().records().first().text.size(), error.isEmpty() ? chars : 0);
    }

    // The recording goes with the words a dictation starts with: the
    // engines, the typed and the learned hot words, the mis-heard forms.
    void sendsTheWordsADictationSends()
    {
        OutsizedService service(4);
        m_fixture.settings().setValue(SettingsKeys::proxyServerBase, service.httpBase());
        HotWordStore &hotWords = m_library->hotWords();
        // Learned and typed words are added in turns, so the checks show that they are sorted into
        // separate lists by their origin.
        hotWords.addLearnedPair(QStringLiteral("酷伯"), QStringLiteral("Kubernetes"));
        hotWords.addWord(QStringLiteral("帕里诺"));
        // Without a mis-heard form the word goes into the learned list but adds no entry to the
        // replacements.
        hotWords.addLearnedPair(std::nullopt, QStringLiteral("QCoro"));
        const TranscriptionRecord failed = aloneInHistory(3200);
        HistoryRetry retrier(m_library->services(), m_fixture.auth(), m_fixture.proxy());
        const QString outcome = retry(retrier, failed);
        m_fixture.setReachable(true);
        // Takes the words out before the checks, so that a failing one doesn't leave them in the
        // shared library.
        hotWords.clearAll();
        QCOMPARE(outcome, QString());
        const QJsonObject start = service.start();
        QCOMPARE(start.value(QLatin1String("engines")).toArray(),
                 QJsonArray::fromStringList(m_library->services().prompts.engineNames()));
        QCOMPARE(start.value(QLatin1String("hot_words_manual")).toArray(), QJsonArray({QStringLiteral("帕里诺")}));
        QCOMPARE(start.value(QLatin1String("hot_words_auto")).toArray(),
                 QJsonArray({QStringLiteral("Kubernetes"), QStringLiteral("QCoro")}));
        QCOMPARE(start.value(QLatin1String("hot_word_replacements")).toObject(),
                 QJsonObject({{QStringLiteral("酷伯"), QStringLiteral("Kubernetes")}}));
        // The key has to be absent altogether; an empty value would fail here as well.
        QVERIFY(!start.contains(QLatin1String("active_app_bundle")));
    }
};

// Nothing here opens a window, so QCoreApplication is enough for the event loop that the sockets
// and timers need.
PARLINO_TEST_MAIN_IMPL(TestHistoryRetry, QCoreApplication)
#include "tst_historyretry.moc"
