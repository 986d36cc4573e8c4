// The history store's costs with 10 000 records (or as many as the first
// argument says: 300000 is a history of about 100 MB), as the store has them:
// load = building the store (read, decode, replay the journal, prune); a
// change costs the caller's (the main) thread its own part, and the writer
// thread one journal append, synced; history.json is rewritten whole
// (compacted) when a journal is found at start and when the store ends.
// Prints the median of several runs in milliseconds. Goals: load under
// 100 ms on one core at 10 000 records; a change under 1 ms on the main
// thread and a few ms on the writer's at any size.
#include "speech/HistoryFile.h"
#include "speech/HistoryJournal.h"
#include "speech/HistoryStore.h"
#include "shared/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

int recordCount = 10000;
int runs = 15;
constexpr int burst = 20;
constexpr int journalLinesAtStart = 100;

QList<TranscriptionRecord> sampleRecords(const QString &recordings)
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 spacing = std::max(1, 2000000 / recordCount); // all within the 30 days kept
    QList<TranscriptionRecord> records;
    for (int i = 0; i < recordCount; ++i) {
        TranscriptionRecord r{QUuid::createUuid(), now.addSecs(-qint64(i) * spacing),
                              QStringLiteral("第%1条语音输入：明天下午三点在会议室讨论项目进度，请准备好材料。").arg(i),
                              TranscriptionRecord::successStatus, std::nullopt, 3.5 + i % 10, std::nullopt};
        if (i % 10 == 0) {
            r.text.clear();
            r.status = TranscriptionRecord::errorStatus;
            r.errorMessage = QStringLiteral("网络连接失败");
        }
        r.audioFilePath = recordings + QStringLiteral("/recording-%1.wav").arg(i);
        records.append(r);
    }
    return records;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

TranscriptionRecord edited(TranscriptionRecord record)
{
    record.text += QStringLiteral("（已修改）");
    return record;
}

// One line appended to a file, synced as the journal does, and without the
// sync: the difference is what the sync costs on this disk.
void measureSync(const QString &folder, const QByteArray &line, QList<double> &synced, QList<double> &unsynced)
{
    const QString path = folder + QStringLiteral("/sync-probe");
    QFile::remove(path);
    HistoryJournal::Appender appender(path, 0);
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/nosync-probe")).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QElapsedTimer timer;
    for (int i = 0; i < 50; ++i) {
        timer.start();
        appender.append(line);
        synced.append(ms(timer));
        timer.start();
        if (::write(fd, line.constData(), size_t(line.size())) != line.size())
            std::fprintf(stderr, "write failed\n");
        unsynced.append(ms(timer));
    }
    ::close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        recordCount = std::max(1, atoi(argv[1]));
    if (recordCount > 50000)
        runs = 3;
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    settings.setValue(QStringLiteral("historyRetentionDays"), 30);
    const QString support = dir.filePath(QStringLiteral("support"));
    QDir().mkpath(support);
    const QString file = support + QStringLiteral("/history.json");
    const QList<TranscriptionRecord> sample = sampleRecords(support + QStringLiteral("/recordings"));
    if (const QString error = HistoryFile::write(file, sample); !error.isEmpty()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file), qPrintable(error));
        return 1;
    }

    QList<double> firstAdd, load, compactingChange, compactingChangeAgain, compactionAtLoad, change, append, oldest,
        burstChanges, burstWritten, compactionAtEnd, synced, unsynced, decode;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        // A journal left by a run that ended without compacting.
        QByteArray journal;
        for (int i = 0; i < journalLinesAtStart; ++i)
            journal += HistoryJournal::put(edited(sample.at(i * 7 % sample.size())));
        {
            QFile out(HistoryJournal::pathBeside(file));
            if (!out.open(QIODevice::WriteOnly) || out.write(journal) != journal.size())
                return 1;
        }

        timer.start();
        auto store = std::make_unique<HistoryStore>(settings, support);
        load.append(ms(timer));
        if (store->records().size() < recordCount) { // the bursts add a few
            std::fprintf(stderr, "loaded %lld records\n", qlonglong(store->records().size()));
            return 1;
        }
        QElapsedTimer compaction;
        compaction.start();
        // Changes while the writer rewrites history.json from its snapshot:
        // the first copies the records once, the next ones do not.
        timer.start();
        store->updateRecord(edited(store->records().at(1)));
        compactingChange.append(ms(timer));
        timer.start();
        store->updateRecord(edited(store->records().at(2)));
        compactingChangeAgain.append(ms(timer));
        store->waitForPendingWrites();
        compactionAtLoad.append(ms(compaction));

        // A change with no write running: the main thread's part, then until
        // the writer has appended and synced it.
        timer.start();
        store->updateRecord(edited(store->records().at(run)));
        change.append(ms(timer));
        store->waitForPendingWrites();
        append.append(ms(timer));

        // The longest lookup by id: the oldest record.
        timer.start();
        store->updateRecord(edited(store->records().last()));
        oldest.append(ms(timer));
        store->waitForPendingWrites();

        // The first record added after the list was read or copied makes
        // room at its front, once; the next ones find it there.
        timer.start();
        store->addSuccess(QStringLiteral("第一条新记录"), 1.0);
        firstAdd.append(ms(timer));
        store->waitForPendingWrites();

        timer.start();
        for (int i = 0; i < burst; ++i)
            store->addSuccess(QStringLiteral("连续第%1条").arg(i), 1.0);
        burstChanges.append(ms(timer));
        store->waitForPendingWrites();
        burstWritten.append(ms(timer));

        measureSync(dir.path(), HistoryJournal::put(store->records().first()), synced, unsynced);

        timer.start();
        store.reset();
        compactionAtEnd.append(ms(timer));

        timer.start();
        HistoryFile::read(file);
        decode.append(ms(timer));
    }
    std::printf("history_store: %d records, %lld bytes, median of %d runs\n", recordCount,
                qlonglong(QFileInfo(file).size()), runs);
    std::printf("  load (read, decode, replay %d journal lines, prune): %7.1f ms\n", journalLinesAtStart, median(load));
    std::printf("    of which read and decode history.json:          %7.1f ms\n", median(decode));
    std::printf("  compaction at load (writer thread, from load's end): %7.1f ms\n", median(compactionAtLoad));
    std::printf("    a change meanwhile, main thread (copies once):   %7.3f ms\n", median(compactingChange));
    std::printf("    the next change meanwhile, main thread:          %7.3f ms\n", median(compactingChangeAgain));
    std::printf("  a change, main thread:                             %7.3f ms\n", median(change));
    std::printf("    until appended and synced (writer thread):       %7.3f ms\n", median(append));
    std::printf("  a change to the oldest record (longest lookup):    %7.3f ms\n", median(oldest));
    std::printf("  the first new record, main thread (grows the list): %7.3f ms\n", median(firstAdd));
    std::printf("  %d new records in a row, main thread:              %7.3f ms\n", burst, median(burstChanges));
    std::printf("    until all written:                               %7.3f ms\n", median(burstWritten));
    std::printf("  one journal line appended and synced:              %7.3f ms\n", median(synced));
    std::printf("    the same without the sync:                       %7.3f ms\n", median(unsynced));
    std::printf("  compaction at the store's end (quit):              %7.1f ms\n", median(compactionAtEnd));
    return 0;
}
