/*
 * Checks how a screen picture becomes the context of a dictation: captured around the pill, shrunk
 * to a JPEG within a byte budget, and read for text within a time limit. The static steps of
 * ScreenContext are called directly on generated pictures. The capture and the combined job are
 * coroutines of a ScreenContext built over a fake capturer, a fake recognizer and a settings file
 * in a temporary directory, and QCoro::waitFor runs the event loop until they finish. Where a slot
 * has a twin ending in _data, that twin supplies its rows.
 */
#include "DebugLogText.h"
#include "app/ScreenContext.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "TestEnvironment.h"
#include "shared/BlockingWork.h"
#include "shared/Waiter.h"
#include "platform/fake/FakeScreenCapturer.h"
#include "platform/fake/FakeTextRecognizer.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <QCoroTask>

using namespace std::chrono_literals;

namespace {

// A smooth picture, which JPEG packs well. Red and green follow x and y modulo 256, so column 300
// has red 44, and blue stays at 128.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    return image;
}

// The opposite of gradient(): neighbouring pixels have nothing in common, so JPEG finds little to
// save. The fixed seed gives the same pixels on each run, which keeps the measured sizes
// repeatable. The OR sets the top byte to 0xff, as Format_RGB32 expects.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000);
    return image;
}

// No value gives a null image, whose size is 0 by 0, so a comparison of sizes fails cleanly.
QImage decoded(const std::optional<QString> &base64)
{
    return base64 ? QImage::fromData(QByteArray::fromBase64(base64->toLatin1()), "JPEG") : QImage();
}

// Counts the bytes of the JPEG itself, before Base64 makes it about a third longer. The budget of
// compressToBase64 is counted in the same unit. An encoding that fails counts as 0.
qsizetype jpegSize(const QImage &image, double quality)
{
    return ScreenContext::jpegEncode(image, quality).value_or(QByteArray()).size();
}

// The default confidence lies above the 0.5 from which a line is kept, so only the row about
// unsure lines has to name one.
RecognizedLine line(const QString &text, double confidence = 0.9)
{
    return {text, confidence, QRect()};
}

// A page far longer than the text a dictation sends: it reads its lines one
// after another, asking the caller's rule after each, and runs out of time
// when it has to read them all, as a dense screen does.
class LongPageRecognizer : public TextRecognizer
{
public:
    // The time limit and the stop token are left unnamed because they are not consulted: only the
    // caller's rule can end the reading early. That rule may be an empty function, so it is tested
    // before it is called.
    TextRecognition recognize(const QImage &, std::chrono::milliseconds, std::stop_token,
                              const EnoughText &enough) override
    {
        TextRecognition result;
        for (int i = 0; i < 200; ++i) {
            result.lines << line(QStringLiteral("第%1行的文字内容 line text").arg(i, 3, 10, QLatin1Char('0')));
            ++read;
            if (enough && enough(result.lines))
                return result;
        }
        // All 200 lines were read without the caller having enough. The partial text is thrown
        // away, so a caller that never ends the reading gets no text at all.
        result.lines.clear();
        result.stopped = true;
        return result;
    }
    // Lines read so far, which tells the test where the reading ended. It is not reset between
    // calls.
    int read = 0;
};

} // namespace

