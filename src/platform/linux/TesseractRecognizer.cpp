#include "platform/linux/TesseractRecognizer.h"

#include "platform/linux/OcrImage.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>

using Clock = std::chrono::steady_clock;

namespace {

bool isWide(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF)     // CJK radicals, punctuation, kana, unified ideographs
        || (c >= 0xF900 && c <= 0xFAFF)     // compatibility ideographs
        || (c >= 0xFF00 && c <= 0xFF60)     // full-width forms
        || (c >= 0x20000 && c <= 0x3FFFF);  // extension planes
}

// Lines handed to a worker in one piece: enough context for the engine's
// block layout, small enough to balance the workers.
constexpr int linesPerUnit = 3;
// Pixels added around a unit so that no stroke is cut.
constexpr int unitMargin = 4;
// The first workers find the lines of one horizontal band of the page each;
// the bands overlap by this much so that a line on a border lies whole in
// one of them.
constexpr int bandOverlap = 48;
// Narrower bands than half a screen cut windows apart and lose their lines.
constexpr int maximumBands = 2;
// Screens are shown at about this density; the engine's size heuristics need a value.
constexpr int screenPpi = 96;

// The engines split the page between them; each must stay on one thread.
void singleThreadedEngine()
{
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
}

struct Unit
{
    qint64 order = 0; // reading order
    QRect rect;
};

// Shared by the workers of one recognition; the recognizing thread waits
// until every worker has left before it goes away. Workers first find the
// lines of their band, then all take units from one queue: tallest first,
// or in reading order when the caller may have enough before the page's end.
struct Job
{
    Job(const QImage &image, Clock::time_point end, std::stop_token token, int bandCount, int workerCount,
        const EnoughText &rule)
        : grey(image)
        , deadline(end)
        , stop(std::move(token))
        , enough(rule)
        , bandsPending(bandCount)
        , running(workerCount)
        , bandUnits(size_t(bandCount))
    {
    }

    const QImage &grey;
    const Clock::time_point deadline;
    const std::stop_token stop;
    const EnoughText &enough;
    std::atomic<bool> cutShort {false};
    std::atomic<bool> satisfied {false}; // enough said yes to firstLines

    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<Unit> queue;
    int bandsPending;
    int running;
    std::vector<std::pair<qint64, RecognizedLine>> lines;
    // Per band, the units its lines were grouped into (none while its lines
    // are being found), and the units recognised.
    std::vector<std::optional<std::vector<qint64>>> bandUnits;
    std::set<qint64> unitsDone;
    QList<RecognizedLine> firstLines;
    QString error;

    bool shouldStop() const { return satisfied || stop.stop_requested() || Clock::now() >= deadline; }

    void addUnits(int band, const std::vector<Unit> &units, bool found)
    {
        std::lock_guard lock(mutex);
        queue.insert(queue.end(), units.begin(), units.end());
        // The next unit is taken from the back.
        if (enough)
            std::sort(queue.begin(), queue.end(), [](const Unit &a, const Unit &b) { return a.order > b.order; });
        else
            std::stable_sort(queue.begin(), queue.end(),
                             [](const Unit &a, const Unit &b) { return a.rect.height() < b.rect.height(); });
        if (found) {
            std::vector<qint64> orders;
            for (const Unit &unit : units)
                orders.push_back(unit.order);
            bandUnits[size_t(band)] = std::move(orders);
        }
        --bandsPending;
        changed.notify_all();
    }

    void addLines(qint64 unitOrder, const std::vector<std::pair<qint64, RecognizedLine>> &found)
    {
        std::lock_guard lock(mutex);
        lines.insert(lines.end(), found.begin(), found.end());
        unitsDone.insert(unitOrder);
        if (!enough || satisfied)
            return;
        QList<RecognizedLine> first = beginning();
        if (enough(first)) {
            firstLines = std::move(first);
            satisfied = true;
            changed.notify_all();
        }
    }

