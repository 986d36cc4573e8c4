// The files the application writes, on a disk that is full: a tmpfs of a few
// hundred KiB (see support/with-small-disk). A save that cannot finish keeps
// the old file whole and says so; once there is room again, saving works.
#include "DebugLogText.h"
#include "StoredHistory.h"
#include "TestEnvironment.h"
#include "platform/LoginItem.h"
#include "shared/APIProxy.h"
#include "shared/AppPaths.h"
#include "shared/AtomicFile.h"
#include "shared/Settings.h"
#include "speech/HistoryFile.h"
#include "speech/HistoryJournal.h"
#include "speech/HistoryStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

class TestFullDisk : public QObject
{
    Q_OBJECT

    QString m_disk;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString filler() const { return m_disk + QStringLiteral("/filler"); }

    // Takes every byte left on the small disk.
    void fillDisk()
    {
        QFile file(filler());
        QVERIFY(file.open(QIODevice::Append));
        const QByteArray block(4096, 'f');
        while (file.write(block) == block.size() && file.flush()) {
        }
        file.close();
        QFile probe(m_disk + QStringLiteral("/probe"));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        QVERIFY(probe.write("x") != 1 || !probe.flush());
        probe.close();
        probe.remove();
    }

    void freeDisk() { QVERIFY(QFile::remove(filler())); }

    // Fills the disk, then adds records until the history says it could not save them.
    void fillDiskUntilSaveFails(HistoryStore &store)
    {
        QSignalSpy failed(&store, &HistoryStore::saveFailed);
        fillDisk();
        for (int i = 0; i < 200 && failed.isEmpty(); ++i) {
            store.addSuccess(QStringLiteral("磁盘已满时的记录"), 2.0);
            store.waitForPendingWrites();
            QCoreApplication::processEvents();
        }
        QCOMPARE(failed.size(), 1);
    }

    // Takes every byte but the last few KiB.
    void leaveFree(qint64 bytes)
    {
        fillDisk();
        QFile file(filler());
        QVERIFY(file.resize(file.size() - bytes));
    }

    static QList<QUuid> ids(const QList<TranscriptionRecord> &records)
    {
        QList<QUuid> result;
        for (const TranscriptionRecord &record : records)
            result.append(record.id);
        return result;
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

private slots:
    void initTestCase()
    {
        m_disk = qEnvironmentVariable("PARLINO_SMALL_DISK");
        QVERIFY2(!m_disk.isEmpty(), "runs under support/with-small-disk");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(m_disk + QStringLiteral("/case-XXXXXX"));
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        QFile::remove(filler());
        m_dir.reset();
    }

    // Short contents go through the write buffer, long ones straight to the
    // file: neither may replace the old file with a part of the new.
    void replacingKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("a few bytes") << 100;
        QTest::newRow("more than the write buffer") << 60 * 1024;
    }

    void replacingKeepsTheOldFile()
    {
        QFETCH(int, size);
        const QString path = m_dir->filePath(QStringLiteral("file"));
        QCOMPARE(AtomicFile::write(path, "old", QFileDevice::ReadOwner | QFileDevice::WriteOwner), QString());
        fillDisk();
        const QString error = AtomicFile::write(path, QByteArray(size, 'n'), QFileDevice::ReadOwner);
        QVERIFY(!error.isEmpty());
        QCOMPARE(contents(path), QByteArray("old"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("file")});
        freeDisk();
        QCOMPARE(AtomicFile::write(path, QByteArray(size, 'n'), QFileDevice::ReadOwner), QString());
        QCOMPARE(contents(path), QByteArray(size, 'n'));
    }

    // A dictation on a full disk: the history keeps every record on disk
    // that it had, tells of the failure, and saves all once there is room.
    // The journal takes changes while its last block has room; the append
    // that needs more fails, falls back to a whole write, which fails too and
    // is told; the journal keeps its whole lines, without a part of the new.
    void historyOnAFullDisk_data()
    {
        QTest::addColumn<int>("records");
        QTest::newRow("a short history") << 3;
        QTest::newRow("a long history") << 300;
    }

