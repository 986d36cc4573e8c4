/*
 * Runs HistoryStore against real files in a temporary support folder: history.json, the
 * history.journal beside it, and the recordings folder. A test usually plants files first, then
 * makes a store, because loading, journal replay and start-up pruning are done by the time the
 * store is made. Changes then go through the store's methods, and waitForPendingWrites must come
 * before a look at the disk while the store lives. Making a second store on the same folder stands
 * for a relaunch. Time is the member m_now, which the store reads through a callback, so moving it
 * ages records without waiting.
 */
#include "shared/DebugLog.h"
#include "DebugLogText.h"
#include "speech/HistoryFile.h"
#include "speech/HistoryJournal.h"
#include "speech/HistoryStore.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "StoredHistory.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a folder refuse new entries and renames, or accept them again:
// through its permissions, or for root, whom permissions do not stop, through
// the file system's immutable flag.
bool setFolderLocked(const QString &path, bool locked)
{
    // Mode 0500 keeps read and search for the owner, so files in a locked folder can still be
    // opened and read back; only creating, renaming and removing entries is refused.
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(path).constData(), locked ? 0500 : 0700) == 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The present flags are read first and only the immutable bit is changed, so other flags set
    // on the folder survive both locking and unlocking.
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // False when the file system has no such flags or the process may not change them; the test
    // that locks a folder then skips itself.
    return done;
}

} // namespace

// Qt Test finds the private slots by name, runs init before each test and each data row, and feeds
// a test from the slot of the same name ending in _data. Stores are locals of the tests, so they
// are gone before init replaces the settings they refer to. Members are destroyed in reverse
// order, so the settings go before the folder that holds their file.
class TestHistoryStore : public QObject
{
    Q_OBJECT
private:
    // Set by journalReplayedAtStart_data and read by its test. The journal bytes in the rows carry
    // the random ids of these records, so history.json must be built from the same objects for a
    // put or a delete to match.
    static inline QList<TranscriptionRecord> s_journalRecords;
    // Deletes the folder and what is in it when replaced or destroyed, so no test sees files of
    // the one before.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    // The store's clock. Tests move it forward to let records and recordings grow old.
    QDateTime m_now;

    QString supportDir() const { return m_dir->filePath(QStringLiteral("support")); }
    QString historyFile() const { return supportDir() + QStringLiteral("/history.json"); }
    QString journalFile() const { return supportDir() + QStringLiteral("/history.journal"); }
    QString recordings() const { return supportDir() + QStringLiteral("/recordings"); }

    // Loads whatever the support folder holds at this moment, so files a test wants loaded must be
    // written before the call.
    std::unique_ptr<HistoryStore> makeStore()
    {
        // The callback captures this and not a copy of the time: a change of m_now is seen by
        // stores already made.
        return std::make_unique<HistoryStore>(*m_settings, supportDir(), [this] { return m_now; });
    }

    // A recording file in the recordings folder, last written ageDays ago.
    QString recording(const QString &name, int ageDays = 0)
    {
        return fileAged(recordings() + QLatin1Char('/') + name, ageDays);
    }

    // A small file at path, its folder made when missing, last written ageDays ago.
    QString fileAged(const QString &path, int ageDays)
    {
        // Creates the missing parents too, so a test can name a file in a folder that does not
        // exist yet.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // Ends the whole run: QVERIFY returns without a value and cannot be used in a function
        // that returns a string.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(path));
        file.write("RIFF");
        // The bytes must reach the file before its time is set; left in the buffer, they would be
        // written at close and set the modification time to the real present.
        file.flush();
        // Counted back from m_now and not from the system clock, so the file's age agrees with
        // what the store takes as now.
        file.setFileTime(m_now.addDays(-ageDays), QFileDevice::FileModificationTime);
        return path;
    }