    // The lines of the page's beginning: every unit recognised, up to the
    // first one not (or the first band whose lines are not found yet).
    QList<RecognizedLine> beginning()
    {
        std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<RecognizedLine> first;
        auto line = lines.cbegin();
        for (const std::optional<std::vector<qint64>> &units : bandUnits) {
            if (!units)
                return first;
            for (const qint64 order : *units) {
                if (!unitsDone.contains(order))
                    return first;
                while (line != lines.cend() && line->first / 1000 < order)
                    ++line;
                for (; line != lines.cend() && line->first / 1000 == order; ++line)
                    if (!line->second.text.isEmpty())
                        first.append(line->second);
            }
        }
        return first;
    }

    // The next unit to recognise; none when all are done or time is up.
    std::optional<Unit> nextUnit()
    {
        std::unique_lock lock(mutex);
        const bool ready = changed.wait_until(lock, stop, deadline,
                                              [this] { return !queue.empty() || bandsPending == 0 || satisfied; });
        if (!ready) {
            cutShort = true;
            return std::nullopt;
        }
        if (queue.empty() || satisfied)
            return std::nullopt;
        if (shouldStop()) {
            cutShort = true;
            return std::nullopt;
        }
        const Unit unit = queue.back();
        queue.pop_back();
        return unit;
    }
};

bool cancelRequested(void *job, int)
{
    return static_cast<Job *>(job)->shouldStop();
}

// The text lines of rows [top, bottom) of the page, in groups, as units.
// The band analysed reaches bandOverlap beyond; a line belongs to the band
// that holds its middle.
std::vector<Unit> findUnits(tesseract::TessBaseAPI &engine, const QImage &grey, int band, int top, int bottom)
{
    const int from = std::max(0, top - bandOverlap);
    const int to = std::min(grey.height(), bottom + bandOverlap);
    engine.SetImage(grey.constScanLine(from), grey.width(), to - from, 1, int(grey.bytesPerLine()));
    engine.SetSourceResolution(screenPpi);
    engine.SetPageSegMode(tesseract::PSM_AUTO_ONLY);
    std::unique_ptr<tesseract::PageIterator> it(engine.AnalyseLayout());
    std::vector<Unit> units;
    if (!it)
        return units;
    QRect current;
    int linesInCurrent = 0;
    auto flush = [&] {
        if (linesInCurrent > 0)
            units.push_back({qint64(band) * 1000000 + qint64(units.size()),
                             current.adjusted(-unitMargin, -unitMargin, unitMargin, unitMargin)
                                 .intersected(grey.rect())});
        current = {};
        linesInCurrent = 0;
    };
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_BLOCK))
            flush();
        if (!PTIsTextType(it->BlockType()))
            continue;
        int left, lineTop, right, lineBottom;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &lineTop, &right, &lineBottom))
            continue;
        const QRect line(QPoint(left, from + lineTop), QPoint(right - 1, from + lineBottom - 1));
        if (line.center().y() < top || line.center().y() >= bottom)
            continue;
        current |= line;
        if (++linesInCurrent == linesPerUnit)
            flush();
    } while (it->Next(tesseract::RIL_TEXTLINE));
    flush();
    engine.Clear();
    return units;
}

void recognizeUnit(tesseract::TessBaseAPI &engine, Job &job, const Unit &unit)
{
    const QImage &grey = job.grey;
    const uchar *origin = grey.constScanLine(unit.rect.top()) + unit.rect.left();
    engine.SetImage(origin, unit.rect.width(), unit.rect.height(), 1, int(grey.bytesPerLine()));
    engine.SetSourceResolution(screenPpi);
    engine.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelRequested;
    monitor.cancel_this = &job;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(job.deadline - Clock::now());
    monitor.set_deadline_msecs(std::max<int>(1, int(left.count())));
    if (engine.Recognize(&monitor) != 0 || job.shouldStop()) {
        if (!job.satisfied)
            job.cutShort = true;
        engine.Clear();
        return;
    }

    std::vector<std::pair<qint64, RecognizedLine>> found;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        int index = 0;
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text)
                continue;
            int l, t, r, b;
            it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
            RecognizedLine line;
            line.text = TesseractRecognizer::removeHanSpaces(QString::fromUtf8(text.get()).trimmed());
            line.confidence = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0;
            line.box = QRect(QPoint(l, t), QPoint(r - 1, b - 1)).translated(unit.rect.topLeft());
            found.emplace_back(unit.order * 1000 + index++, line);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    engine.Clear();
    job.addLines(unit.order, found);
}

} // namespace

