#include "speech/HistoryFile.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>

// A process killed in the middle of saving its history must leave a file
// that reads completely: the old version or the new one, nothing between.
class TestHistoryCrash : public QObject
{
    Q_OBJECT
private:
    // Every version the writer saves is "record N" .. "record 1".
    static void verifyOneWholeVersion(const QString &path, qsizetype atLeast)
    {
        const HistoryFile::Contents contents = HistoryFile::read(path);
        QCOMPARE(contents.state, HistoryFile::Contents::State::read);
        QCOMPARE(contents.skipped, 0);
        QVERIFY(contents.records.size() >= atLeast);
        const qsizetype n = contents.records.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QString expected = QStringLiteral("record %1 ").arg(n - i);
            QVERIFY2(contents.records.at(i).text.startsWith(expected),
                     qPrintable(QStringLiteral("record %1 of %2").arg(i).arg(n)));
        }
    }

private slots:
    void killedWriterLeavesAWholeFile()
    {
        QTemporaryDir dir;
        const QString history = dir.filePath(QStringLiteral("history.json"));
        qsizetype lastCount = 0;
        for (int round = 0; round < 20; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(HISTORY_SAVE_LOOP), {dir.path()});
            QVERIFY(writer.waitForStarted());
            QVERIFY(writer.waitForReadyRead(60000));
            QCOMPARE(writer.readLine().trimmed(), QByteArray("ready"));
            // A random moment among the saves that follow.
            QThread::usleep(QRandomGenerator::global()->bounded(1000, 40000));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            verifyOneWholeVersion(history, lastCount);
            lastCount = HistoryFile::read(history).records.size();
            // Nothing was found unreadable and set aside on the way.
            QVERIFY(QDir(dir.path()).entryList({QStringLiteral("history.json.unreadable*")}).isEmpty());
        }
    }
};

PARLINO_TEST_GUILESS_MAIN(TestHistoryCrash)
#include "tst_historycrash.moc"