    // Reads history.json alone, without the journal. A missing or unparsable file gives an empty
    // array, so a count here tells what has been folded in, while a change still in the journal
    // does not show.
    QJsonArray fileContents() const
    {
        QFile file(historyFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    // Takes raw bytes, so damaged contents can be planted as they are. Existing contents are
    // replaced.
    void writeHistoryFile(const QByteArray &contents)
    {
        QDir().mkpath(supportDir());
        QFile file(historyFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    // Gives bare names; callers put supportDir() in front to open one. The pattern covers copies
    // of history.json, not those of the journal, which are named after history.journal.
    QStringList setAsideFiles() const
    {
        return QDir(supportDir()).entryList({QStringLiteral("history.json.unreadable-*")}, QDir::Files);
    }

    // Keeps the order of records(), which has the newest addition first. A failed record shows as
    // an empty string, since its message is kept in another field.
    static QStringList texts(const HistoryStore &store)
    {
        QStringList result;
        for (const TranscriptionRecord &r : store.records())
            result.append(r.text);
        return result;
    }

    // Records dated daysAgo before now, oldest last, written as history.json.
    void writeRecordsAged(const QList<int> &daysAgo, const QStringList &audio = {})
    {
        // Each text is the age, such as "8d" for a record of 8 days, so an expected list can be
        // written in ages. Recordings are matched by position; a short list or an empty string
        // leaves that record without one. The list is stored in the order given, so ages must rise
        // for the newest to come first.
        QList<TranscriptionRecord> records;
        for (int i = 0; i < daysAgo.size(); ++i) {
            TranscriptionRecord r{QUuid::createUuid(), m_now.addDays(-daysAgo[i]), QStringLiteral("%1d").arg(daysAgo[i]),
                                  TranscriptionRecord::successStatus, std::nullopt, 1.0, std::nullopt};
            if (i < audio.size() && !audio[i].isEmpty())
                r.audioFilePath = audio[i];
            records.append(r);
        }
        writeHistoryFile(HistoryFile::encode(records));
    }

private slots:
    void init()
    {
        // The settings go before the folder their file lives in is replaced.
        m_settings.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<Settings>(m_dir->filePath(QStringLiteral("settings.conf")));
        // The quarter second matters: dates are stored in whole seconds, and storedFormAndRelaunch
        // expects 12:00:30.250 to come back as 12:00:30.
        m_now = QDateTime(QDate(2026, 3, 15), QTime(12, 0, 30, 250), Qt::LocalTime);
    }

    // The history belongs to the main thread: records added from another
    // thread are added there, in their order, and the fault is logged once.
    void addFromAnotherThreadLandsOnTheMainThread()
    {
        auto store = makeStore();
        QThread *changedOn = nullptr;
        // A direct connection runs the lambda on whichever thread emits the signal, so the
        // recorded thread is the one that changed the records. A queued connection would report
        // the main thread in either case.
        connect(store.get(), &HistoryStore::recordsChanged, this,
                [&changedOn] { changedOn = QThread::currentThread(); }, Qt::DirectConnection);
        std::unique_ptr<QThread> worker(QThread::create([&store] {
            store->addSuccess(QStringLiteral("别的线程"));
            store->addSuccess(QStringLiteral("second"));
        }));
        worker->start();
        // The main thread runs no events while it waits here, so an add that blocked until the
        // main thread had handled it would make this time out.
        QVERIFY(worker->wait(20000));
        // Trying repeatedly lets the event loop run, which is when the handed-over adds take
        // place. The one called first ends up last in the list, which proves their order was kept.
        QTRY_COMPARE_WITH_TIMEOUT(texts(*store), (QStringList{QStringLiteral("second"), QStringLiteral("别的线程")}), 20000);
        QCOMPARE(changedOn, QThread::currentThread());
        // Two calls came from the worker, yet the line is in the log once.
        QCOMPARE(debugLogText().count(QStringLiteral("[History] HistoryStore::add called off the main thread")), 1);
    }

    // An invalid QVariant stands for a setting never written. The texts in the last column are
    // ages, as writeRecordsAged makes them.
    void retention_data()
    {
        QTest::addColumn<QVariant>("storedDays");
        QTest::addColumn<QList<int>>("ages");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("default 7 days: 8 days old goes, 6 days old stays")
            << QVariant() << QList<int>{6, 8} << QStringList{QStringLiteral("6d")};
        QTest::newRow("30 days keeps a record of 8 days")
            << QVariant(30) << QList<int>{6, 8, 31} << QStringList{QStringLiteral("6d"), QStringLiteral("8d")};
        QTest::newRow("a stored period of 0 counts as unset")
            << QVariant(0) << QList<int>{6, 8} << QStringList{QStringLiteral("6d")};
        QTest::newRow("a stored period that is no number counts as unset")
            << QVariant(QStringLiteral("week")) << QList<int>{6, 8} << QStringList{QStringLiteral("6d")};
    }

    // Checks that start-up pruning drops a record and its recording together, and that a period
    // which cannot be used falls back to the default.
    void retention()
    {
        QFETCH(QVariant, storedDays);
        QFETCH(QList<int>, ages);
        QFETCH(QStringList, kept);
        if (storedDays.isValid())
            m_settings->setValue(SettingsKeys::historyRetentionDays, storedDays);
        QStringList audio;
        // Each recording is as old as its record, and both follow the same limit.
        for (int age : ages)
            audio.append(recording(QStringLiteral("%1.wav").arg(age), age));
        writeRecordsAged(ages, audio);
        // Taken through the JSON parser, as is the later look at the file, so the two compare by
        // content and not by layout.
        const QByteArray fileBefore = QJsonDocument(fileContents()).toJson();

        auto store = makeStore();
        QCOMPARE(texts(*store), kept);
        // With ages 6 and 8 and the default period, 6.wav must still be there and 8.wav must be
        // gone.
        for (int i = 0; i < ages.size(); ++i)
            QCOMPARE(QFile::exists(audio[i]), kept.contains(QStringLiteral("%1d").arg(ages[i])));
        store->waitForPendingWrites();
        // A pruned record therefore stays in history.json after loading: with ages 6 and 8 the
        // store shows one record while the file still holds two.
        QCOMPARE(QJsonDocument(fileContents()).toJson(), fileBefore); // loading writes nothing
    }

    // A period is taken when set by the same rule as when read at start.
    void retentionSetFollowsTheStartRule_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("taken");
        QTest::newRow("0 days is refused") << 0 << false;
        QTest::newRow("a negative period is refused") << -3 << false;
        QTest::newRow("1 day is taken") << 1 << true;
    }

    // A refused period must leave no trace: the default stays in force, no signal is sent and no
    // key is written. The limit lies between 0 and 1.
    void retentionSetFollowsTheStartRule()
    {
        QFETCH(int, days);
        QFETCH(bool, taken);
        auto store = makeStore();
        QSignalSpy changed(store.get(), &HistoryStore::retentionDaysChanged);
        store->setRetentionDays(days);
        // For -3 this is the default; for 1 it is 1.
        const int expected = taken ? days : HistoryStore::defaultRetentionDays;
        QCOMPARE(store->retentionDays(), expected);
        QCOMPARE(changed.size(), taken ? 1 : 0);
        QCOMPARE(m_settings->contains(SettingsKeys::historyRetentionDays), taken);
        // A second store reads the same settings, which shows that a start comes to the same
        // period as the call did.
        QCOMPARE(makeStore()->retentionDays(), expected);
    }

    // Shortening the period deletes nothing by itself; records and recordings past the new limit
    // go with the next added record.
    void shorterRetentionAppliesAtNextAdd()
    {
        m_settings->setValue(SettingsKeys::historyRetentionDays, 30);
        const QString audio = recording(QStringLiteral("old.wav"), 10);
        writeRecordsAged({2, 10}, {QString(), audio});
        auto store = makeStore();
        QSignalSpy changed(store.get(), &HistoryStore::retentionDaysChanged);

        store->setRetentionDays(3);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_settings->intValue(SettingsKeys::historyRetentionDays), 3);
        // The record of 10 days is past the new limit of 3 but still listed, and its recording
        // still exists.
        QCOMPARE(texts(*store), QStringList({QStringLiteral("2d"), QStringLiteral("10d")}));
        QVERIFY(QFile::exists(audio));

        // This add prunes: 10 days is more than 3 and goes with its file, 2 days stays.
        store->addSuccess(QStringLiteral("new"));
        QCOMPARE(texts(*store), QStringList({QStringLiteral("new"), QStringLiteral("2d")}));
        QVERIFY(!QFile::exists(audio));
    }

    // Pins the JSON keys and value forms that a later start depends on, then loads the same file
    // again.
    void storedFormAndRelaunch()
    {
        const QString audio = recording(QStringLiteral("a.wav"));
        {
            // The store is destroyed at the end of this block, which writes history.json whole, so
            // the file can be read below without waiting for pending writes.
            auto store = makeStore();
            store->addSuccess(QStringLiteral("你好"), 2.5, audio);
            // Sets the two records five seconds apart; the successful one is therefore expected at
            // m_now less 5 seconds below.
            m_now = m_now.addSecs(5);
            store->addError(QStringLiteral("网络错误"));
        }
        const QJsonArray stored = fileContents();
        QCOMPARE(stored.size(), 2);
        // The newest record is stored first, so the failure added last is at index 0.
        const QJsonObject failed = stored.at(0).toObject();
        QCOMPARE(failed.value(QStringLiteral("text")).toString(), QString());
        QCOMPARE(failed.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QCOMPARE(failed.value(QStringLiteral("errorMessage")).toString(), QStringLiteral("网络错误"));
        // An optional field without a value is left out of the object, not written as null.
        QVERIFY(!failed.contains(QStringLiteral("duration")));
        QVERIFY(!failed.contains(QStringLiteral("audioFilePath")));
        const QJsonObject success = stored.at(1).toObject();
        // Dates are written in UTC with whole seconds and a closing Z, whatever the local time
        // zone.
        QCOMPARE(success.value(QStringLiteral("date")).toString(),
                 m_now.addSecs(-5).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        QCOMPARE(success.value(QStringLiteral("duration")).toDouble(), 2.5);
        QCOMPARE(success.value(QStringLiteral("audioFilePath")).toString(), audio);
        QCOMPARE(success.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        QVERIFY(!success.contains(QStringLiteral("errorMessage")));
        const QString id = success.value(QStringLiteral("id")).toString();
        // 32 hexadecimal digits and 4 hyphens, without braces, in upper case.
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toUpper());

        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(historyFile()).constData(), &st), 0);
        // Readable and writable by the owner, nothing for group and others.
        QCOMPARE(st.st_mode & 0777, 0600u);

        auto relaunched = makeStore();
        QCOMPARE(texts(*relaunched), QStringList({QStringLiteral(""), QStringLiteral("你好")}));
        // The clock now stands at 12:00:35.250, so the time of the first record is spelled out,
        // without the fraction lost in the file.
        QCOMPARE(relaunched->records().at(1).date, QDateTime(m_now.date(), QTime(12, 0, 30)));
        QCOMPARE(relaunched->records().at(1).id.toString(QUuid::WithoutBraces).toUpper(), id);
    }

    // Texts that need escaping in JSON or more than one UTF-16 unit per character; each must come
    // back unchanged.
    void textsSurviveTheFile_data()
    {
        QTest::addColumn<QString>("text");
        // A raw string: the \n in it is a backslash and a letter, not a line break, and must not
        // turn into one on the way through the file.
        QTest::newRow("quotes and backslashes") << QStringLiteral(R"(他说"C:\路径\"是\n)");
        QTest::newRow("line breaks, tabs and control characters")
            << QStringLiteral("第一行\n第二行\r\n\t缩进\u0001\u001f\b\f");
        // These characters take two UTF-16 units each, so splitting or escaping one half alone
        // would spoil them.
        QTest::newRow("emoji and characters outside the basic plane") << QStringLiteral("好的👍 𠮷野家");
        QTest::newRow("an empty text") << QString();
    }

    void textsSurviveTheFile()
    {
        QFETCH(QString, text);
        {
            auto store = makeStore();
            // In a double the sum is 0.30000000000000004, which needs 17 significant digits to
            // come back exactly. The path has a quote and the text in it, so that field is tested
            // for escaping too; no such file has to exist.
            store->addSuccess(text, 0.1 + 0.2, recordings() + QStringLiteral("/\"") + text);
            store->addError(text);
        }
        auto relaunched = makeStore();
        QCOMPARE(relaunched->records().size(), 2);
        // The same text takes a different way here, through the error message of a failed record.
        QCOMPARE(relaunched->records().at(0).errorMessage, text);
        QCOMPARE(relaunched->records().at(1).text, text);
        QCOMPARE(relaunched->records().at(1).duration, 0.1 + 0.2);
        QCOMPARE(relaunched->records().at(1).audioFilePath, recordings() + QStringLiteral("/\"") + text);
    }

    // A change looks for old records only when one may be there: a record
    // given an older date is pruned by the next change like any other.
    void recordMadeOlderIsPrunedAtNextAdd()
    {
        auto store = makeStore();
        store->addSuccess(QStringLiteral("a"));
        store->addSuccess(QStringLiteral("b"));
        TranscriptionRecord older = store->records().last();
        // With the default of 7 days this dates the record 8 days back. The clock itself has not
        // moved, so the new date is the one reason for it to go.
        older.date = m_now.addDays(-store->retentionDays() - 1);
        store->updateRecord(older);
        store->addSuccess(QStringLiteral("c"));
        QCOMPARE(texts(*store), QStringList({QStringLiteral("c"), QStringLiteral("b")}));
    }

    // Takes one set of records through update, delete and clear, checking the list, the recordings
    // and the disk after the steps.
    void deleteClearAndUpdate()
    {
        const QString a = recording(QStringLiteral("a.wav"));
        const QString b = recording(QStringLiteral("b.wav"));
        const QString c = recording(QStringLiteral("c.wav"));
        auto store = makeStore();
        store->addSuccess(QStringLiteral("a"), 1, a);
        store->addError(QStringLiteral("failed"), std::nullopt, b);
        store->addSuccess(QStringLiteral("c"), 3, c);

        // A re-recognised record keeps its place, id, date, duration and recording.
        TranscriptionRecord retried = store->records().at(1);
        retried.text = QStringLiteral("b");
        retried.status = TranscriptionRecord::successStatus;
        retried.errorMessage.reset();
        store->updateRecord(retried);
        QCOMPARE(store->records().at(1), retried);
        // An update is matched by id: one whose id is not in the list is dropped and not added as
        // a new record.
        TranscriptionRecord unknown = retried;
        unknown.id = QUuid::createUuid();
        store->updateRecord(unknown);
        QCOMPARE(texts(*store), QStringList({QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));

        // Given one of its own records, as callers do: the removal moves the
        // others over it, and what the disk is told must still be its id.
        store->deleteRecord(store->records().at(0));
        QCOMPARE(texts(*store), QStringList({QStringLiteral("b"), QStringLiteral("a")}));
        // Deleting a record takes its recording along; those of the other records stay.
        QVERIFY(!QFile::exists(c));
        QVERIFY(QFile::exists(a) && QFile::exists(b));
        store->waitForPendingWrites();
        // A second store reads the disk while the first still lives, so the deletion must already
        // be in history.json or the journal.
        QCOMPARE(texts(*makeStore()), QStringList({QStringLiteral("b"), QStringLiteral("a")}));

        // The history page removes the file first; a missing file is no obstacle.
        store->deleteAudioFile(store->records().at(0));
        QVERIFY(!QFile::exists(b));
        store->deleteRecord(store->records().at(0));
        QCOMPARE(texts(*store), QStringList({QStringLiteral("a")}));

        store->clearAll();
        QVERIFY(store->records().isEmpty());
        QVERIFY(!QFile::exists(a));
        store->waitForPendingWrites();
        // The clearing must reach the disk too, otherwise the records would come back at the next
        // start.
        QCOMPARE(storedHistory(historyFile()), QList<TranscriptionRecord>());
    }

    // A pending record that goes away (Escape or an empty result drops it,
    // the user deletes or clears it, pruning takes it) is no longer pending:
    // the history page and isPending follow the records, and its outcome
    // arriving later changes nothing.
    void pendingEndsWithItsRecord_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("otherStays");
        QTest::newRow("deleted") << QStringLiteral("deleted") << true;
        QTest::newRow("cleared") << QStringLiteral("cleared") << false;
        QTest::newRow("pruned") << QStringLiteral("pruned") << true;
    }

    // Two pending records: one is made to go in the way the row names, the other shows that
    // nothing else is touched, except when all is cleared.
    void pendingEndsWithItsRecord()
    {
        QFETCH(QString, how);
        QFETCH(bool, otherStays);
        auto store = makeStore();
        const QUuid gone = store->addPending(2.0, std::nullopt);
        // The clock moves between the two adds, so with the default the first record is 8 days old
        // when the second is added, and that second add prunes it.
        if (how == QLatin1String("pruned"))
            m_now = m_now.addDays(store->retentionDays() + 1);
        // Made after the first record was announced, so one signal for it means its end. It must
        // also come before the second add, which is what ends the first record in the pruned row.
        QSignalSpy changes(store.get(), &HistoryStore::pendingChanged);
        const QUuid other = store->addPending(1.0, std::nullopt);
        if (how == QLatin1String("deleted")) {
            // Only the id is filled in, which is enough for the store to find the record.
            TranscriptionRecord record;
            record.id = gone;
            store->deleteRecord(record);
        } else if (how == QLatin1String("cleared")) {
            store->clearAll();
        }
        QCOMPARE(store->records().size(), otherStays ? 1 : 0);
        QVERIFY(!store->isPending(gone));
        // Counts the signals whose argument is exactly this id, so those of the other record do
        // not mix in.
        QCOMPARE(changes.count(QVariantList{QVariant::fromValue(gone)}), 1);
        // The other one was announced once when added, and once more when it went.
        QCOMPARE(store->isPending(other), otherStays);
        QCOMPARE(changes.count(QVariantList{QVariant::fromValue(other)}), otherStays ? 1 : 2);

        // The record is gone, so its result must neither bring it back nor land on the other one.
        store->complete(gone, QStringLiteral("late"));
        QCOMPARE(store->records().size(), otherStays ? 1 : 0);
        QVERIFY(!texts(*store).contains(QStringLiteral("late")));
    }

    // Three places a record may name that a plain comparison of path beginnings would not tell
    // apart from recordings inside the folder.
    void recordingsOutsideTheFolderAreNeverDeleted_data()
    {
        QTest::addColumn<QString>("relativePath"); // from the test folder
        QTest::newRow("a file elsewhere") << QStringLiteral("elsewhere/keep.wav");
        // Begins with the recordings folder as text, but means support/keep.wav.
        QTest::newRow("a path climbing out of the recordings folder")
            << QStringLiteral("support/recordings/../keep.wav");
        // Lies under the recordings folder by its path, while the link leads to the folder
        // elsewhere.
        QTest::newRow("a file behind a linked folder inside recordings")
            << QStringLiteral("support/recordings/link/keep.wav");
    }

    // The file must outlive each way a record can go: deleting its audio, deleting the record,
    // clearing the list and pruning by age.
    void recordingsOutsideTheFolderAreNeverDeleted()
    {
        QFETCH(QString, relativePath);
        QDir().mkpath(m_dir->filePath(QStringLiteral("elsewhere")));
        QDir().mkpath(recordings());
        // The link has to be there before the file is made; otherwise the mkpath below would
        // create a real folder of that name and the third row would test nothing.
        QFile::link(m_dir->filePath(QStringLiteral("elsewhere")), recordings() + QStringLiteral("/link"));
        const QString path = m_dir->filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[]");
        }
        QVERIFY(QFile::exists(path));

        auto store = makeStore();
        store->addSuccess(QStringLiteral("one"), std::nullopt, path);
        store->deleteAudioFile(store->records().at(0));
        store->deleteRecord(store->records().at(0));
        store->addSuccess(QStringLiteral("two"), std::nullopt, path);
        store->clearAll();
        // A relative path has no fixed folder to be judged by; this record is the one pruned two
        // lines on.
        store->addSuccess(QStringLiteral("three"), std::nullopt, QStringLiteral("recordings/relative.wav"));
        // 30 days is past the default period of 7, so the next add prunes the record.
        m_now = m_now.addDays(30);
        store->addSuccess(QStringLiteral("prunes three"));
        store->waitForPendingWrites();
        QVERIFY(QFile::exists(path));
    }

    // A recording that no record names goes by its own age. One that a record names stays as long
    // as the record does, however old the file is.
    void orphanRecordingsArePrunedByAge()
    {
        // Dated 8 days back, past the default of 7, and named by no record.
        const QString oldOrphan = recording(QStringLiteral("20260307_120000.wav"), 8);
        const QString newOrphan = recording(QStringLiteral("20260314_120000-2.wav"), 1);
        // 20 days old, yet kept at start because a record of 1 day names it.
        const QString oldNamed = recording(QStringLiteral("20260223_120000.wav"), 20);
        writeRecordsAged({1}, {oldNamed});

        auto store = makeStore();
        QVERIFY(!QFile::exists(oldOrphan));
        QVERIFY(QFile::exists(newOrphan));
        QVERIFY(QFile::exists(oldNamed));

        // Both the remaining orphan and the record are now 8 days old, so the next add takes them
        // and the recording the record names.
        m_now = m_now.addDays(7);
        store->addSuccess(QStringLiteral("later"));
        QVERIFY(!QFile::exists(newOrphan));
        QVERIFY(!QFile::exists(oldNamed)); // its record aged out with it
    }

    // The recordings folder may hold what the user put there, or be a link to
    // another folder: start-up pruning takes only the recorder's own files.
    void pruningSparesWhatTheRecorderDidNotWrite()
    {
        // The same age as the files that must stay, so the age cannot be what tells them apart.
        const QString ours = recording(QStringLiteral("20260201_080000.wav"), 40);
        const QStringList users {recording(QStringLiteral("notes.txt"), 40), recording(QStringLiteral(".hidden"), 40),
                                 recording(QStringLiteral("20260201_080000.wav.bak"), 40),
                                 recording(QStringLiteral("interview.wav"), 40)};
        // A link with a recorder's name, to a file of the user's elsewhere.
        QFile target(fileAged(m_dir->filePath(QStringLiteral("elsewhere/20260201_080001.wav")), 40));
        const QString link = recordings() + QStringLiteral("/20260201_080002.wav");
        // The link has a name the pruning would accept and its target is 40 days old; neither the
        // link nor the target may go.
        QVERIFY(QFile::link(target.fileName(), link));

        // The store is destroyed at once: start-up pruning is all that is wanted of it.
        makeStore();
        QVERIFY(!QFile::exists(ours));
        for (const QString &file : users)
            QVERIFY2(QFile::exists(file), qPrintable(file));
        // Looks at the link itself, whereas exists() would follow it to the target.
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(target.exists());
    }

    // Here the recordings folder itself is the link. The file in it has a recorder's name and is
    // 40 days old, so in a real recordings folder it would be pruned.
    void pruningNeverFollowsALinkedRecordingsFolder()
    {
        const QString elsewhere = m_dir->filePath(QStringLiteral("music"));
        const QFile file(fileAged(elsewhere + QStringLiteral("/20260201_080000.wav"), 40));
        // A link cannot be made in a folder that does not exist, and no store has created this one
        // yet.
        QVERIFY(QDir().mkpath(supportDir()));
        QVERIFY(QFile::link(elsewhere, recordings()));

        makeStore();
        QVERIFY(file.exists());
    }

    // The history and its recordings are for their owner only.
    void filesAreTheOwnersOnly()
    {
        QVERIFY(QDir().mkpath(supportDir()));
        // Qt's flags take one hexadecimal digit each for owner, current user, group and others, so
        // this is mode 0755: the store must tighten a folder that was already there and open to
        // others.
        QVERIFY(QFile::setPermissions(supportDir(), QFileDevice::Permissions(0x7755)));
        auto store = makeStore();
        store->addSuccess(QStringLiteral("私密"));
        store->waitForPendingWrites();
        // Qt reports owner and current user separately; for a folder the current user owns, both
        // sets are expected.
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        QCOMPARE(QFileInfo(supportDir()).permissions(), owner);
        QVERIFY(QFileInfo::exists(journalFile()));
        // Masking out the owner's bits leaves those of group and others, and none may be set.
        QCOMPARE(QFileInfo(journalFile()).permissions() & ~owner, QFileDevice::Permissions());
        // Destroying the store writes history.json; until then the added record may be in the
        // journal alone.
        store.reset();
        QVERIFY(QFileInfo::exists(historyFile()));
        QCOMPARE(QFileInfo(historyFile()).permissions() & ~owner, QFileDevice::Permissions());
    }

    // A set-aside copy of a damaged history is the only copy of what could
    // not be read: it stays when records and recordings are pruned. The
    // store names it once, at the start that made it.
    void setAsideCopiesAreKept()
    {
        // Cut off inside its first record, so nothing can be loaded and the file is moved aside.
        writeHistoryFile("[{\"id\":");
        auto first = makeStore();
        QCOMPARE(setAsideFiles().size(), 1);
        QCOMPARE(first->setAsidePaths(), QStringList{supportDir() + QLatin1Char('/') + setAsideFiles().first()});
        first.reset();

        // Well past the default period of 7 days, so the following start and add would prune
        // whatever falls under the age rule.
        m_now = m_now.addDays(30);
        auto later = makeStore();
        later->addSuccess(QStringLiteral("next"));
        later->waitForPendingWrites();
        QCOMPARE(setAsideFiles().size(), 1);
        QCOMPARE(later->setAsidePaths(), QStringList());
    }

    // Each row gives the bytes of history.json, the texts that must load from them in file order,
    // and whether the file stays in place. It stays when it is a list, even one with losses or cut
    // short.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<bool>("originalStays"); // false: moved aside
        const QByteArray good = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":"2026-03-14T10:00:00Z","text":"good","status":"success"})";
        // Differs from the first in each form a reader must accept: lower-case id, fraction, time
        // offset, and a key the store does not know. 18:00 at +08:00 is 10:00 UTC, so both records
        // lie within the retention period.
        const QByteArray other = R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964aa","date":"2026-03-14T18:00:00.750+08:00","text":"newer","status":"success","duration":1.25,"speaker":"me"})";
        QTest::newRow("one malformed record keeps the others")
            << QByteArray("[" + good + R"(,{"id":"x","date":"2026-03-14T10:00:00Z","text":"bad","status":"success"},)" + other + "]")
            << QStringList{QStringLiteral("good"), QStringLiteral("newer")} << true;
        QTest::newRow("a record with a date of another form is left out")
            << QByteArray("[" + QByteArray(good).replace("2026-03-14T10:00:00Z", "14.03.2026") + "," + other + "]")
            << QStringList{QStringLiteral("newer")} << true;
        QTest::newRow("a record missing its status is left out")
            << QByteArray("[" + QByteArray(good).replace(R"(,"status":"success")", "") + "]") << QStringList{} << true;
        QTest::newRow("a cut-off file keeps its whole records")
            << QByteArray("[" + good + ",{\"id\":") << QStringList{QStringLiteral("good")} << true;
        // Damage a crash leaves (a file cut short, a block of it zeroed): the
        // records that are whole load, the ones the damage touched do not.
        QList<QByteArray> many;
        // Sixty records with ids of their own: the last twelve digits of the id are the record's
        // number, padded with zeros.
        for (int i = 0; i < 60; ++i)
            many.append(QByteArray(good)
                            .replace("00C04FC964FF", QByteArray::number(i).rightJustified(12, '0'))
                            .replace("\"good\"", QByteArray("\"record " + QByteArray::number(i) + "\"")));
        const QByteArray manyFile = "[" + many.join(',') + "]";
        // The texts of the records whose bytes, with the comma before them, lie outside [from, to).
        const auto untouched = [&](qsizetype from, qsizetype to) {
            // Follows the layout of the list: the first record starts at byte 1, after the
            // bracket, and one comma separates two records. For the block of NULs, bytes 1000 to
            // 5095, record 7 ends at 904 and is kept, record 8 runs from 905 to 1016 and is lost;
            // record 45, whose comma is at 5120, is the next one kept.
            QStringList texts;
            qsizetype at = 1;
            for (int i = 0; i < many.size(); ++i) {
                const qsizetype end = at + many.at(i).size();
                // A record counts as untouched when it ends before the damage or when the comma
                // before it comes after the damage.
                if (end <= from || at - 1 >= to)
                    texts.append(QStringLiteral("record %1").arg(i));
                at = end + 1;
            }
            return texts;
        };
        // Four bytes on from the opening quote, so record 36 is broken inside its text and records
        // 0 to 35 are expected.
        const qsizetype cut = manyFile.indexOf("\"record 36\"") + 4; // in the text of the record at 60 %
        QTest::newRow("a file cut at 60 % keeps the records before the cut")
            << manyFile.left(cut) << untouched(cut, manyFile.size()) << true;
        QTest::newRow("4 KiB of NULs keep the records before and after them")
            << QByteArray(manyFile).replace(1000, 4096, QByteArray(4096, '\0')) << untouched(1000, 1000 + 4096) << true;
        // In these three rows there is no list to read records from, so nothing loads and the
        // original is moved away instead of copied.
        QTest::newRow("a file of NULs is set aside") << QByteArray(4096, '\0') << QStringList{} << false;
        QTest::newRow("an object instead of a list is set aside") << good << QStringList{} << false;
        QTest::newRow("an empty file is set aside") << QByteArray() << QStringList{} << false;
        QTest::newRow("fractions, offsets, lower-case ids and extra keys of another version load")
            << QByteArray("[" + other + "," + good + "]") << QStringList{QStringLiteral("newer"), QStringLiteral("good")} << true;
    }