TesseractRecognizer::TesseractRecognizer(int workers, const QString &languages,
                                         std::chrono::milliseconds idleRelease, std::function<void()> afterRelease)
    : m_workers(std::max(1, workers))
    , m_languages(languages.toUtf8())
    , m_idleRelease(idleRelease)
    , m_afterRelease(std::move(afterRelease))
{
    m_pool.setMaxThreadCount(m_workers);
}

TesseractRecognizer::~TesseractRecognizer()
{
    m_pool.waitForDone();
    if (m_releaser.joinable()) {
        m_releaser.request_stop();
        m_releaser.join();
    }
}

int TesseractRecognizer::loadedEngines()
{
    std::lock_guard lock(m_engineMutex);
    return m_created;
}

void TesseractRecognizer::scheduleRelease()
{
    std::lock_guard lock(m_engineMutex);
    m_lastUse = Clock::now();
    if (m_releaseScheduled) {
        m_releaseWake.notify_all();
        return;
    }
    // An earlier releaser has finished its work (it clears the flag last).
    if (m_releaser.joinable())
        m_releaser.join();
    m_releaseScheduled = true;
    m_releaser = std::jthread([this](std::stop_token stop) { releaseWhenIdle(stop); });
}

void TesseractRecognizer::releaseWhenIdle(std::stop_token stop)
{
    std::vector<Engine> released;
    {
        std::unique_lock lock(m_engineMutex);
        while (!stop.stop_requested()) {
            const Clock::time_point due = m_lastUse + m_idleRelease;
            if (Clock::now() < due) {
                m_releaseWake.wait_until(lock, stop, due, [] { return false; });
                continue;
            }
            if (int(m_idle.size()) == m_created) {
                released = std::move(m_idle);
                m_idle.clear();
                m_created = 0;
                break;
            }
            // An engine is in use: its return marks a new use.
            m_lastUse = Clock::now();
        }
        m_releaseScheduled = false;
    }
    if (released.empty())
        return;
    released.clear(); // the engines are freed outside the lock
    // The dictionaries the engines shared stay in a cache of the library's
    // own until they are cleared: megabytes no engine uses any more.
    tesseract::TessBaseAPI::ClearPersistentCache();
    if (m_afterRelease)
        m_afterRelease();
}

TesseractRecognizer::Engine TesseractRecognizer::takeEngine(QString *error)
{
    std::unique_lock lock(m_engineMutex);
    m_engineFree.wait(lock, [this] { return !m_idle.empty() || m_created < m_workers; });
    if (!m_idle.empty()) {
        Engine engine = std::move(m_idle.back());
        m_idle.pop_back();
        return engine;
    }
    ++m_created;
    lock.unlock();

    singleThreadedEngine();
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(nullptr, m_languages.constData(), tesseract::OEM_LSTM_ONLY) != 0) {
        *error = QStringLiteral("cannot load the recognition data for ") + QString::fromUtf8(m_languages);
        lock.lock();
        --m_created;
        m_engineFree.notify_one();
        return {};
    }
    // Regions are normalised before recognition; a second, inverted pass per line only costs time.
    engine->SetVariable("tessedit_do_invert", "0");
    // Screens hold neither vertical text nor tables worth finding; looking for them costs time.
    engine->SetVariable("textord_tabfind_vertical_text", "0");
    engine->SetVariable("textord_tabfind_find_tables", "0");
    return engine;
}

