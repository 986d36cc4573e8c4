#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

// One line of text found on an image, with the engine's confidence (0 to 1).
struct RecognizedLine
{
    QString text;
    double confidence = 0;
    QRect box;
};

// What one recognition produced. An error leaves the lines empty.
struct TextRecognition
{
    QList<RecognizedLine> lines;
    QString error;
    bool stopped = false; // ran out of time or was told to stop; lines may be partial
};

// Whether the lines found so far (a whole beginning of the page, in reading
// order) are all the caller needs.
using EnoughText = std::function<bool(const QList<RecognizedLine> &)>;

// On-device text recognition for Simplified Chinese and English. recognize()
// blocks; call it off the main thread. Several calls may run at once.
class TextRecognizer
{
public:
    virtual ~TextRecognizer() = default;

    // Lines in reading order. Returns early, with stopped set, when stop is
    // requested or the time limit passes. With enough, it may also end
    // (stopped not set) once enough is true of the page's first lines; the
    // lines are then those.
    virtual TextRecognition recognize(const QImage &image, std::chrono::milliseconds timeLimit,
                                      std::stop_token stop, const EnoughText &enough = {}) = 0;

    // Loads what recognition needs now (blocking; call off the main thread
    // at start-up), so that the first recognition does not pay for it.
    // False when it cannot be loaded.
    virtual bool warmUp() { return true; }

    // The process-wide recognizer (Tesseract, engines kept loaded), shared by
    // its users and ended with the last of them. The engine loads at the first
    // recognition or warm-up, not here.
    static std::shared_ptr<TextRecognizer> shared();
};
