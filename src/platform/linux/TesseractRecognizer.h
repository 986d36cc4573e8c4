#pragma once

#include "platform/TextRecognizer.h"

#include <QString>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// Tesseract (chi_sim+eng, LSTM). Engines are loaded once and kept for the
// life of the process, one per worker. A recognition first normalises the
// image (light-on-dark regions inverted); then each worker finds the text
// lines of one horizontal band of the page, and all workers recognise the
// groups of lines found, tallest first. Every engine runs single-threaded:
// the work is split across workers instead. Recognitions take turns: one
// has all workers at a time, so that the bands of one page never wait behind
// another page's bands.
class TesseractRecognizer : public TextRecognizer
{
public:
    explicit TesseractRecognizer(int workers = 2, const QString &languages = QStringLiteral("chi_sim+eng"));
    ~TesseractRecognizer() override;

    TextRecognition recognize(const QImage &image, std::chrono::milliseconds timeLimit,
                              std::stop_token stop) override;

    // Loads every worker's engine.
    bool warmUp() override;
    int workerCount() const { return m_workers; }

private:
    using Engine = std::unique_ptr<tesseract::TessBaseAPI>;
    Engine takeEngine(QString *error);
    void giveBack(Engine engine);
    // Waits for the workers to be free; false when stop or the deadline came first.
    bool takeWorkers(std::chrono::steady_clock::time_point deadline, std::stop_token stop);
    void releaseWorkers();

    const int m_workers;
    const QByteArray m_languages;
    QThreadPool m_pool;

    std::mutex m_engineMutex;
    std::condition_variable m_engineFree;
    std::vector<Engine> m_idle;
    int m_created = 0;

    std::mutex m_turnMutex;
    std::condition_variable_any m_turnFree;
    bool m_turnTaken = false;
};