void TesseractRecognizer::giveBack(Engine engine)
{
    std::lock_guard lock(m_engineMutex);
    m_idle.push_back(std::move(engine));
    m_engineFree.notify_one();
}

bool TesseractRecognizer::takeWorkers(Clock::time_point deadline, std::stop_token stop)
{
    std::unique_lock lock(m_turnMutex);
    if (!m_turnFree.wait_until(lock, stop, deadline, [this] { return !m_turnTaken; }))
        return false;
    m_turnTaken = true;
    return true;
}

void TesseractRecognizer::releaseWorkers()
{
    std::lock_guard lock(m_turnMutex);
    m_turnTaken = false;
    m_turnFree.notify_one();
}

bool TesseractRecognizer::warmUp()
{
    std::vector<Engine> engines;
    QString error;
    for (int i = 0; i < m_workers; ++i) {
        Engine engine = takeEngine(&error);
        if (!engine)
            break;
        engines.push_back(std::move(engine));
    }
    const bool complete = int(engines.size()) == m_workers;
    for (Engine &engine : engines)
        giveBack(std::move(engine));
    scheduleRelease();
    return complete;
}

TextRecognition TesseractRecognizer::recognize(const QImage &image, std::chrono::milliseconds timeLimit,
                                               std::stop_token stop, const EnoughText &enough)
{
    TextRecognition result;
    if (image.isNull()) {
        result.error = QStringLiteral("no image");
        return result;
    }
    const Clock::time_point deadline = Clock::now() + timeLimit;
    const QImage grey = OcrImage::normalised(image);
    if (!takeWorkers(deadline, stop)) {
        result.stopped = true;
        return result;
    }
    const int bands = std::min({m_workers, maximumBands, std::max(1, grey.height() / (4 * bandOverlap))});
    Job job(grey, deadline, stop, bands, m_workers, enough);
    for (int worker = 0; worker < m_workers; ++worker) {
        m_pool.start([this, &job, band = worker, bands] {
            QString error;
            Engine engine = takeEngine(&error);
            singleThreadedEngine();
            if (band < bands) {
                const int height = job.grey.height();
                const bool find = engine && !job.shouldStop();
                if (engine && !find && !job.satisfied)
                    job.cutShort = true;
                job.addUnits(band,
                             find ? findUnits(*engine, job.grey, band, height * band / bands,
                                              height * (band + 1) / bands)
                                  : std::vector<Unit>(),
                             find);
            }
            while (engine) {
                const std::optional<Unit> unit = job.nextUnit();
                if (!unit)
                    break;
                recognizeUnit(*engine, job, *unit);
            }
            if (engine)
                giveBack(std::move(engine));
            std::lock_guard lock(job.mutex);
            if (!error.isEmpty())
                job.error = error;
            --job.running;
            job.changed.notify_all();
        });
    }
    {
        std::unique_lock lock(job.mutex);
        job.changed.wait(lock, [&job] { return job.running == 0; });
    }
    releaseWorkers();
    scheduleRelease();

    result.error = job.error;
    if (job.satisfied) {
        result.lines = std::move(job.firstLines);
        return result;
    }
    result.stopped = job.cutShort;
    std::sort(job.lines.begin(), job.lines.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[order, line] : job.lines)
        if (!line.text.isEmpty())
            result.lines.append(std::move(line));
    return result;
}

QString TesseractRecognizer::removeHanSpaces(const QString &text)
{
    const QList<uint> chars = text.toUcs4();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars[i] == U' ') {
            qsizetype next = i;
            while (next < chars.size() && chars[next] == U' ')
                ++next;
            const bool wideBefore = i > 0 && isWide(chars[i - 1]);
            const bool wideAfter = next < chars.size() && isWide(chars[next]);
            if (wideBefore && wideAfter) {
                i = next - 1;
                continue;
            }
        }
        out.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&chars[i]), 1));
    }
    return out;
}