    // Checks what loads, that the damaged bytes are kept in a copy, and that the next change is
    // saved in the way the damage calls for.
    void damagedFiles()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, loaded);
        QFETCH(bool, originalStays);
        writeHistoryFile(contents);
        // Fewer records loaded than ids found in the bytes means something was left out. In the
        // cut-off row there are two ids and one record, so it counts as damaged although the file
        // stays in place.
        const bool damaged = !originalStays || loaded.size() != contents.count("\"id\"");

        auto store = makeStore();
        QCOMPARE(texts(*store), loaded);
        QCOMPARE(QFile::exists(historyFile()), originalStays);
        const QStringList aside = setAsideFiles();
        QCOMPARE(aside.size(), damaged ? 1 : 0);

        store->addSuccess(QStringLiteral("next"));
        store->waitForPendingWrites();
        // Counts the journal as well, so the added record is included whether it was appended
        // there or written into history.json.
        QCOMPARE(storedHistory(historyFile()).size(), loaded.size() + 1);
        // After a set-aside the first change rewrites history.json whole.
        QCOMPARE(fileContents().size(), damaged ? loaded.size() + 1 : loaded.size());
        if (damaged) {
            QFile kept(supportDir() + QLatin1Char('/') + aside.first());
            QVERIFY(kept.open(QIODevice::ReadOnly));
            // The copy must have the very bytes that were found, including those that could not be
            // read.
            QCOMPARE(kept.readAll(), contents);
        }
    }

    // A damaged history.json that cannot be set aside stays as it is, and the
    // history stays in memory, until setting it aside works.
    void damagedFileThatCannotBeSetAsideIsKept_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("loaded");
        const QByteArray good = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":"2026-03-14T10:00:00Z","text":"good","status":"success"})";
        QTest::newRow("not read at all") << QByteArray("[" + good.left(50)) << 0;
        QTest::newRow("read in part") << QByteArray("[" + good + R"(,{"id":"x"}])") << 1;
    }

    void damagedFileThatCannotBeSetAsideIsKept()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, loaded);
        writeHistoryFile(contents);
        // The damaged file is planted before this, since the folder then takes no new entries,
        // which covers both a set-aside copy and a journal.
        if (!setFolderLocked(supportDir(), true))
            QSKIP("this file system cannot refuse changes to a folder");
        // Unlocks on each way out, including a failed check or a skip; otherwise the temporary
        // folder could not be removed.
        auto unlock = qScopeGuard([this] { setFolderLocked(supportDir(), false); });
        // Some file systems accept the permission change without enforcing it, so the lock is
        // tried out before anything is concluded from it.
        if (QFile(supportDir() + QStringLiteral("/probe")).open(QIODevice::WriteOnly))
            QSKIP("the locked folder still takes new files");

        auto store = makeStore();
        store->addSuccess(QStringLiteral("first"));
        store->waitForPendingWrites();
        QFile file(historyFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The new record was not written over the damaged contents, as that would have destroyed
        // their only copy.
        QCOMPARE(file.readAll(), contents);
        file.close();
        QCOMPARE(store->records().size(), loaded + 1);

        QVERIFY(setFolderLocked(supportDir(), false));
        // A further change is what makes the store try again; unlocking the folder alone does not.
        store->addSuccess(QStringLiteral("second"));
        store->waitForPendingWrites();
        const QStringList aside = setAsideFiles();
        QCOMPARE(aside.size(), 1);
        QFile kept(supportDir() + QLatin1Char('/') + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), contents);
        // The whole list is written now: the loaded records, the one held in memory during the
        // lock, and the one just added.
        QCOMPARE(fileContents().size(), loaded + 2);
    }

    // history.json with the journal replayed on top, at start: each change
    // counts once however often it is replayed, a torn last line (a kill
    // during an append) is no change, and a damaged line is left out with the
    // journal set aside. The journal is then folded into history.json.
    void journalReplayedAtStart_data()
    {
        QTest::addColumn<QStringList>("base");    // history.json: "a", "b", "c" as made below
        QTest::addColumn<QByteArray>("journal");  // lines as the store writes them
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<bool>("setAside");
        // The id depends on the first letter of the text, so "a" and "a2" are two states of one
        // record, and a put of the second replaces the first.
        const auto at = [](const QString &text, int hoursAgo) {
            static QHash<QString, QUuid> ids;
            if (!ids.contains(text.left(1)))
                ids.insert(text.left(1), QUuid::createUuid());
            return TranscriptionRecord{ids.value(text.left(1)),
                                       QDateTime(QDate(2026, 3, 15), QTime(12, 0), Qt::UTC).addSecs(-3600 * hoursAgo),
                                       text, TranscriptionRecord::successStatus, std::nullopt, 1.0, std::nullopt};
        };
        // One, two and three hours before noon: newest first the order is a, c, b, which is where
        // a put of c has to go.
        const TranscriptionRecord a = at(QStringLiteral("a"), 1), b = at(QStringLiteral("b"), 3);
        const TranscriptionRecord c = at(QStringLiteral("c"), 2), a2 = at(QStringLiteral("a2"), 1);
        const QByteArray putC = HistoryJournal::put(c);
        QTest::newRow("a put replaces its record in place")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << HistoryJournal::put(a2)
            << QStringList{QStringLiteral("a2"), QStringLiteral("b")} << false;
        QTest::newRow("a put of a new record goes in by its date")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << putC
            << QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")} << false;
        QTest::newRow("a delete removes its record")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << HistoryJournal::remove(b.id)
            << QStringList{QStringLiteral("a")} << false;
        QTest::newRow("a clear, then a put")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << HistoryJournal::clear() + putC
            << QStringList{QStringLiteral("c")} << false;
        // The journal adds b, sets a2, deletes b and puts c on a list that already has a2 and c;
        // the end must be the same list, without duplicates.
        QTest::newRow("replayed on a history.json that holds it already (a crash before emptying)")
            << QStringList{QStringLiteral("a2"), QStringLiteral("c")}
            << HistoryJournal::put(b) + HistoryJournal::put(a2) + HistoryJournal::remove(b.id) + putC
            << QStringList{QStringLiteral("a2"), QStringLiteral("c")} << false;
        // Cutting three bytes takes the line end and part of the JSON, so the deletion of b never
        // counts and b stays.
        QTest::newRow("a torn last line is no change")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << putC + HistoryJournal::remove(b.id).chopped(3)
            << QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")} << false;
        // This broken line does have its line end, so it is damage and not a torn tail. The
        // deletion after it is still carried out.
        QTest::newRow("a damaged line is left out, the journal set aside")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")}
            << putC + QByteArray("{\"op\":\"put\",\"rec\n") + HistoryJournal::remove(b.id)
            << QStringList{QStringLiteral("a"), QStringLiteral("c")} << true;
        QTest::newRow("an unknown change is damaged")
            << QStringList{QStringLiteral("a")} << QByteArray("{\"op\":\"rename\"}\n") + putC
            << QStringList{QStringLiteral("a"), QStringLiteral("c")} << true;
        // Kept for the rows above.
        s_journalRecords = {a, b, c, a2};
    }

    // Plants both files, then checks the replayed list, the copy of a damaged journal, and that
    // both files have settled afterwards.
    void journalReplayedAtStart()
    {
        QFETCH(QStringList, base);
        QFETCH(QByteArray, journal);
        QFETCH(QStringList, loaded);
        QFETCH(bool, setAside);
        m_settings->setValue(SettingsKeys::historyRetentionDays, 30);
        // Set to the moment the records count their hours back from, so their ages are one to
        // three hours in any time zone.
        m_now = QDateTime(QDate(2026, 3, 15), QTime(12, 0), Qt::UTC);
        QList<TranscriptionRecord> records;
        // Picks the records in the order of the row's texts, which is the order they have in
        // history.json.
        for (const QString &text : base)
            for (const TranscriptionRecord &r : std::as_const(s_journalRecords))
                if (r.text == text)
                    records.append(r);
        writeHistoryFile(HistoryFile::encode(records));
        {
            QFile file(journalFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(journal);
        }

        auto store = makeStore();
        QCOMPARE(texts(*store), loaded);
        const QStringList aside = QDir(supportDir()).entryList({QStringLiteral("history.journal.unreadable-*")});
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        QCOMPARE(store->setAsidePaths().size(), setAside ? 1 : 0);
        if (setAside) {
            QCOMPARE(store->setAsidePaths().first(), supportDir() + QLatin1Char('/') + aside.first());
            QFile kept(store->setAsidePaths().first());
            QVERIFY(kept.open(QIODevice::ReadOnly));
            // The copy has the whole journal, including the lines that were read and applied.
            QCOMPARE(kept.readAll(), journal);
        }
        // Folded into history.json at start; the journal is empty.
        store->waitForPendingWrites();
        QCOMPARE(QFileInfo(journalFile()).size(), 0);
        // Read from history.json alone, so the replayed changes must have been written into it.
        QCOMPARE(HistoryFile::read(historyFile()).records, store->records());
        // Another start from the folded files must give the same list.
        QCOMPARE(makeStore()->records(), store->records());
    }

    // The journal never grows much past its bound: history.json is rewritten
    // with it folded in, and it starts again empty.
    void aLongJournalIsFoldedIn()
    {
        // Uses records large enough to pass the bound several times over without a slow number of
        // writes.
        auto store = makeStore();
        // The character takes 3 bytes in UTF-8, and 4000 of them make 12,000 bytes before the
        // other fields.
        const QString text = QStringLiteral("长").repeated(4000); // 12 kB a line
        qint64 largest = 0;
        for (int i = 0; i < 120; ++i) {
            store->addSuccess(text + QString::number(i));
            // Waiting after each add shows the journal's size after each write, so the largest one
            // is not missed.
            store->waitForPendingWrites();
            largest = std::max(largest, QFileInfo(journalFile()).size());
        }
        const qint64 bound = HistoryStore::compactionBound(QFileInfo(historyFile()).size());
        // The allowance is a little over one line, because the line that passes the bound may
        // already be in the journal when the rewrite is due.
        QVERIFY2(largest <= bound + 13000, qPrintable(QString::number(largest)));
        // The store is still alive, so these records came from a rewrite at the bound and not from
        // the one at its end.
        QVERIFY(fileContents().size() > 0);
        // Folding and emptying must neither lose a record nor count one twice.
        QCOMPARE(storedHistory(historyFile()).size(), 120);
        QCOMPARE(storedHistory(historyFile()).first().text, text + QStringLiteral("119"));
    }

    // After a torn line the next append starts where the whole lines end,
    // not glued to the fragment.
    void appendAfterATornLine()
    {
        // Works on the journal directly, without a store.
        const TranscriptionRecord one{QUuid::createUuid(), m_now.toUTC(), QStringLiteral("one"),
                                      TranscriptionRecord::successStatus, std::nullopt, 1.0, std::nullopt};
        TranscriptionRecord two = one;
        two.id = QUuid::createUuid();
        QDir().mkpath(supportDir());
        {
            QFile file(journalFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Longer than the line appended after it.
            TranscriptionRecord longer = one;
            // 600 bytes of text make the fragment longer than the line that follows, so merely
            // writing over it would leave its tail behind.
            longer.text = QStringLiteral("长").repeated(200);
            file.write(HistoryJournal::put(one) + HistoryJournal::put(longer).chopped(2));
        }
        const HistoryJournal::Contents torn = HistoryJournal::read(journalFile());
        QCOMPARE(torn.changes.size(), 1);
        // The first number is where the last whole line ends, the second the size of the file; the
        // fragment lies between them.
        QVERIFY(torn.complete < torn.size);
        // Starts at the end of the whole lines, so the fragment has to be cut away first.
        HistoryJournal::Appender appender(journalFile(), torn.complete);
        // An empty string means success; otherwise it would be the error text.
        QCOMPARE(appender.append(HistoryJournal::put(two)), QString());
        const HistoryJournal::Contents after = HistoryJournal::read(journalFile());
        QCOMPARE(after.damaged, 0);
        // Equal values mean that nothing of the fragment is left after the new line.
        QCOMPARE(after.complete, after.size);
        QCOMPARE(after.changes.size(), 2);
        QCOMPARE(after.changes.at(1).record.id, two.id);
    }

    // A change counts as saved only when it is: a journal that cannot be
    // written sends it to a whole write of history.json, which is told only
    // when it fails too (failedWriteIsRetriedAtNextChange).
    void aJournalThatCannotBeWrittenFallsBackToAWholeWrite()
    {
        auto store = makeStore();
        QSignalSpy failed(store.get(), &HistoryStore::saveFailed);
        // A folder with the journal's name cannot be opened for writing. It is made after the
        // store, so loading does not come across it.
        QVERIFY(QDir().mkpath(journalFile()));
        store->addSuccess(QStringLiteral("first"));
        store->waitForPendingWrites();
        QVERIFY(debugLogText().contains(QStringLiteral("[History] 历史记录日志写入失败，改为整体保存: ")));
        // The record is in history.json itself although the store is still alive, which shows the
        // whole write took place.
        QCOMPARE(fileContents().size(), 1);
        // Gives a signal queued from the write a chance to arrive, so that a count of 0 means
        // something.
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 0);
    }

    // A rewrite that fails while the journal takes the changes (room for a
    // line, not for the whole history) loses nothing and is no failure to
    // tell: the history on disk is history.json with the journal.
    void aFailedRewriteWithTheJournalWrittenIsNoSaveFailure()
    {
        auto store = makeStore();
        QSignalSpy failed(store.get(), &HistoryStore::saveFailed);
        // Blocks history.json in the same way, while the journal stays writable.
        QVERIFY(QDir().mkpath(historyFile())); // no history.json can take its place
        // Past the journal's bound: the next write rewrites history.json.
        store->addSuccess(QString(600000, QLatin1Char('a')));
        store->addSuccess(QString(600000, QLatin1Char('b')));
        store->addSuccess(QStringLiteral("short"));
        store->waitForPendingWrites();
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 0);
        // The write at the end is blocked as well, so the journal must keep its lines.
        store.reset();
        QVERIFY(QDir(historyFile()).removeRecursively());
        // There is no history.json now, so the three records can come from the journal alone.
        QCOMPARE(makeStore()->records().size(), 3);
    }

    // A journal that cannot be emptied once history.json holds what it said
    // goes: its older lines must not be replayed over the history.
    void aJournalThatCannotBeEmptiedGoes()
    {
        auto store = makeStore();
        store->addSuccess(QStringLiteral("said first"));
        store->waitForPendingWrites();
        // A copy with the first text only, kept to stand in for a journal that was left over.
        const QString stale = journalFile() + QStringLiteral(".stale");
        QVERIFY(QFile::copy(journalFile(), stale));
        TranscriptionRecord record = store->records().first();
        record.text = QStringLiteral("said last");
        store->updateRecord(record);
        store->waitForPendingWrites();
        // Neither emptied nor written through a link in its place.
        QVERIFY(QFile::remove(journalFile()));
        // The journal's name now leads to the older line. Replaying it would put "said first" back
        // over the later text.
        QVERIFY(QFile::link(stale, journalFile()));
        store.reset(); // history.json is written whole at the end
        // Passes only if history.json had the last text and the link was gone when this store
        // started.
        QCOMPARE(texts(*makeStore()), QStringList{QStringLiteral("said last")});
    }

    // A journal that cannot be opened at all is moved aside, and the history
    // read from history.json stays.
    void anUnreadableJournalIsMovedAside()
    {
        writeRecordsAged({1});
        // Creates a folder in the journal's place, with another inside it to recognise it by after
        // the move.
        QVERIFY(QDir().mkpath(journalFile() + QStringLiteral("/inside")));
        auto store = makeStore();
        QCOMPARE(texts(*store), QStringList{QStringLiteral("1d")});
        QCOMPARE(store->setAsidePaths().size(), 1);
        // The folder was renamed as a whole, with its contents.
        QVERIFY(QFileInfo(store->setAsidePaths().first() + QStringLiteral("/inside")).isDir());
        store->addSuccess(QStringLiteral("next"));
        store->waitForPendingWrites();
        // Both records are in history.json, so the change after the set-aside wrote the file whole
        // and did not just append a line.
        QCOMPARE(fileContents().size(), 2);
    }

    // Goes through failure, repeated failure, recovery and new failure: a run of failures is
    // signalled once, and a good write makes the next one count as new.
    void failedWriteIsRetriedAtNextChange()
    {
        auto store = makeStore();
        QSignalSpy failed(store.get(), &HistoryStore::saveFailed);
        // Folders where the files should be: neither the journal nor a whole write works.
        QDir().mkpath(historyFile());
        QDir().mkpath(journalFile());
        store->addSuccess(QStringLiteral("first"));
        store->waitForPendingWrites();
        QVERIFY(debugLogText().contains(QStringLiteral("[History] 历史记录保存失败")));
        // A failed write leaves the record in memory, from where a later write can still save it.
        QCOMPARE(texts(*store), QStringList{QStringLiteral("first")});
        // The signal arrives through the event loop and not during waitForPendingWrites; had it
        // been sent there already, this wait would look for another and time out.
        QVERIFY(failed.wait(10000));

        // Told once: a second failure in a row stays in the log.
        store->addSuccess(QStringLiteral("again"));
        store->waitForPendingWrites();
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 1);

        // With the obstacles gone, nothing is saved until the next change comes.
        QVERIFY(QDir(historyFile()).removeRecursively());
        QVERIFY(QDir(journalFile()).removeRecursively());
        store->addSuccess(QStringLiteral("second"));
        store->waitForPendingWrites();
        // The two records that failed before are written together with the new one.
        QCOMPARE(fileContents().size(), 3);
        // Lets leftover events run before the next failure is set up, so a late signal is not
        // taken for the new one.
        QCoreApplication::processEvents();

        // A failure after a good write is told again.
        QFile::remove(historyFile());
        QDir().mkpath(historyFile());
        // Real files stand here since the good write, so they are removed before folders take
        // their names.
        QFile::remove(journalFile());
        QDir().mkpath(journalFile());
        store->addSuccess(QStringLiteral("third"));
        store->waitForPendingWrites();
        QVERIFY(failed.wait(10000));
        // One signal for the first two failures together and one for this.
        QCOMPARE(failed.count(), 2);
    }
};

// The moc file included after this is needed because the class with Q_OBJECT is defined in a
// source file; through it Qt Test finds the slots to run.
PARLINO_TEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
