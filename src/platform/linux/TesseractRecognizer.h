#pragma once

#include "platform/FreedMemory.h"
#include "platform/TextRecognizer.h"

#include <QString>
#include <QThreadPool>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// Tesseract (chi_sim+eng, LSTM). Engines are loaded on first use, one per
// worker, and released once no recognition has run for idleRelease. A recognition first normalises the
// image (light-on-dark regions inverted); then each worker finds the text
// lines of one horizontal band of the page, and all workers recognise the
// groups of lines found, tallest first (in reading order when the caller may
// have enough text before the page's end, so that the page's beginning is
// read first). Every engine runs single-threaded:
// the work is split across workers instead. Recognitions take turns: one
// has all workers at a time, so that the bands of one page never wait behind
// another page's bands.
class TesseractRecognizer : public TextRecognizer
{
public:
    static constexpr std::chrono::minutes defaultIdleRelease {3};
    // The application's number of workers. More did not read a dense
    // screen's beginning sooner on four cores: its lines are found by the
    // first band's worker alone.
    static constexpr int defaultWorkers = 2;

    // afterRelease runs, on a thread of the recognizer's, each time idle
    // engines have been freed. By default it hands the freed memory back to
    // the system: the engines' tens of megabytes were allocated on the
    // workers' threads, and without it the process keeps them resident.
    explicit TesseractRecognizer(int workers = defaultWorkers, const QString &languages = QStringLiteral("chi_sim+eng"),
                                 std::chrono::milliseconds idleRelease = defaultIdleRelease,
                                 std::function<void()> afterRelease = &FreedMemory::giveBack);
    ~TesseractRecognizer() override;

    TextRecognition recognize(const QImage &image, std::chrono::milliseconds timeLimit,
                              std::stop_token stop, const EnoughText &enough = {}) override;

    // Loads every worker's engine.
    bool warmUp() override;
    // Engines loaded now, idle or in use.
    int loadedEngines();

    // Removes the spaces the engine puts between Han characters (and between
    // Han characters and full-width punctuation); spaces in Latin text stay.
    static QString removeHanSpaces(const QString &text);

private:
    using Engine = std::unique_ptr<tesseract::TessBaseAPI>;
    Engine takeEngine(QString *error);
    void giveBack(Engine engine);
    // Waits for the workers to be free; false when stop or the deadline came first.
    bool takeWorkers(std::chrono::steady_clock::time_point deadline, std::stop_token stop);
    void releaseWorkers();
    // Marks the engines as just used; they go once idleRelease has passed
    // without another use.
    void scheduleRelease();
    void releaseWhenIdle(std::stop_token stop);

    const int m_workers;
    const QByteArray m_languages;
    QThreadPool m_pool;

    std::mutex m_engineMutex;
    std::condition_variable m_engineFree;
    std::vector<Engine> m_idle;
    int m_created = 0;
    const std::chrono::milliseconds m_idleRelease;
    std::chrono::steady_clock::time_point m_lastUse;
    std::condition_variable_any m_releaseWake;
    bool m_releaseScheduled = false;
    const std::function<void()> m_afterRelease;

    std::mutex m_turnMutex;
    std::condition_variable_any m_turnFree;
    bool m_turnTaken = false;

    // Sleeps until the engines have been idle long enough; runs only while
    // engines are loaded. Declared last: it stops before the rest goes.
    std::jthread m_releaser;
};
