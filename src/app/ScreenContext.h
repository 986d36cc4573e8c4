#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

class ScreenCapturer;
class Settings;
class TextRecognizer;

// The screen context a dictation sends with its audio: a JPEG of the desktop
// and the text recognised on it. Either may be missing; neither ever holds
// the dictation up for longer than the time limit.
class ScreenContext : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        std::optional<QString> screenshotBase64;
        std::optional<QString> screenOCRText;
    };

    static constexpr qsizetype jpegBudget = 480000;
    static constexpr std::chrono::milliseconds defaultTimeLimit {2500};
    static constexpr double minimumLineConfidence = 0.5;
    static constexpr int minimumLineLength = 2;
    static constexpr int maximumTextLength = 600;

    ScreenContext(std::shared_ptr<ScreenCapturer> capturer, std::shared_ptr<TextRecognizer> recognizer,
                  Settings &settings, QObject *parent = nullptr);

    // The screenshot step of a dictation start: none when the user switched
    // it off, has not agreed to screen capture, or the capture failed.
    QCoro::Task<std::optional<QImage>> takeScreenshot();
    // The same in two parts, so that the pill shows at once: what lies at
    // pillPlace (global, device-independent) is read now, before the pill
    // shows there; the whole screen once pillShown is over (the pill drawn),
    // with that part put back over the pill.
    QCoro::Task<std::optional<QImage>> takeScreenshot(QRect pillPlace, QCoro::Task<bool> pillShown);

    // Encodes and recognises the screenshot at once, each within the time limit.
    QCoro::Task<Result> contextJob(QImage screenshot);

    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

    // Base64 of a JPEG of at most maxBytes bytes: quality 0.5, 0.3, 0.15 at
    // full size, then half size at 0.4; none when nothing fits.
    static std::optional<QString> compressToBase64(const QImage &image, qsizetype maxBytes,
                                                   std::stop_token stop = {});
    static std::optional<QByteArray> jpegEncode(const QImage &image, double quality);
    static std::optional<QImage> resizeImage(const QImage &image, int width, int height);

    // The screen's text: confident lines of two characters or more, links left
    // out, joined by "\n" and cut to 600 characters; none when nothing is left.
    static std::optional<QString> recognizeText(TextRecognizer &recognizer, const QImage &image,
                                                std::chrono::milliseconds timeLimit, std::stop_token stop);

private:
    // As recognizeText, but none when recognition stopped before its end
    // (its time ran out), and none inside when the screen held no text.
    static std::optional<std::optional<QString>> recognizeInTime(TextRecognizer &recognizer, const QImage &image,
                                                                 std::chrono::milliseconds timeLimit,
                                                                 std::stop_token stop);

    std::shared_ptr<ScreenCapturer> m_capturer;
    std::shared_ptr<TextRecognizer> m_recognizer;
    Settings &m_settings;
    std::chrono::milliseconds m_timeLimit = defaultTimeLimit;
};
