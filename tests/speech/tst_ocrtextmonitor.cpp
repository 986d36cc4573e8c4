#include "platform/ScreenCapturer.h"
#include "platform/TextRecognizer.h"
#include "shared/AppPaths.h"
#include "shared/NotificationCenter.h"
#include "shared/APIProxy.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/HotWordStore.h"
#include "speech/OCRTextMonitor.h"

#include "ScriptedHttpServer.h"
#include "ServiceProcess.h"

#include <QBuffer>
#include <QCoroTask>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// The service refuses PNG images larger than this.
constexpr qsizetype CorrectionApi_maxImageBytes = 8 * 1024 * 1024;

// A desktop whose text the test changes: every capture is a blank image of
// the desktop's size, and recognising it gives the lines the test set, with
// their boxes; a region's recognition gives the lines that fall into it.
class ScriptedDesktop : public ScreenCapturer, public TextRecognizer
{
public:
    QImage captureDesktop() override
    {
        while (holdCaptures)
            QThread::msleep(1);
        ++captures;
        if (failCaptures)
            return {};
        QImage image(1280, 800, QImage::Format_RGB32);
        image.fill(Qt::white);
        if (render) {
            QMutexLocker lock(&mutex);
            QPainter painter(&image);
            QFont font(QStringLiteral("Noto Sans CJK SC"));
            font.setPixelSize(26);
            painter.setFont(font);
            painter.setPen(Qt::black);
            for (const RecognizedLine &l : lines)
                painter.drawText(l.box, Qt::AlignLeft | Qt::AlignVCenter, l.text);
        }
        return image;
    }
    QImage captureRegion(const QRect &region) override
    {
        ++regionCaptures;
        {
            QMutexLocker lock(&mutex);
            regions.insert(region);
        }
        return captureDesktop().copy(region);
    }
    QSet<QRect> askedRegions()
    {
        QMutexLocker lock(&mutex);
        return regions;
    }

    TextRecognition recognize(const QImage &image, std::chrono::milliseconds, std::stop_token,
                              const EnoughText &) override
    {
        ++recognitions;
        QMutexLocker lock(&mutex);
        TextRecognition result;
        if (image.width() == 1280 && image.height() == 800) {
            result.lines = lines;
            return result;
        }
        // A region: the lines that lie inside the watched area.
        for (const RecognizedLine &line : lines) {
            if (watched.contains(line.box))
                result.lines << line;
        }
        return result;
    }

    void setLines(QList<RecognizedLine> newLines)
    {
        QMutexLocker lock(&mutex);
        lines = std::move(newLines);
    }
    void setWatched(QRect rect)
    {
        QMutexLocker lock(&mutex);
        watched = rect;
    }

    std::atomic<int> captures {0}; // of the whole desktop or a region
    std::atomic<int> regionCaptures {0};
    std::atomic<int> recognitions {0};
    std::atomic<bool> failCaptures {false};
    std::atomic<bool> holdCaptures {false};
    bool render = false; // draw the lines, for a recogniser that reads pixels

private:
    QMutex mutex;
    QList<RecognizedLine> lines;
    QRect watched;
    QSet<QRect> regions;
};

RecognizedLine line(const QString &text, QRect box, double confidence = 0.9)
{
    RecognizedLine l;
    l.text = text;
    l.box = box;
    l.confidence = confidence;
    return l;
}

const QRect fieldBox(200, 300, 400, 30);

} // namespace

