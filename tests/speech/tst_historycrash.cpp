#include "speech/HistoryFile.h"
#include "speech/HistoryJournal.h"
#include "speech/HistoryStore.h"
#include "shared/Settings.h"
#include "StoredHistory.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>

// A process killed in the middle of saving its history must leave a history
// that reads completely: history.json and its journal give the old version or
// the new one, nothing between, and a change once written is kept.
class TestHistoryCrash : public QObject
{
    Q_OBJECT
private:
    // Every version the writer saves is "record N" .. "record 1".
    static void verifyOneWholeVersion(const QList<TranscriptionRecord> &records, qsizetype atLeast)
    {
        QVERIFY(records.size() >= atLeast);
        const qsizetype n = records.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QString expected = QStringLiteral("record %1 ").arg(n - i);
            QVERIFY2(records.at(i).text.startsWith(expected),
                     qPrintable(QStringLiteral("record %1 of %2").arg(i).arg(n)));
        }
    }

    static void killAfter(QProcess &writer, const QByteArray &line, int waitMs = 0)
    {
        QVERIFY(writer.waitForStarted());
        QVERIFY(writer.waitForReadyRead(60000));
        QCOMPARE(writer.readLine().trimmed(), line);
        if (waitMs > 0)
            QThread::usleep(waitMs);
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    }

private slots:
    void killedWriterLeavesAWholeHistory()
    {
        QTemporaryDir dir;
        const QString history = dir.filePath(QStringLiteral("history.json"));
        qsizetype lastCount = 0;
        for (int round = 0; round < 20; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(HISTORY_SAVE_LOOP), {dir.path()});
            // A random moment among the saves that follow.
            killAfter(writer, "ready", QRandomGenerator::global()->bounded(1000, 40000));
            if (QTest::currentTestFailed())
                return;

            const HistoryFile::Contents contents = HistoryFile::read(history);
            QVERIFY(contents.state != HistoryFile::Contents::State::unreadable);
            QCOMPARE(contents.skipped, 0);
            QCOMPARE(HistoryJournal::read(HistoryJournal::pathBeside(history)).damaged, 0);
            const QList<TranscriptionRecord> stored = storedHistory(history);
            verifyOneWholeVersion(stored, lastCount);
            lastCount = stored.size();
            // Nothing was found unreadable and set aside on the way.
            QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*.unreadable*")}).isEmpty());
        }
    }

    // A change written to the journal survives a kill before history.json
    // is rewritten; the next start replays it and folds the journal into
    // history.json, keeping every record.
    void aWrittenChangeOutlivesAKill()
    {
        QTemporaryDir dir;
        const QString history = dir.filePath(QStringLiteral("history.json"));
        const QString journal = HistoryJournal::pathBeside(history);
        QList<TranscriptionRecord> before;
        for (int i = 1; i <= 3; ++i)
            before.append({QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60 * i),
                           QStringLiteral("old %1").arg(i), TranscriptionRecord::successStatus, std::nullopt,
                           1.0, std::nullopt});
        QCOMPARE(HistoryFile::write(history, before), QString());

        QProcess writer;
        writer.start(QStringLiteral(HISTORY_SAVE_LOOP), {dir.path(), QStringLiteral("once")});
        killAfter(writer, "written");
        if (QTest::currentTestFailed())
            return;
        // Killed between the change and the rewrite: history.json as it was.
        QCOMPARE(HistoryFile::read(history).records, before);
        QVERIFY(QFileInfo(journal).size() > 0);

        Settings settings(dir.filePath(QStringLiteral("settings.conf")));
        HistoryStore store(settings, dir.path());
        QCOMPARE(store.records().size(), 4);
        QCOMPARE(store.records().first().text, QStringLiteral("kept change"));
        QCOMPARE(store.records().mid(1), before);
        store.waitForPendingWrites();
        QCOMPARE(QFileInfo(journal).size(), 0);
        QCOMPARE(HistoryFile::read(history).records, store.records());
    }
};

PARLINO_TEST_GUILESS_MAIN(TestHistoryCrash)
#include "tst_historycrash.moc"
