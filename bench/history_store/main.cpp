// Load and save of a history of 10 000 records (or as many as the first
// argument says: 300000 is a history of about 100 MB), as the store does them:
// load = building the store (read, decode, prune); save = one change and the
// write it schedules (encode, atomic replace); of which the change alone is
// what the caller's (the main) thread spends. A burst of 20 changes shows
// what the main thread spends when writes queue up. Prints the median of
// several runs in milliseconds. Goal: load and save under 100 ms each on one
// core at 10 000 records; the change on the main thread under 5 ms at any size.
#include "speech/HistoryFile.h"
#include "speech/HistoryStore.h"
#include "shared/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

int recordCount = 10000;
int runs = 15;
constexpr int burst = 20;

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
    if (const QString error = HistoryFile::write(file, sampleRecords(support + QStringLiteral("/recordings")));
        !error.isEmpty()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file), qPrintable(error));
        return 1;
    }

    QList<double> load, save, change, burstChanges, encode, decode;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        HistoryStore store(settings, support);
        load.append(timer.nsecsElapsed() / 1e6);
        if (store.records().size() < recordCount) { // the bursts add a few
            std::fprintf(stderr, "loaded %lld records\n", qlonglong(store.records().size()));
            return 1;
        }

        // The change itself runs on the caller's thread, the write on the
        // writer's; together they are the cost of one save.
        TranscriptionRecord changed = store.records().at(run);
        changed.text += QStringLiteral("（已修改）");
        timer.start();
        store.updateRecord(changed);
        change.append(timer.nsecsElapsed() / 1e6);
        store.waitForPendingWrites();
        save.append(timer.nsecsElapsed() / 1e6);

        timer.start();
        for (int i = 0; i < burst; ++i)
            store.addSuccess(QStringLiteral("连续第%1条").arg(i), 1.0);
        burstChanges.append(timer.nsecsElapsed() / 1e6);
        store.waitForPendingWrites();

        timer.start();
        const QByteArray bytes = HistoryFile::encode(store.records());
        encode.append(timer.nsecsElapsed() / 1e6);
        timer.start();
        HistoryFile::read(file);
        decode.append(timer.nsecsElapsed() / 1e6);
    }
    std::printf("history_store: %d records, %lld bytes, median of %d runs\n", recordCount,
                qlonglong(QFileInfo(file).size()), runs);
    std::printf("  load (read, decode, prune): %7.1f ms\n", median(load));
    std::printf("  save (encode, write):       %7.1f ms\n", median(save));
    std::printf("    of which the change:      %7.1f ms\n", median(change));
    std::printf("  %d changes in a row:        %7.1f ms on the caller's thread\n", burst, median(burstChanges));
    std::printf("    of which encode:          %7.1f ms\n", median(encode));
    std::printf("  read and decode alone:      %7.1f ms\n", median(decode));
    return 0;
}