class TestOCRTextMonitor : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServiceProcess> m_service; // shared by the rows of a table

    // The service, started at the first call; none when it cannot start.
    ServiceProcess *service()
    {
        if (!m_service) {
            m_service = std::make_unique<ServiceProcess>();
            if (!m_service->start()) {
                qWarning() << m_service->errorString();
                m_service.reset();
            }
        }
        return m_service.get();
    }

    struct Fixture {
        QTemporaryDir dir;
        Settings settings {dir.filePath(QStringLiteral("settings.ini"))};
        HotWordStore hotWords {settings};
        std::shared_ptr<ScriptedDesktop> desktop = std::make_shared<ScriptedDesktop>();
        QStringList log;
        std::function<void(const QString &)> onLog;
        std::optional<QString> token; // logged out unless a test signs in
        APIProxy proxy {settings};
        bool passwordFocus = false;
        std::unique_ptr<OCRTextMonitor> monitor;
        QList<QPair<QString, std::optional<QString>>> shown;

        explicit Fixture(OCRTextMonitorConfig config = fastConfig())
        {
            settings.setValue(SettingsKeys::autoHotWordEnabled, true);
            proxy.setServerBase(QStringLiteral("http://127.0.0.1:9"));
            OCRTextMonitor::Dependencies deps {
                settings, hotWords, desktop, desktop,
                [this] { return token; },
                proxy,
                [this](const QString &message) {
                    log << message;
                    if (onLog)
                        onLog(message);
                },
                [this]() -> QCoro::Task<bool> { co_return passwordFocus; },
            };
            monitor = std::make_unique<OCRTextMonitor>(deps, config);
            monitor->setOnWordSuggestion([this](const QString &right, const std::optional<QString> &wrong) {
                shown.append({right, wrong});
            });
            desktop->setWatched(fieldBox.adjusted(-60, -60, 60, 60));
        }

        static OCRTextMonitorConfig fastConfig()
        {
            OCRTextMonitorConfig config;
            config.startDelay = std::chrono::milliseconds(1);
            config.pollInterval = std::chrono::milliseconds(5);
            config.maxPollCount = 20;
            return config;
        }

        bool logHas(const QString &part) const { return !log.filter(part).isEmpty(); }

        // The user corrects the name 张珊 into 张三 and moves on to other
        // work; returns once the watch's final stage is done.
        void correctAName()
        {
            QSignalSpy done(monitor.get(), &OCRTextMonitor::finalStageDone);
            desktop->setLines({line(QStringLiteral("我和张珊去公园"), fieldBox)});
            monitor->startMonitoring(QStringLiteral("我和张珊去公园"));
            QTRY_VERIFY(logHas(QStringLiteral("开始监听")));
            desktop->setLines({line(QStringLiteral("我和张三去公园"), fieldBox)});
            const int seen = desktop->recognitions.load();
            QTRY_VERIFY(desktop->recognitions.load() > seen + 1); // a whole poll saw the correction
            desktop->setLines({line(QStringLiteral("abcdefghijklmn"), fieldBox)});
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
        }
    };

