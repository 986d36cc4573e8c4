// A re-recognition while the history moves the recording it works on: a take
// kept in the takes folder, because a file stands where the recordings folder
// should be, moves in once the folder can be made. Whenever the move happens
// (before the re-recognition, while it waits for its result, after it), the
// record ends with the new text and names the moved copy, which holds the take.
#include "AccountFixture.h"
#include "DebugLogText.h"
#include "LibraryFixture.h"
#include "RecognizedPcm.h"
#include "StoredHistory.h"
#include "TestEnvironment.h"
#include "account/AuthManager.h"
#include "mainwindow/HistoryRetry.h"
#include "mainwindow/StoredRecording.h"
#include "speech/WavWriter.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

class TestHistoryRetryMove : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;
    std::unique_ptr<LibraryFixture> m_library;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
        QVERIFY(m_fixture.signIn(m_fixture.freshPhone()));
        m_library = std::make_unique<LibraryFixture>(m_fixture.settings());
    }

    void recordingMovedMeanwhile_data()
    {
        QTest::addColumn<QString>("moved"); // before, during or after the re-recognition
        QTest::newRow("moved before") << QStringLiteral("before");
        QTest::newRow("moved while the result is awaited") << QStringLiteral("during");
        QTest::newRow("moved after the result") << QStringLiteral("after");
    }
    void recordingMovedMeanwhile()
    {
        QFETCH(QString, moved);
        m_library->resetHistory();
        HistoryStore &history = m_library->history();
        const QString recordings = history.recordingsDir();
        QDir().rmdir(recordings);
        {
            QFile blocker(recordings);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // The recorder's take, in the takes folder, with 1.5 s of audio.
        QVERIFY(QDir().mkpath(history.dataDir() + QStringLiteral("/takes")));
        const QString take = history.dataDir() + QStringLiteral("/takes/parlino_online_")
            + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav");
        QByteArray wav = WavWriter::header(48000);
        for (int i = 0; i < 48000; ++i)
            wav.append(char((i * 13) & 0xff));
        {
            QFile file(take);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(wav), wav.size());
        }
        const QString expectedText = recognizedPcmText(wav.mid(StoredRecording::headerSize));
        TranscriptionRecord failed = LibraryFixture::record(QStringLiteral("识别未完成"), 1, true, take);
        failed.duration.reset();
        m_library->loadHistory({failed});
        QCOMPARE(m_library->history().records().first().audioFilePath, take); // the move failed
        HistoryStore &store = m_library->history();

        const auto move = [&] {
            QVERIFY(QFile::remove(recordings));
            QCOMPARE(store.saveNow(), QString());
            QVERIFY(store.records().first().audioFilePath->startsWith(recordings + QLatin1Char('/')));
        };
        if (moved == QLatin1String("before"))
            move();

        HistoryRetryOptions options;
        options.extraQuery = QStringLiteral("&scenario=result_delay_ms=1500");
        HistoryRetry retrier(m_library->services(), m_fixture.auth(), m_fixture.proxy(), options);
        QSignalSpy finished(&retrier, &HistoryRetry::finished);
        const qsizetype logStart = debugLogText().size();
        retrier.retry(store.records().first());
        if (moved == QLatin1String("during")) {
            QTRY_VERIFY_WITH_TIMEOUT(debugLogText().mid(logStart).contains(QStringLiteral("[Pipeline] stop sent")), 20000);
            QVERIFY(finished.isEmpty());
            move();
        }
        QVERIFY(finished.wait(40000));
        QCOMPARE(finished.first().at(1).toString(), QString());
        if (moved == QLatin1String("after"))
            move();

        const TranscriptionRecord after = store.records().first();
        QCOMPARE(after.id, failed.id);
        QCOMPARE(after.status, TranscriptionRecord::successStatus);
        QCOMPARE(after.text, expectedText);
        QCOMPARE(after.duration, std::optional<double>(1.5));
        QVERIFY2(after.audioFilePath->startsWith(recordings + QLatin1Char('/')), qPrintable(*after.audioFilePath));
        QFile copy(*after.audioFilePath);
        QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(*after.audioFilePath));
        QCOMPARE(copy.readAll(), wav);
        QVERIFY(!QFile::exists(take));
        // The disk says the same, and the next start keeps the copy.
        store.waitForPendingWrites();
        QCOMPARE(storedHistory(store.filePath()).first(), after);
        QCOMPARE(QDir(recordings).entryList(QDir::Files), QStringList {QFileInfo(*after.audioFilePath).fileName()});
    }
};

PARLINO_TEST_MAIN_IMPL(TestHistoryRetryMove, QCoreApplication)
#include "tst_historyretrymove.moc"