    void historyOnAFullDisk()
    {
        QFETCH(int, records);
        Settings settings(m_dir->filePath(QStringLiteral("settings.conf")));
        const QString support = m_dir->filePath(QStringLiteral("support"));
        HistoryStore store(settings, support);
        QSignalSpy failed(&store, &HistoryStore::saveFailed);
        for (int i = 0; i < records; ++i)
            store.addSuccess(QStringLiteral("第%1条：明天下午三点开会").arg(i), 1.5);
        store.waitForPendingWrites();
        QCOMPARE(storedHistory(store.filePath()).size(), records);
        const QString journal = HistoryJournal::pathBeside(store.filePath());

        fillDisk();
        QByteArray saved;
        qsizetype kept = 0;
        for (int i = 0; i < 200 && failed.isEmpty(); ++i) {
            saved = contents(store.filePath());
            kept = storedHistory(store.filePath()).size();
            store.addSuccess(QStringLiteral("磁盘已满时的记录"), 2.0);
            store.waitForPendingWrites();
            QCoreApplication::processEvents();
        }
        QCOMPARE(failed.size(), 1);
        QVERIFY(debugLogText().contains(QStringLiteral("[History] 历史记录日志写入失败，改为整体保存: ")));
        QVERIFY(debugLogText().contains(QStringLiteral("[History] 历史记录保存失败: ")));
        QCOMPARE(contents(store.filePath()), saved);
        const HistoryJournal::Contents journalAfter = HistoryJournal::read(journal);
        QCOMPARE(journalAfter.damaged, 0);
        QCOMPARE(journalAfter.complete, journalAfter.size);
        QCOMPARE(storedHistory(store.filePath()).size(), kept);

        freeDisk();
        store.addSuccess(QStringLiteral("腾出空间后的记录"), 2.0);
        store.waitForPendingWrites();
        const HistoryFile::Contents after = HistoryFile::read(store.filePath());
        QCOMPARE(ids(after.records), ids(store.records()));
        QCOMPARE(after.records.at(1).text, QStringLiteral("磁盘已满时的记录"));
        QCOMPARE(QFileInfo(journal).size(), 0);
    }

    // Room comes back but nothing changes any more: the history that could
    // not be written is saved when the application quits.
    void historyUnsavedOnAFullDiskIsSavedAtQuit()
    {
        Settings settings(m_dir->filePath(QStringLiteral("settings.conf")));
        QString path;
        QList<TranscriptionRecord> inMemory;
        {
            HistoryStore store(settings, m_dir->filePath(QStringLiteral("support")));
            path = store.filePath();
            store.addSuccess(QStringLiteral("早上好"), 1.0);
            store.waitForPendingWrites();
            fillDiskUntilSaveFails(store);
            QVERIFY(storedHistory(path).size() < store.records().size());
            inMemory = store.records();
            freeDisk();
        }
        QCOMPARE(ids(HistoryFile::read(path).records), ids(inMemory));
        QCOMPARE(QFileInfo(HistoryJournal::pathBeside(path)).size(), 0);
    }

    // Room comes back while nothing changes: the history is saved without
    // waiting for a change or the quit, and a take kept in the runtime
    // folder (it could not be copied onto the full disk) is moved into the
    // recordings, its record with it. Until then a save at quit says what
    // could not be saved.
    void historyAndTakesAreSavedOnceRoomReturns()
    {
        Settings settings(m_dir->filePath(QStringLiteral("settings.conf")));
        HistoryStore store(settings, m_dir->filePath(QStringLiteral("support")));
        store.addSuccess(QStringLiteral("早上好"), 1.0);
        store.waitForPendingWrites();
        fillDiskUntilSaveFails(store);
        QSignalSpy failedAgain(&store, &HistoryStore::saveFailed);

        // A take in the runtime folder, on another disk, named by a record.
        const QString take = AppPaths::privateDir() + QStringLiteral("/parlino_online_")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
        const QByteArray audio = QByteArray("RIFF") + QByteArray(200 * 1024, 'a');
        {
            QFile file(take);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(audio), audio.size());
        }
        store.addError(QStringLiteral("识别未完成"), 3.0, take);
        store.waitForPendingWrites();
        QVERIFY(!store.saveNow().isEmpty());
        QCOMPARE(store.recordingsAtRisk(), QStringList{take});
        QVERIFY(storedHistory(store.filePath()).size() < store.records().size());
        QVERIFY(failedAgain.isEmpty()); // tried again, told once