private slots:
    void switchedOffOrEmptyStartsNothing()
    {
        Fixture f;
        f.settings.setValue(SettingsKeys::autoHotWordEnabled, false);
        f.monitor->startMonitoring(QStringLiteral("你好"));
        QVERIFY(!f.monitor->isMonitoring());
        QCOMPARE(f.log, QStringList {QStringLiteral("[OCRMonitor] 自动热词已关闭，跳过")});

        f.settings.setValue(SettingsKeys::autoHotWordEnabled, true);
        f.log.clear();
        f.monitor->startMonitoring(QString());
        QVERIFY(!f.monitor->isMonitoring());
        QVERIFY(f.log.isEmpty());
        QTest::qWait(30);
        QCOMPARE(f.desktop->captures.load(), 0);
    }

    void aPasswordFieldStartsNoWatch()
    {
        Fixture f;
        f.passwordFocus = true;
        f.desktop->setLines({line(QStringLiteral("我和张珊去公园"), fieldBox)});
        f.monitor->startMonitoring(QStringLiteral("我和张珊去公园"));
        QTRY_VERIFY(!f.monitor->isMonitoring());
        QTest::qWait(30);
        QCOMPARE(f.desktop->captures.load(), 0);
    }

    void textNotOnScreenGivesUp()
    {
        Fixture f;
        f.desktop->setLines({line(QStringLiteral("完全无关的一行"), fieldBox)});
        f.monitor->startMonitoring(QStringLiteral("我和张珊去公园"));
        QTRY_VERIFY(f.logHas(QStringLiteral("找不到注入文字")));
        QVERIFY(!f.monitor->isMonitoring());
        QCOMPARE(f.desktop->captures.load(), 1);
        QCOMPARE(f.log.last(), QStringLiteral("[OCRMonitor] 停止监听"));
    }

    // The user corrects the text, then moves on (the region changes beyond
    // recognition three polls in a row): the last clean frame is analysed.
    void aCorrectionFollowedByOtherWorkAnalysesTheLastCleanFrame()
    {
        Fixture f;
        QSignalSpy done(f.monitor.get(), &OCRTextMonitor::finalStageDone);
        f.desktop->setLines({line(QStringLiteral("我和张珊去公园"), fieldBox)});
        f.monitor->startMonitoring(QStringLiteral("我和张珊去公园"));
        QTRY_VERIFY(f.logHas(QStringLiteral("开始监听")));
        QCOMPARE(f.monitor->monitorRect(), fieldBox.adjusted(-60, -60, 60, 60));

        f.desktop->setLines({line(QStringLiteral("我和张三去公园"), fieldBox)});
        const int seen = f.desktop->recognitions.load();
        QTRY_VERIFY(f.desktop->recognitions.load() > seen + 1); // a whole poll saw the correction
        f.desktop->setLines({line(QStringLiteral("abcdefghijklmn"), fieldBox)});
        QTRY_COMPARE(done.size(), 1);
        QVERIFY(f.logHas(QStringLiteral("确认巨大 diff")));
        // Logged out: the final frame's own text is analysed, the judgement is skipped.
        QVERIFY(f.logHas(QStringLiteral("PaddleOCR 最终帧失败")));
        QVERIFY2(f.logHas(QStringLiteral("\"珊\"→\"三\"")), qPrintable(f.log.join(QLatin1Char('\n'))));
        QVERIFY(f.logHas(QStringLiteral("LLM热词: 无JWT，跳过")));
        QVERIFY(!f.monitor->isMonitoring());
        // Only the first look takes the whole desktop; every poll reads the watched region alone.
        QVERIFY(f.desktop->regionCaptures.load() > 2);
        QCOMPARE(f.desktop->captures.load() - f.desktop->regionCaptures.load(), 1);
        QCOMPARE(f.desktop->askedRegions(), QSet<QRect>{fieldBox.adjusted(-60, -60, 60, 60)});
    }

    void aHugeChangeAgainstAnEmptyBaselineOnlyResetsIt()
    {
        Fixture f;
        // The region first shows nothing readable, then the text.
        f.desktop->setWatched(QRect());
        f.desktop->setLines({line(QStringLiteral("我和张珊去公园"), fieldBox)});
        f.monitor->startMonitoring(QStringLiteral("我和张珊去公园"));
        QTRY_VERIFY(f.logHas(QStringLiteral("开始监听")));
        f.desktop->setWatched(fieldBox.adjusted(-60, -60, 60, 60));
        QTRY_VERIFY(f.logHas(QStringLiteral("上一帧为空，忽略巨大 diff，重置基线")));
        QVERIFY(!f.logHas(QStringLiteral("连续第")));
        QVERIFY(f.monitor->isMonitoring());
    }

    void pollingEndsAtTheLimit()
    {
        Fixture f;
        QSignalSpy finished(f.monitor.get(), &OCRTextMonitor::watchFinished);
        QSignalSpy done(f.monitor.get(), &OCRTextMonitor::finalStageDone);
        f.desktop->setLines({line(QStringLiteral("我和张珊去公园"), fieldBox)});
        f.monitor->startMonitoring(QStringLiteral("我和张珊去公园"));
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(finished.size(), 1);
        QVERIFY(f.logHas(QStringLiteral("超时(0s)")));
        QVERIFY(f.logHas(QStringLiteral("第1关: 文本相同，跳过")));
    }

    // A poll of a stopped watch that comes back during the next watch's
    // start must not count for it: here it would be the third huge change in
    // a row and end the new watch with the old watch's frame.
    void aStalePollNeverReachesTheNextWatch()
    {
        OCRTextMonitorConfig config = Fixture::fastConfig();
        config.startDelay = std::chrono::milliseconds(200);
        config.maxPollCount = 100000;
        Fixture f(config);
        QSignalSpy finished(f.monitor.get(), &OCRTextMonitor::watchFinished);
        f.desktop->setLines({line(QStringLiteral("第一次的文字内容"), fieldBox),
                             line(QStringLiteral("第二次听写的句子"), QRect(700, 100, 300, 30))});
        f.monitor->startMonitoring(QStringLiteral("第一次的文字内容"));
        QTRY_VERIFY(f.logHas(QStringLiteral("开始监听")));

        f.desktop->setLines({line(QStringLiteral("abcdefghijklmn"), fieldBox),
                             line(QStringLiteral("第二次听写的句子"), QRect(700, 100, 300, 30))});
        // The third poll waits in its capture.
        f.onLog = [&f](const QString &message) {
            if (message.contains(QStringLiteral("连续第2次")))
                f.desktop->holdCaptures = true;
        };
        QTRY_VERIFY(f.logHas(QStringLiteral("连续第2次")));
        const int captures = f.desktop->captures.load();
        QTest::qWait(30);
        f.monitor->startMonitoring(QStringLiteral("第二次听写的句子"));
        f.desktop->holdCaptures = false;
        QTRY_VERIFY(f.desktop->captures.load() > captures);
        QTRY_VERIFY(f.log.filter(QStringLiteral("开始监听")).size() == 2);
        QCOMPARE(f.monitor->monitorRect(), QRect(700, 100, 300, 30).adjusted(-60, -60, 60, 60));
        QVERIFY(f.monitor->isMonitoring());
        QVERIFY2(finished.isEmpty(), qPrintable(f.log.join(QLatin1Char('\n'))));
        QVERIFY(!f.logHas(QStringLiteral("连续第3次")));
        // Nothing of the old watch was counted after it was stopped.
        const QStringList afterStop = f.log.mid(f.log.lastIndexOf(QStringLiteral("[OCRMonitor] 停止监听")));
        QVERIFY2(afterStop.filter(QStringLiteral("巨大 diff")).isEmpty(), qPrintable(afterStop.join(QLatin1Char('\n'))));
    }

    // Without a sink of its own the monitor writes its lines to its own file
    // in the private folder, not to the debug log.
    void theMonitorWritesItsOwnLog()
    {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.ini")));
        HotWordStore hotWords(settings);
        auto desktop = std::make_shared<ScriptedDesktop>();
        const APIProxy proxy(settings);
        OCRTextMonitor::Dependencies deps {settings, hotWords, desktop, desktop, {}, proxy, {}, {}};
        OCRTextMonitor monitor(deps);
        QFile::remove(OCRTextMonitor::logFilePath());
        monitor.startMonitoring(QStringLiteral("你好")); // switched off by default
        QFile log(OCRTextMonitor::logFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).endsWith(QStringLiteral("] [OCRMonitor] 自动热词已关闭，跳过\n")));
        QCOMPARE(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        QVERIFY(OCRTextMonitor::logFilePath().startsWith(AppPaths::privateDir()));
    }

    // Against the service: the final frame's pixels are read by the service's
    // text recognition, the judgement confirms the pair, and the pill is asked
    // to show it; accepting it moves the queue on only for the word on show.
    void aCorrectionBecomesASuggestionThroughTheService()
    {
        ServiceProcess service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        OCRTextMonitorConfig config = Fixture::fastConfig();
        config.maxPollCount = 100000;
        Fixture f(config);
        f.token = service.devToken();
        f.proxy.setServerBase(service.httpBase());
        f.desktop->render = true;
        f.correctAName();
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(f.logHas(QStringLiteral("PaddleOCR 最终帧(")), qPrintable(f.log.join(QLatin1Char('\n'))));
        QCOMPARE(f.shown.size(), 1);
        QCOMPARE(f.shown.first().first, QStringLiteral("三"));
        QCOMPARE(f.shown.first().second, std::optional<QString>(QStringLiteral("珊")));
        QCOMPARE(f.monitor->currentWrongForm(), std::optional<QString>(QStringLiteral("珊")));

        f.monitor->acknowledgeCurrentWord(QStringLiteral("别的词")); // a stale accept
        QCOMPARE(f.monitor->suggestionQueue().size(), 1);
        f.monitor->acknowledgeCurrentWord(QStringLiteral("三"));
        QVERIFY(f.monitor->suggestionQueue().isEmpty());
    }

    // The pill's answer names the pair the user saw ("word", "wrong"): an
    // accepted one is learned with its wrong form also when the queue has
    // moved on (a watch stopped while the suggestion was on show empties
    // it), and an answer drops the head of the queue only when it is about it.
    void anAnswerFromThePillLearnsThePairShown_data()
    {
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QVariantMap>("answer");
        QTest::addColumn<bool>("queueEmptied");
        QTest::addColumn<QString>("learned"); // "word/wrong", or empty: nothing learned
        QTest::addColumn<int>("queued");      // suggestions left in the queue
        const QVariantMap shown {{QStringLiteral("word"), QStringLiteral("三")}, {QStringLiteral("wrong"), QStringLiteral("珊")}};
        const QVariantMap other {{QStringLiteral("word"), QStringLiteral("四")}, {QStringLiteral("wrong"), QStringLiteral("丝")}};
        const QString add = QStringLiteral("AddHotWordSuggestion");
        const QString cancel = QStringLiteral("CancelHotWordSuggestion");
        QTest::newRow("accepted") << add << shown << false << "三/珊" << 0;
        QTest::newRow("declined") << cancel << shown << false << "" << 0;
        QTest::newRow("accepted after the queue was emptied") << add << shown << true << "三/珊" << 0;
        QTest::newRow("declined after the queue was emptied") << cancel << shown << true << "" << 0;
        QTest::newRow("accepted, another one heads the queue") << add << other << false << "四/丝" << 1;
        QTest::newRow("declined, another one heads the queue") << cancel << other << false << "" << 1;
        QTest::newRow("an answer without a word") << add << QVariantMap() << false << "" << 1;
    }
    void anAnswerFromThePillLearnsThePairShown()
    {
        QFETCH(QString, notice);
        QFETCH(QVariantMap, answer);
        QFETCH(bool, queueEmptied);
        QFETCH(QString, learned);
        QFETCH(int, queued);
        ServiceProcess *running = service();
        QVERIFY(running);
        OCRTextMonitorConfig config = Fixture::fastConfig();
        config.maxPollCount = 100000;
        Fixture f(config);
        f.token = running->devToken();
        f.proxy.setServerBase(running->httpBase());
        f.correctAName();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(f.shown.size(), 1);
        QCOMPARE(f.monitor->suggestionQueue().size(), 1);
        if (queueEmptied) {
            // The next dictation's watch starts and is stopped.
            f.monitor->startMonitoring(QStringLiteral("另一句话"));
            f.monitor->stopMonitoring();
            QVERIFY(f.monitor->suggestionQueue().isEmpty());
        }

        NotificationCenter::shared().post(notice, answer);
        QStringList words;
        for (const HotWord &word : f.hotWords.hotWords())
            words << word.text + QLatin1Char('/') + word.wrongForm.value_or(QString());
        QCOMPARE(words, learned.isEmpty() ? QStringList() : QStringList {learned});
        QCOMPARE(f.monitor->suggestionQueue().size(), queued);
    }

    // The final frame's recognition and the judgement carry the login token
    // to the service: a redirect to another origin is not followed, and an
    // answer that never ends, comes too slowly or breaks off fails within the
    // request's bound; the monitor then goes on with its own text.
    void aHostileServiceFailsTheRequestsWithinTheirBounds_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("redirect to another origin") << QByteArray("redirect");
        QTest::newRow("an endless answer") << QByteArray("endless");
        QTest::newRow("a slow answer") << QByteArray("slow");
        QTest::newRow("no answer") << QByteArray("silence");
        QTest::newRow("the answer breaks off") << QByteArray("broken");
    }

    void aHostileServiceFailsTheRequestsWithinTheirBounds()
    {
        QFETCH(QByteArray, answer);
        ScriptedHttpServer elsewhere([](const ScriptedHttpServer::Request &) {
            return ScriptedHttpServer::reply(200, R"({"text":"我和张三去公园","pairs":[{"right":"三","wrong":"珊"}]})");
        });
        const QByteArray good = QByteArray(R"({"text":"我和张三去公园","pairs":[{"right":"三","wrong":"珊"}]})");
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &request) {
            if (answer == "redirect")
                return ScriptedHttpServer::reply(307, {}, "Location: " + elsewhere.base() + request.path + "\r\n");
            if (answer == "endless")
                return ScriptedHttpServer::endless();
            if (answer == "slow")
                return ScriptedHttpServer::trickle(ScriptedHttpServer::reply(200, good), 100);
            if (answer == "silence")
                return ScriptedHttpServer::silence();
            return ScriptedHttpServer::Answer {ScriptedHttpServer::Answer::Kind::bytes,
                                               "HTTP/1.1 200 X\r\nContent-Length: 4096\r\nConnection: close\r\n\r\n"
                                                   + good.left(10)};
        });
        OCRTextMonitorConfig config = Fixture::fastConfig();
        config.maxPollCount = 100000;
        config.ocrRequestTimeout = std::chrono::milliseconds(1500);
        config.suggestRequestTimeout = std::chrono::milliseconds(1500);
        Fixture f(config);
        f.token = QStringLiteral("a-token");
        f.proxy.setServerBase(QString::fromLatin1(server.base()));

        f.correctAName();
        if (QTest::currentTestFailed())
            return;

        const QString log = f.log.join(QLatin1Char('\n'));
        QVERIFY2(f.logHas(QStringLiteral("PaddleOCR 最终帧失败，回退 Vision")), qPrintable(log));
        QVERIFY2(f.logHas(QStringLiteral("LLM热词: 请求失败")), qPrintable(log));
        QVERIFY(f.shown.isEmpty());
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(0).path, QByteArray("/api/ocr"));
        QCOMPARE(server.requests().at(1).path, QByteArray("/api/hotword-suggest"));
        QVERIFY(elsewhere.requests().isEmpty());
        QTRY_COMPARE(server.openConnections(), 0);
    }

    // The monitor goes away while its request waits for the service: the
    // request ends with it, and the wait never touches the gone reply (an
    // AddressSanitizer build, scripts/sanitize asan, sees it if it does).
    void theMonitorGoesAwayWhileItsRequestWaits()
    {
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &) { return ScriptedHttpServer::silence(); });
        OCRTextMonitorConfig config = Fixture::fastConfig();
        config.maxPollCount = 100000;
        Fixture f(config);
        f.token = QStringLiteral("a-token");
        f.proxy.setServerBase(QString::fromLatin1(server.base()));
        f.desktop->setLines({line(QStringLiteral("我和张珊去公园"), fieldBox)});
        f.monitor->startMonitoring(QStringLiteral("我和张珊去公园"));
        QTRY_VERIFY(f.logHas(QStringLiteral("开始监听")));
        f.desktop->setLines({line(QStringLiteral("abcdefghijklmn"), fieldBox)});
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 30000);

        f.monitor.reset();
        QTRY_COMPARE(server.openConnections(), 0);
        QCOMPARE(server.requests().size(), 1);
    }

    void theServiceRoutesRefuseWhatTheyMustNot_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer"); // compact JSON of the answer, when it matters
        const QByteArray png = [] {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::white);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return bytes;
        }();
        const QByteArray image = "{\"image\":\"" + png.toBase64() + "\"}";
        QTest::newRow("text recognition without a token") << "/api/ocr" << image << false << 401 << QByteArray();
        QTest::newRow("a blank image has no text") << "/api/ocr" << image << true << 200 << QByteArray("{\"text\":\"\"}");
        QTest::newRow("not a PNG") << "/api/ocr" << QByteArray("{\"image\":\"R0lGODlhAQABAAAAACw=\"}") << true << 400
                                   << QByteArray();
        QTest::newRow("an image over the limit")
            << "/api/ocr"
            << QByteArray("{\"image\":\"") + QByteArray(CorrectionApi_maxImageBytes * 4 / 3 + 8, 'A') + "\"}" << true
            << 413 << QByteArray();
        QTest::newRow("not JSON") << "/api/ocr" << QByteArray("image=1") << true << 400 << QByteArray();
        QTest::newRow("judgement without a token")
            << "/api/hotword-suggest" << QByteArray("{\"original\":\"a\",\"corrected\":\"b\"}") << false << 401 << QByteArray();
        QTest::newRow("a homophone correction is a pair")
            << "/api/hotword-suggest" << QByteArray("{\"original\":\"我和张珊去公园\",\"corrected\":\"我和张三去公园。\"}")
            << true << 200 << QByteArray("{\"pairs\":[{\"right\":\"三\",\"wrong\":\"珊\"}]}");
        QTest::newRow("an unrelated replacement is none")
            << "/api/hotword-suggest" << QByteArray("{\"original\":\"我们去北京吧\",\"corrected\":\"我们去上海吧\"}")
            << true << 200 << QByteArray("{\"pairs\":[]}");
        QTest::newRow("a text over the limit")
            << "/api/hotword-suggest"
            << QByteArray("{\"original\":\"") + QByteArray(5000, 'a') + "\",\"corrected\":\"b\"}" << true << 413
            << QByteArray();
        QTest::newRow("a missing member") << "/api/hotword-suggest" << QByteArray("{\"original\":\"a\"}") << true << 400
                                          << QByteArray();
    }
    void theServiceRoutesRefuseWhatTheyMustNot()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        ServiceProcess *service = this->service();
        QVERIFY(service);
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(service->httpBase() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (signedIn)
            request.setRawHeader("Authorization", "Bearer " + service->devToken().toUtf8());
        QNetworkReply *reply = network.post(request, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(60000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        const QJsonDocument got = QJsonDocument::fromJson(reply->readAll());
        QVERIFY(got.isObject());
        if (status >= 400)
            QVERIFY(got.object().value(QStringLiteral("detail")).isString());
        if (!answer.isEmpty())
            QCOMPARE(got.toJson(QJsonDocument::Compact), QJsonDocument::fromJson(answer).toJson(QJsonDocument::Compact));
        delete reply;
    }
};

QTEST_MAIN(TestOCRTextMonitor)
#include "tst_ocrtextmonitor.moc"
