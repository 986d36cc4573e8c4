/*
 * Takes a picture of the desktop and derives two things from it: a base64 JPEG within a byte
 * budget and the text recognised on the screen. takeScreenshot() yields the image, which
 * contextJob() takes; that runs compression and recognition side by side under the same time
 * limit. Either result may be missing without spoiling the other. The steps below them work only
 * on their arguments, so they can run away from the main thread.
 */
#include "app/ScreenContext.h"

#include "shared/DebugLog.h"
#include "platform/ScreenCapturer.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "platform/TextRecognizer.h"
#include "shared/BlockingWork.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QtConcurrent>

#include <QCoroFuture>

namespace {

// Tried from best to worst; the half-size picture is the last resort after all of them.
constexpr double fullSizeQualities[] = {0.5, 0.3, 0.15};
constexpr double halfSizeQuality = 0.4;

// How many user-perceived characters text has, counted up to `count`, and
// where the last of them ends.
std::pair<int, qsizetype> firstCharacters(const QString &text, int count)
{
    // Counts graphemes, so an emoji made of several UTF-16 units is one character and is never cut
    // in the middle.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && graphemes.toNextBoundary() != -1)
        ++seen;
    // A text shorter than count ends at its own size: three characters with a count of 5 give 3
    // and the whole length.
    return {seen, seen < count ? text.size() : graphemes.position()};
}

// The first `count` user-perceived characters of text.
QString leftCharacters(const QString &text, int count)
{
    return text.left(firstCharacters(text, count).second);
}

QCoro::Task<bool> noWait()
{
    co_return true;
}

// Confident lines of two characters or more, links left out, joined by "\n".
QString keptText(const QList<RecognizedLine> &lines)
{
    QStringList kept;
    for (const RecognizedLine &line : lines) {
        if (line.confidence < ScreenContext::minimumLineConfidence)
            continue;
        const QString text = line.text.trimmed();
        // This length is in UTF-16 units after trimming, while the limit on the whole text counts
        // graphemes.
        if (text.size() < ScreenContext::minimumLineLength)
            continue;
        // Only a line that begins with a link is dropped; one with a link further on is kept
        // whole.
        if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
            continue;
        kept << text;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace

ScreenContext::ScreenContext(std::shared_ptr<ScreenCapturer> capturer, std::shared_ptr<TextRecognizer> recognizer,
                             Settings &settings, QObject *parent)
    : QObject(parent)
    , m_capturer(std::move(capturer))
    , m_recognizer(std::move(recognizer))
    , m_settings(settings)
{
}

QCoro::Task<std::optional<QImage>> ScreenContext::takeScreenshot()
{
    // Stands for a pill that needs no waiting; the empty rectangle passed with it skips the strip
    // as well.
    QCoro::Task<bool> now = noWait();
    co_return co_await takeScreenshot(QRect(), std::move(now));
}

QCoro::Task<std::optional<QImage>> ScreenContext::takeScreenshot(QRect pillPlace, QCoro::Task<bool> pillShown)
{
    const QVariant enabled = m_settings.value(SettingsKeys::screenshotContextEnabled);
    // A setting that was never stored counts as switched on.
    if (enabled.isValid() && !enabled.toBool())
        co_return std::nullopt;
    // A strip of the screen: read at once, on this thread, before the pill is
    // on its way to the screen.
    const QImage under = pillPlace.isEmpty() ? QImage() : m_capturer->captureRegion(pillPlace);
    // The whole screen waits for the pill's first frame: read before it, it
    // keeps the X server from answering the pill's requests.
    co_await std::move(pillShown);
    // Runs on the blocking pool, so the calling thread stays free. The call holds its own
    // reference to the capturer, which therefore lives until the capture ends.
    QImage image = co_await QtConcurrent::run(&blockingPool(), &ScreenCapturer::captureDesktop, m_capturer);
    if (image.isNull())
        co_return std::nullopt;
    // Paints the strip read earlier over the pill, so the picture shows what lay beneath it. If
    // the strip could not be read, the picture stays as captured.
    if (!under.isNull()) {
        QPainter painter(&image);
        painter.drawImage(pillPlace.topLeft(), under);
    }
    co_return image;
}

QCoro::Task<ScreenContext::Result> ScreenContext::contextJob(QImage screenshot)
{
    // Both jobs are created before either is awaited, so they overlap and the wait is about one
    // time limit, not two. They capture copies and a shared pointer instead of this, so work that
    // outlasts its limit doesn't depend on the object.
    auto jpegJob = runWithTimeout<QString>(m_timeLimit, [screenshot](std::stop_token stop) {
        return compressToBase64(screenshot, jpegBudget, stop);
    });
    // None when the time ran out; none inside when recognition ended without text.
    auto textJob = runWithTimeout<std::optional<QString>>(
        m_timeLimit,
        [screenshot, recognizer = m_recognizer, limit = m_timeLimit](
            std::stop_token stop) -> std::optional<std::optional<QString>> {
            // Recognition stopped by its own limit or by the clock is the
            // time running out, not a screen without text.
            std::optional<std::optional<QString>> text = recognizeInTime(*recognizer, screenshot, limit, stop);
            // A text that arrives after the stop request is dropped, so the result agrees with the
            // timeout.
            if (stop.stop_requested())
                return std::nullopt;
            return text;
        });
    Result result;
    result.screenshotBase64 = co_await std::move(jpegJob);
    const std::optional<std::optional<QString>> recognized = co_await std::move(textJob);
    // The result makes no difference between time running out and a screen without text;
    // recognized still does, for the log lines below.
    result.screenOCRText = recognized.value_or(std::nullopt);

    if (result.screenshotBase64) {
        debugLog(LogTags::app, QStringLiteral("screenshot base64 len=%1").arg(result.screenshotBase64->size()));
        if (!recognized)
            debugWarning(LogTags::app, QStringLiteral("⚠️ OCR 超时(2.5s)，仅截图可用"));
        else if (!result.screenOCRText)
            debugLog(LogTags::app, QStringLiteral("屏幕上没有识别出文字，仅截图可用"));
    } else if (!result.screenOCRText) {
        debugWarning(LogTags::app, QStringLiteral("⚠️ 截图+OCR 都超时(2.5s)，跳过截图上下文"));
    }
    if (result.screenOCRText) {
        debugLog(LogTags::app, QStringLiteral("screen OCR: %1 chars").arg(result.screenOCRText->size()));
        if (!result.screenshotBase64)
            debugWarning(LogTags::app, QStringLiteral("⚠️ 截图压缩超时(2.5s)，仅 OCR 可用"));
    }
    co_return result;
}

std::optional<QString> ScreenContext::compressToBase64(const QImage &image, qsizetype maxBytes,
                                                       std::stop_token stop)
{
    // A stop is noticed only between two encodings; one that has begun runs to its end.
    for (double quality : fullSizeQualities) {
        if (stop.stop_requested())
            return std::nullopt;
        const std::optional<QByteArray> jpeg = jpegEncode(image, quality);
        // The budget applies to the JPEG bytes, and base64 makes them a third longer: 300000 bytes
        // become 400000 characters.
        if (jpeg && jpeg->size() <= maxBytes)
            return QString::fromLatin1(jpeg->toBase64());
    }
    if (stop.stop_requested())
        return std::nullopt;
    // Halves round down, 2561×1441 to 1280×720. The lower bound of 1 matters for a picture one
    // pixel wide or high, whose half would be 0 and be refused.
    const std::optional<QImage> half =
        resizeImage(image, std::max(1, image.width() / 2), std::max(1, image.height() / 2));
    if (!half)
        return std::nullopt;
    const std::optional<QByteArray> jpeg = jpegEncode(*half, halfSizeQuality);
    // There is no smaller attempt after this one, so the picture is given up.
    if (!jpeg || jpeg->size() > maxBytes)
        return std::nullopt;
    return QString::fromLatin1(jpeg->toBase64());
}

std::optional<QByteArray> ScreenContext::jpegEncode(const QImage &image, double quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The writer takes whole numbers from 0 to 100, so 0.3 becomes 30.
    writer.setQuality(qRound(quality * 100));
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

std::optional<QImage> ScreenContext::resizeImage(const QImage &image, int width, int height)
{
    if (image.isNull() || width < 1 || height < 1)
        return std::nullopt;
    QImage resized(width, height, QImage::Format_ARGB32_Premultiplied);
    if (resized.isNull())
        return std::nullopt;
    // A new QImage holds uninitialised pixels, which would show through wherever the source is
    // transparent.
    resized.fill(Qt::transparent);
    QPainter painter(&resized);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(resized.rect(), image);
    painter.end();
    return resized;
}

std::optional<QString> ScreenContext::recognizeText(TextRecognizer &recognizer, const QImage &image,
                                                    std::chrono::milliseconds timeLimit, std::stop_token stop)
{
    // For callers that need only the text: a timeout and a screen without text both come back
    // empty.
    return recognizeInTime(recognizer, image, timeLimit, std::move(stop)).value_or(std::nullopt);
}

std::optional<std::optional<QString>> ScreenContext::recognizeInTime(TextRecognizer &recognizer, const QImage &image,
                                                                     std::chrono::milliseconds timeLimit,
                                                                     std::stop_token stop)
{
    // A dense screen holds far more text than is sent: recognition ends once
    // the page's first lines give the whole length.
    const EnoughText enough = [](const QList<RecognizedLine> &lines) {
        // Uses the same filter as the final text, so links and doubtful lines don't end
        // recognition too early.
        return firstCharacters(keptText(lines), maximumTextLength).first >= maximumTextLength;
    };
    const TextRecognition recognition = recognizer.recognize(image, timeLimit, stop, enough);
    if (!recognition.error.isEmpty()) {
        debugWarning(LogTags::app, QStringLiteral("OCR failed: ") + recognition.error);
        // A failure counts as finished without text: the outer value is set and the inner one
        // empty. Only the return for a stopped run leaves the outer one empty.
        return std::optional<QString>();
    }
    if (recognition.stopped)
        return std::nullopt;
    const QString kept = keptText(recognition.lines);
    if (kept.isEmpty())
        return std::optional<QString>();
    // Still has to be cut, since the line that reached the limit may run past it.
    return std::optional<QString>(leftCharacters(kept, maximumTextLength));
}