class TestScreenContext : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this before each test function and each data row, so the log holds only what the
    // current row wrote. The checks that a message is absent depend on it.
    void init() { QFile::remove(DebugLog::filePath()); }

    // The rows walk down the steps of compressToBase64: full size from quality 0.5 over 0.3 to
    // 0.15, then half of each side at 0.4, then nothing. The budgets are measured with jpegSize()
    // instead of being written as numbers, because the sizes depend on the JPEG encoder in use.
    void jpegBudget_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<QSize>("sentSize"); // invalid: nothing is sent
        QTest::addColumn<qsizetype>("sentBytes"); // 0: not checked

        const QImage calm = gradient(640, 400);
        QTest::newRow("screen that fits at the first quality")
            << calm << ScreenContext::jpegBudget << calm.size() << jpegSize(calm, 0.5);
        QTest::newRow("a JPEG of exactly the budget is sent")
            << calm << jpegSize(calm, 0.5) << calm.size() << jpegSize(calm, 0.5);
        // If quality 0.5 takes N bytes, a budget of N is met and N - 1 is not. With the row
        // before, this fixes the comparison as "at most the budget".
        QTest::newRow("one byte over the budget tries the next quality")
            << calm << jpegSize(calm, 0.5) - 1 << calm.size() << jpegSize(calm, 0.3);

        const QImage busy = noise(800, 600);
        const qsizetype half = jpegSize(ScreenContext::resizeImage(busy, 400, 300).value(), 0.4);
        // The row below means something only if the lowest full-size quality is over its budget.
        // Otherwise the full-size picture would be sent and halving never reached.
        QVERIFY(half < jpegSize(busy, 0.15));
        QTest::newRow("busy screen goes at half size") << busy << half << QSize(400, 300) << half;
        // The half-size picture is the last attempt: one byte less than it needs and no picture is
        // sent.
        QTest::newRow("busy screen that never fits is not sent") << busy << half - 1 << QSize() << qsizetype(0);

        // Halving keeps at least one pixel on each side.
        const QImage row = noise(2400, 1);
        // In whole numbers half of 1 is 0, and a picture with a side of 0 cannot be made, so the
        // expected height is 1 while the width goes from 2400 to 1200.
        const qsizetype halfRow = jpegSize(ScreenContext::resizeImage(row, 1200, 1).value(), 0.4);
        QVERIFY(halfRow < jpegSize(row, 0.15));
        QTest::newRow("a screen one pixel high halves to one pixel high, not zero")
            << row << halfRow << QSize(1200, 1) << halfRow;
        const QImage column = noise(1, 2400);
        const qsizetype halfColumn = jpegSize(ScreenContext::resizeImage(column, 1, 1200).value(), 0.4);
        QVERIFY(halfColumn < jpegSize(column, 0.15));
        QTest::newRow("a screen one pixel wide halves to one pixel wide, not zero")
            << column << halfColumn << QSize(1, 1200) << halfColumn;
    }

    void jpegBudget()
    {
        QFETCH(QImage, image);
        QFETCH(qsizetype, maxBytes);
        QFETCH(QSize, sentSize);
        QFETCH(qsizetype, sentBytes);
        const std::optional<QString> base64 = ScreenContext::compressToBase64(image, maxBytes);
        QCOMPARE(base64.has_value(), sentSize.isValid());
        // The comparison above has already settled that nothing was expected here, and there is no
        // picture left to examine.
        if (!base64)
            return;
        // The text must be one unbroken line of Base64.
        QVERIFY(!base64->contains(QLatin1Char('\n')));
        QCOMPARE(decoded(base64).size(), sentSize);
        // The byte count tells which quality was chosen, which the picture's size alone cannot:
        // the first and third rows both send 640 by 400.
        QCOMPARE(QByteArray::fromBase64(base64->toLatin1()).size(), sentBytes);
    }

    // resizeImage makes a picture of one pixel but returns no value for a size of zero, so whoever
    // halves a side has to keep it at 1 or more.
    void halfOfOnePixelIsOnePixel()
    {
        const std::optional<QImage> resized = ScreenContext::resizeImage(gradient(1, 1), 1, 1);
        QVERIFY(resized && resized->size() == QSize(1, 1));
        QVERIFY(!ScreenContext::resizeImage(gradient(1, 1), 0, 0));
    }

    void recognisedText_data()
    {
        QTest::addColumn<QList<RecognizedLine>>("lines");
        QTest::addColumn<std::optional<QString>>("text");

        QTest::newRow("lines are joined in order")
            << QList {line(QStringLiteral("会议纪要")), line(QStringLiteral("Action items"))}
            << std::optional<QString>(QStringLiteral("会议纪要\nAction items"));
        // The shortest line kept has two characters, hence "ok" beside "x".
        QTest::newRow("a one-character line is dropped")
            << QList {line(QStringLiteral("x")), line(QStringLiteral("ok"))} << std::optional<QString>(QStringLiteral("ok"));
        QTest::newRow("spaces around a line are trimmed")
            << QList {line(QStringLiteral("  终端 output \t"))} << std::optional<QString>(QStringLiteral("终端 output"));
        QTest::newRow("a line that begins with a link is dropped, one that contains it is kept")
            << QList {line(QStringLiteral("https://example.com/a")), line(QStringLiteral("http://x.y")),
                      line(QStringLiteral("see https://example.com"))}
            << std::optional<QString>(QStringLiteral("see https://example.com"));
        // The limit is inclusive: 0.5 is kept and 0.49 is not.
        QTest::newRow("an unsure line is dropped")
            << QList {line(QStringLiteral("blurred"), 0.49), line(QStringLiteral("sure"), 0.5)}
            << std::optional<QString>(QStringLiteral("sure"));
        QTest::newRow("an empty screen has no text") << QList<RecognizedLine> {} << std::optional<QString>();
        QTest::newRow("nothing kept is no text") << QList {line(QStringLiteral("a"))} << std::optional<QString>();

        const QString first = QString(400, QChar(u'字'));
        const QString second = QString(200, QLatin1Char('b'));
        // The line break counts towards the limit: 400 + 1 + 200 makes 601, so 199 characters of
        // the second line remain.
        QTest::newRow("601 characters are cut to 600, inside a line")
            << QList {line(first), line(second)} << std::optional<QString>(first + QLatin1Char('\n') + second.left(199));
    }

    void recognisedText()
    {
        QFETCH(QList<RecognizedLine>, lines);
        QFETCH(std::optional<QString>, text);
        FakeTextRecognizer recognizer;
        recognizer.lines = lines;
        // The picture is the same for all rows; only the fake's lines differ. The empty stop token
        // can never ask for a stop.
        QCOMPARE(ScreenContext::recognizeText(recognizer, gradient(8, 8), 1s, {}), text);
    }

    // Recognition ends at the page's first lines once they give the whole
    // text sent, instead of reading on past the time limit.
    void recognitionEndsWithEnoughText()
    {
        LongPageRecognizer recognizer;
        const std::optional<QString> text = ScreenContext::recognizeText(recognizer, gradient(8, 8), 2500ms, {});
        QVERIFY(text);
        // Lines of 20 characters joined by breaks take 21n - 1: 28 lines give 587 and 29 give 608,
        // which is then cut to the maximum.
        QCOMPARE(text->size(), ScreenContext::maximumTextLength);
        QVERIFY(text->startsWith(QStringLiteral("第000行的文字内容 line text\n第001行")));
        // 20 characters and a line break a line: the 29th line fills the 600.
        QCOMPARE(recognizer.read, 29);
    }

    // The screen is read once the pill is drawn, and the pill's place shows
    // what lay there before it: read before the pill came.
    void theScreenIsReadAfterThePillWithoutIt()
    {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.conf")));
        settings.setValue(SettingsKeys::screenshotContextEnabled, true);
        auto capturer = std::make_shared<FakeScreenCapturer>();
        capturer->image = QImage(400, 300, QImage::Format_RGB32);
        capturer->image.fill(Qt::darkBlue);
        ScreenContext context(capturer, std::make_shared<FakeTextRecognizer>(), settings);
        const QRect pillPlace(100, 250, 200, 40);
        auto drawn = std::make_shared<Waiter<bool>>();
        // The waiter is passed as a parameter, not captured, so the coroutine's own frame keeps it
        // alive while it is suspended.
        auto waitForPill = [](std::shared_ptr<Waiter<bool>> waiter) -> QCoro::Task<bool> {
            co_return co_await waiter->wait();
        };
        QCoro::Task<bool> pillShown = waitForPill(drawn);
        // A QCoro task starts running when it is called and returns at its first suspension. The
        // first capture has therefore happened by the next line, without the event loop.
        QCoro::Task<std::optional<QImage>> shot = context.takeScreenshot(pillPlace, std::move(pillShown));
        QCOMPARE(capturer->captures.load(), 1); // the pill's place alone
        // Gives a capture that wrongly ignored the pill time to show itself.
        QTest::qWait(100);
        QCOMPARE(capturer->captures.load(), 1); // the rest waits for the pill
        // The pill on the screen, and a window changed meanwhile.
        QPainter painter(&capturer->image);
        painter.fillRect(pillPlace, Qt::red);
        painter.fillRect(QRect(0, 0, 50, 50), Qt::green);
        // Ends the drawing before the waiter resolves, so the second capture finds the finished
        // picture.
        painter.end();
        drawn->resolve(true);
        const std::optional<QImage> image = QCoro::waitFor(std::move(shot));
        QVERIFY(image);
        QCOMPARE(capturer->captures.load(), 2);
        // The centre of the pill must come from the first capture and the green corner from the
        // second, which shows that the two were combined.
        QCOMPARE(image->pixelColor(pillPlace.center()), QColor(Qt::darkBlue));
        QCOMPARE(image->pixelColor(10, 10), QColor(Qt::green));
    }

    void failedRecognitionIsLogged()
    {
        FakeTextRecognizer recognizer;
        recognizer.error = QStringLiteral("cannot load the recognition data");
        // A recognizer's error is not passed on to the caller: it gets no text, as for an empty
        // screen, and only the log tells them apart.
        QCOMPARE(ScreenContext::recognizeText(recognizer, gradient(8, 8), 1s, {}), std::optional<QString>());
        QVERIFY(debugLogText().contains(QStringLiteral("[App] OCR failed: cannot load the recognition data")));
    }

    void raceAgainstTheClock()
    {
        // The job finishes first: its value.
        const auto quick = QCoro::waitFor(runWithTimeout<int>(2s, [](std::stop_token) {
            return std::optional<int>(42);
        }));
        QCOMPARE(quick, std::optional<int>(42));

        // The clock runs out first: no value, and the job is told to stop and does.
        auto recognizer = std::make_shared<FakeTextRecognizer>();
        // The job would take 10 s and is also allowed 10 s below, so only the stop token can end
        // it early.
        recognizer->delay = 10s;
        recognizer->lines = {line(QStringLiteral("too late"))};
        QElapsedTimer timer;
        timer.start();
        // The recognizer is captured as a shared pointer because the job may still be running
        // after the timeout has returned.
        const auto late = QCoro::waitFor(runWithTimeout<QString>(50ms, [recognizer](std::stop_token stop) {
            return ScreenContext::recognizeText(*recognizer, gradient(8, 8), 10s, stop);
        }));
        QCOMPARE(late, std::optional<QString>());
        // The timeout returns without waiting for the job, so its end has to be awaited before the
        // flag below is read.
        QTRY_VERIFY(recognizer->finished);
        QVERIFY(recognizer->stoppedEarly);
        QVERIFY(timer.elapsed() < 5000);
    }

    void screenshotStep_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<bool>("captured");
        QTest::newRow("setting absent: captured") << QVariant() << true;
        QTest::newRow("setting true: captured") << QVariant(true) << true;
        QTest::newRow("setting false: nothing captured") << QVariant(false) << false;
    }

    void screenshotStep()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, captured);
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.conf")));
        // An invalid QVariant leaves the key out of the settings, which is a different case from
        // storing false.
        if (stored.isValid())
            settings.setValue(SettingsKeys::screenshotContextEnabled, stored);
        auto capturer = std::make_shared<FakeScreenCapturer>();
        capturer->image = gradient(32, 16);
        ScreenContext context(capturer, std::make_shared<FakeTextRecognizer>(), settings);
        const std::optional<QImage> shot = QCoro::waitFor(context.takeScreenshot());
        QCOMPARE(shot.has_value(), captured);
        // With the setting off the capturer must not even be asked; a picture taken and then
        // discarded would fail here.
        QCOMPARE(capturer->captures.load(), captured ? 1 : 0);

        capturer->image = QImage(); // the capture fails (or consent is missing)
        QVERIFY(!QCoro::waitFor(context.takeScreenshot()));
    }

    void contextJob_data()
    {
        QTest::addColumn<int>("recognitionDelayMs");
        QTest::addColumn<QString>("screenText");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("notLogged");
        const QString timedOut = QStringLiteral("OCR 超时");
        QTest::newRow("both in time") << 0 << QStringLiteral("屏幕上的文字 abc") << true
                                      << QStringLiteral("[App] screen OCR: 10 chars") << timedOut;
        // The expected message names 2.5s although the test sets a limit of 300 ms: its wording
        // does not follow setTimeLimit().
        QTest::newRow("recognition too slow: screenshot only")
            << 5000 << QStringLiteral("屏幕上的文字 abc") << false << QStringLiteral("[App] ⚠️ OCR 超时(2.5s)，仅截图可用")
            << QStringLiteral("没有识别出文字");
        // A screen without text is no timeout.
        QTest::newRow("no text on the screen")
            << 0 << QString() << false << QStringLiteral("[App] 屏幕上没有识别出文字，仅截图可用") << timedOut;
    }

    void contextJob()
    {
        QFETCH(int, recognitionDelayMs);
        QFETCH(QString, screenText);
        QFETCH(bool, hasText);
        QFETCH(QString, logLine);
        QFETCH(QString, notLogged);
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.conf")));
        auto recognizer = std::make_shared<FakeTextRecognizer>();
        if (!screenText.isEmpty())
            recognizer->lines = {line(screenText)};
        recognizer->delay = std::chrono::milliseconds(recognitionDelayMs);
        ScreenContext context(std::make_shared<FakeScreenCapturer>(), recognizer, settings);
        // Far below the 5000 ms delay of the slow row, so that row times out quickly, while a
        // delay of 0 fits easily.
        context.setTimeLimit(300ms);

        const ScreenContext::Result result = QCoro::waitFor(context.contextJob(gradient(320, 200)));
        // The screenshot is required in all rows: slow or empty recognition costs the text, not
        // the picture.
        QVERIFY(result.screenshotBase64);
        QVERIFY(debugLogText().contains(
            QStringLiteral("[App] screenshot base64 len=%1").arg(result.screenshotBase64->size())));
        QCOMPARE(result.screenOCRText.has_value(), hasText);
        QVERIFY2(debugLogText().contains(logLine), qPrintable(debugLogText()));
        QVERIFY2(!debugLogText().contains(notLogged), qPrintable(debugLogText()));
        // After a timeout the recognizer may still be at work, so the row waits for it before the
        // next one begins.
        QTRY_VERIFY(recognizer->finished);
    }
};

PARLINO_TEST_MAIN_IMPL(TestScreenContext, QGuiApplication)
#include "tst_screencontext.moc"