        freeDisk();
        const bool saved = QTest::qWaitFor(
            [&] {
                const QList<TranscriptionRecord> stored = storedHistory(store.filePath());
                return ids(stored) == ids(store.records()) && stored.first().audioFilePath
                    && stored.first().audioFilePath->startsWith(store.recordingsDir() + QLatin1Char('/'));
            },
            int(HistoryStore::retryDelayFirst.count()) * 8);
        QVERIFY(saved);
        QCOMPARE(contents(*store.records().first().audioFilePath), audio);
        QTRY_VERIFY(!QFile::exists(take));
        QCOMPARE(store.recordingsAtRisk(), QStringList());
        QCOMPARE(store.saveNow(), QString());
    }

    // A setting changed on a full config disk: the change is not lost
    // without a word, and the file keeps what it held. Once there is room
    // the next save writes every change and says nothing; a disk that fills
    // up again is told again, once. A file found damaged at start (and
    // copied aside) makes no difference.
    void settingOnAFullDisk_data()
    {
        QTest::addColumn<QByteArray>("atStart");
        QTest::newRow("a sound file") << QByteArray("[General]\nhotKeyCode=59\n");
        QTest::newRow("a damaged file") << QByteArray("[General]\nhotKeyCode=59\n[broken\n");
    }

    void settingOnAFullDisk()
    {
        QFETCH(QByteArray, atStart);
        const QString path = m_dir->filePath(QStringLiteral("settings.conf"));
        QCOMPARE(AtomicFile::write(path, atStart, QFileDevice::ReadOwner | QFileDevice::WriteOwner), QString());
        Settings settings(path);
        settings.setValue(QStringLiteral("auth_device_id"), QStringLiteral("device-1"));
        settings.sync();
        QByteArray saved = contents(path);
        QSignalSpy failed(&settings, &Settings::saveFailed);
        for (int episode = 1; episode <= 2; ++episode) {
            fillDisk();
            settings.setValue(QStringLiteral("hotKeyCode"), 60 + episode); // written once the event loop runs
            QVERIFY2(failed.wait(10000), qPrintable(QStringLiteral("full disk %1").arg(episode)));
            QVERIFY(failed.last().first().toString().contains(path));
            settings.setValue(QStringLiteral("soundVolume"), episode);
            settings.sync();
            QCOMPARE(failed.size(), episode); // the same full disk, told once
            QCOMPARE(contents(path), saved);
            QCOMPARE(settings.intValue(QStringLiteral("hotKeyCode")), 60 + episode);

            freeDisk();
            settings.setValue(QStringLiteral("launchAtLogin"), episode % 2 == 1);
            settings.sync();
            QCOMPARE(failed.size(), episode);
            saved = contents(path);
            QVERIFY2(saved.contains("auth_device_id=device-1"), saved.constData());
            QVERIFY2(saved.contains(QStringLiteral("hotKeyCode=%1").arg(60 + episode).toUtf8()), saved.constData());
            QVERIFY2(saved.contains(QStringLiteral("soundVolume=%1").arg(episode).toUtf8()), saved.constData());
            QVERIFY2(saved.contains(episode % 2 == 1 ? "launchAtLogin=true" : "launchAtLogin=false"), saved.constData());
        }
    }

    // Room comes back but no setting changes any more: what could not be
    // written is saved when the application quits.
    void settingUnsavedOnAFullDiskIsSavedAtQuit()
    {
        const QString path = m_dir->filePath(QStringLiteral("settings.conf"));
        {
            Settings settings(path);
            settings.setValue(QStringLiteral("auth_device_id"), QStringLiteral("device-1"));
            settings.sync();
            QSignalSpy failed(&settings, &Settings::saveFailed);
            fillDisk();
            settings.setValue(QStringLiteral("hotKeyCode"), 62);
            QVERIFY(failed.wait(10000));
            freeDisk();
        }
        const QByteArray saved = contents(path);
        QVERIFY2(saved.contains("hotKeyCode=62"), saved.constData());
        QVERIFY2(saved.contains("auth_device_id=device-1"), saved.constData());
    }

    // A disk with a few KiB left, less than the settings file needs: the
    // write is cut short. The save fails and is told, the file on disk keeps
    // every byte it had (the next start finds all the hot words), and once
    // there is room the change is saved.
    void settingOnANearlyFullDisk_data()
    {
        QTest::addColumn<int>("freeKiB");
        QTest::newRow("4 KiB free") << 4;
        QTest::newRow("8 KiB free") << 8;
        QTest::newRow("12 KiB free") << 12;
    }

    void settingOnANearlyFullDisk()
    {
        QFETCH(int, freeKiB);
        const QString path = m_dir->filePath(QStringLiteral("settings.conf"));
        QStringList words;
        for (int i = 0; i < 100; ++i)
            words.append(QStringLiteral(R"({"id":"%1","text":"第%2个热词：张三丰的太极拳","context":"明天下午三点在会议室讨论张三丰的太极拳","source":"manual","count":%2})")
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces))
                             .arg(i));
        const QString hotWords = QLatin1Char('[') + words.join(QLatin1Char(',')) + QLatin1Char(']');
        QByteArray saved;
        {
            Settings settings(path);
            settings.setValue(QStringLiteral("auth_device_id"), QStringLiteral("device-1"));
            settings.setValue(QStringLiteral("hotWordsV2"), hotWords);
            settings.setValue(QStringLiteral("screenCaptureConsent"), true);
            settings.setValue(QStringLiteral("onboardingCompleted"), true);
            settings.sync();
            saved = contents(path);
            QVERIFY2(saved.size() > 20 * 1024, QByteArray::number(saved.size()).constData());

            QSignalSpy failed(&settings, &Settings::saveFailed);
            leaveFree(freeKiB * 1024);
            settings.setValue(QStringLiteral("hotKeyCode"), 62);
            settings.sync();
            QCOMPARE(failed.size(), 1);
            QVERIFY(failed.first().first().toString().contains(path));
            QCOMPARE(contents(path), saved);
            QVERIFY(debugLogText().contains(QStringLiteral("[Settings] 设置保存失败: ")));
            QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("settings.conf")});
            freeDisk();
        }
        Settings reread(path);
        QCOMPARE(reread.loadProblem(), QString());
        QCOMPARE(reread.stringValue(QStringLiteral("hotWordsV2")), hotWords);
        QCOMPARE(reread.stringValue(QStringLiteral("auth_device_id")), QStringLiteral("device-1"));
        QVERIFY(reread.boolValue(QStringLiteral("screenCaptureConsent")));
        QCOMPARE(reread.intValue(QStringLiteral("hotKeyCode")), 62); // saved as it closed, with room again
    }

    // A start on a full config disk where nothing changes: the service base
    // the start sets, and values set again as the file already has them,
    // write nothing, so nothing fails and the user is told nothing. A real
    // change still is.
    void unchangedSettingsOnAFullDiskWriteNothing()
    {
        const QString path = m_dir->filePath(QStringLiteral("settings.conf"));
        const QByteArray atStart = QStringLiteral("[General]\nproxyServerBase=%1\nhotKeyCode=61\ntoggleSoundVolume=0.5\n"
                                                  "screenCaptureConsent=true\n")
                                       .arg(APIProxy::builtInBase())
                                       .toUtf8();
        QCOMPARE(AtomicFile::write(path, atStart, QFileDevice::ReadOwner | QFileDevice::WriteOwner), QString());
        fillDisk();
        Settings settings(path);
        QSignalSpy failed(&settings, &Settings::saveFailed);
        QSignalSpy changed(&settings, &Settings::valueChanged);
        APIProxy(settings).setServerBase(APIProxy::builtInBase());
        settings.setValue(QStringLiteral("hotKeyCode"), 61);
        settings.setValue(QStringLiteral("toggleSoundVolume"), 0.5);
        settings.setValue(QStringLiteral("screenCaptureConsent"), true);
        settings.remove(QStringLiteral("hotWordsV3ClearAuto"));
        QCoreApplication::processEvents();
        settings.sync();
        QCOMPARE(failed.size(), 0);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(contents(path), atStart);

        settings.setValue(QStringLiteral("hotKeyCode"), 62);
        settings.sync();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(contents(path), atStart);
    }

    void loginItemOnAFullDisk()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
        QString error;
        QVERIFY2(LoginItem::registerApplication(QStringLiteral("/opt/old/parlinoonline"), &error), qPrintable(error));
        const QByteArray saved = contents(LoginItem::entryPath());
        fillDisk();
        QVERIFY(!LoginItem::registerApplication(QStringLiteral("/opt/new/parlinoonline"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(contents(LoginItem::entryPath()), saved);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
