#include "platform/ScreenCapturer.h"
#include "platform/TextRecognizer.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/HotWordStore.h"
#include "speech/OCRTextMonitor.h"

#include <QCoroTask>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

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
        // The region's origin travels with the image as its text key.
        image.setText(QStringLiteral("origin"), QStringLiteral("0,0"));
        return image;
    }

    TextRecognition recognize(const QImage &image, std::chrono::milliseconds, std::stop_token) override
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

    std::atomic<int> captures {0};
    std::atomic<int> recognitions {0};
    std::atomic<bool> failCaptures {false};
    std::atomic<bool> holdCaptures {false};

private:
    QMutex mutex;
    QList<RecognizedLine> lines;
    QRect watched;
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
    struct Fixture {
        QTemporaryDir dir;
        Settings settings {dir.filePath(QStringLiteral("settings.ini"))};
        HotWordStore hotWords {settings};
        std::shared_ptr<ScriptedDesktop> desktop = std::make_shared<ScriptedDesktop>();
        QStringList log;
        std::function<void(const QString &)> onLog;
        bool passwordFocus = false;
        std::unique_ptr<OCRTextMonitor> monitor;
        QList<QPair<QString, std::optional<QString>>> shown;

        explicit Fixture(OCRTextMonitorConfig config = fastConfig())
        {
            settings.setValue(SettingsKeys::autoHotWordEnabled, true);
            OCRTextMonitor::Dependencies deps {
                settings, hotWords, desktop, desktop,
                [] { return std::optional<QString>(); }, // logged out: the service is never asked
                [] { return QStringLiteral("http://127.0.0.1:9"); },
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
};

QTEST_GUILESS_MAIN(TestOCRTextMonitor)
#include "tst_ocrtextmonitor.moc"
