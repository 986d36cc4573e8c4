// The history page's model without QML: the search, the count, delete and
// clear all, copy, playback through the sound server, the card texts.
#include "LibraryFixture.h"
#include "TestEnvironment.h"
#include "account/AuthManager.h"
#include "mainwindow/HistoryCardFormat.h"
#include "mainwindow/HistoryFilterModel.h"
#include "mainwindow/HistoryRetry.h"
#include "mainwindow/HistoryViewModel.h"
#include "platform/fake/FakeSecretStore.h"
#include "account/KeychainHelper.h"
#include "shared/APIProxy.h"
#include "shared/Settings.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

// Drives a HistoryViewModel over a LibraryFixture's history and checks what its filtered rows,
// roles and signals report. The settings, proxy, library, auth and retry objects live for the
// whole run, while the view model is made on first use and dropped after each test row, so a
// search query can't leak into the next. The library does carry over, so a test that needs known
// records loads its own before it reads rows. Rows are addressed by their place in the filtered
// list, and idOf() turns that place into the id that the actions take.
class TestHistoryViewModel : public QObject
{
    Q_OBJECT

    Settings m_settings;
    APIProxy m_proxy {m_settings};
    // Declaration order matters from here down: members are destroyed in reverse, so the view
    // model goes before the retry object it was built on, and that goes before the auth manager
    // and the library.
    std::unique_ptr<LibraryFixture> m_library;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<HistoryRetry> m_retry;
    std::unique_ptr<HistoryViewModel> m_model;

    // Built lazily, so a test can load its history first and have the model start from it, or call
    // this early to watch the model follow later changes.
    HistoryViewModel &model()
    {
        if (!m_model)
            m_model = std::make_unique<HistoryViewModel>(m_library->services(), *m_retry);
        return *m_model;
    }
    // Reads the rows through the filter, in display order. A row with no text is represented by
    // its failure message; a text of two spaces is not empty and is returned as it is.
    QStringList shownTexts()
    {
        QStringList texts;
        const HistoryFilterModel &rows = model().filtered();
        for (int row = 0; row < rows.rowCount(); ++row) {
            const QModelIndex index = rows.index(row, 0);
            const QString text = rows.data(index, HistoryListModel::TextRole).toString();
            texts << (text.isEmpty() ? rows.data(index, HistoryListModel::ErrorMessageRole).toString() : text);
        }
        return texts;
    }
    // The row counts in the filtered list, so the same number can mean another record once a query
    // is set or a record is added or deleted.
    QString idOf(int row)
    {
        return model().filtered().data(model().filtered().index(row, 0), HistoryListModel::IdRole).toString();
    }
    QVariant roleOf(int row, int role) { return model().filtered().data(model().filtered().index(row, 0), role); }

private slots:
    // The fake secret stores go in before the AuthManager is built. Nobody signs in anywhere in
    // this class, and the "logged out" row of retryChecks() depends on that.
    void initTestCase()
    {
        KeychainHelper::setStores(std::make_shared<FakeSecretStore>(), std::make_shared<FakeSecretStore>());
        m_library = std::make_unique<LibraryFixture>(m_settings);
        m_auth = std::make_unique<AuthManager>(m_settings, m_proxy);
        m_retry = std::make_unique<HistoryRetry>(m_library->services(), *m_auth, m_proxy);
    }
    // Qt Test calls this after each data row as well as after each plain test function.
    void cleanup() { m_model.reset(); }

    // Store order, a query on text or failure message, ignoring case, never trimmed.
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty query keeps all")
            << QString() << QStringList {QStringLiteral("周会在三楼"), QStringLiteral("Kubernetes 部署"),
                                         QStringLiteral("网络连接失败，请重试"), QStringLiteral("三楼 会议室"), QStringLiteral("  ")};
        QTest::newRow("two of five") << QStringLiteral("三楼") << QStringList {QStringLiteral("周会在三楼"), QStringLiteral("三楼 会议室")};
        QTest::newRow("lower case finds upper case") << QStringLiteral("kubernetes") << QStringList {QStringLiteral("Kubernetes 部署")};
        QTest::newRow("failure message") << QStringLiteral("网络") << QStringList {QStringLiteral("网络连接失败，请重试")};
        // Only the last record has two spaces in a row; "三楼 会议室" has one. A trimmed query would be
        // empty and would show five rows instead of one.
        QTest::newRow("spaces are a real query") << QStringLiteral("  ") << QStringList {QStringLiteral("  ")};
        QTest::newRow("no match") << QStringLiteral("火星") << QStringList {};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        m_library->loadHistory({LibraryFixture::record(QStringLiteral("周会在三楼"), 1),
                                 LibraryFixture::record(QStringLiteral("Kubernetes 部署"), 2),
                                 LibraryFixture::record(QStringLiteral("网络连接失败，请重试"), 3, true),
                                 LibraryFixture::record(QStringLiteral("三楼 会议室"), 4),
                                 LibraryFixture::record(QStringLiteral("  "), 5)});
        // The query is set after loading, so it filters rows that are already there.
        model().setSearchQuery(query);
        QCOMPARE(shownTexts(), shown);
        // The total ignores the search: it stays 5 even in the row where nothing matches.
        QCOMPARE(model().totalCount(), 5);
    }

    void cardTexts_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("dateLabel");
        QTest::addColumn<QString>("timeLabel");
        QTest::addColumn<QString>("durationLabel");
        const QDate today(2026, 12, 16);
        // Fractions of a second are cut off, not rounded: 125.7 s is 2 min 5 s, and 59.9 s below
        // stays 0:59 where rounding would give 1:00.
        QTest::newRow("today") << QDateTime(today, QTime(9, 5)) << 125.7 << "今天" << "09:05" << "2:05";
        QTest::newRow("yesterday") << QDateTime(today.addDays(-1), QTime(23, 59)) << 59.9 << "昨天" << "23:59" << "0:59";
        QTest::newRow("5 March") << QDateTime(QDate(2026, 3, 5), QTime(0, 0)) << 65.0 << "3月5日" << "00:00" << "1:05";
        // Minutes run on past 59; there is no hours field.
        QTest::newRow("an hour") << QDateTime(today, QTime(12, 0)) << 3600.0 << "今天" << "12:00" << "60:00";
        // A length of zero gives an empty label, not "0:00", and so does NaN below.
        QTest::newRow("no length") << QDateTime(today, QTime(12, 0)) << 0.0 << "今天" << "12:00" << "";
        QTest::newRow("not a number") << QDateTime(today, QTime(12, 0)) << qQNaN() << "今天" << "12:00" << "";
        // 16666666666 min 40 s is 1,000,000,000,000 s, so a huge length is expected to stop at
        // that cap instead of overflowing an integer.
        QTest::newRow("absurd length") << QDateTime(today, QTime(12, 0)) << 1e300 << "今天" << "12:00"
                                       << "16666666666:40";
    }
    void cardTexts()
    {
        QFETCH(QDateTime, date);
        QFETCH(double, duration);
        QFETCH(QString, dateLabel);
        QFETCH(QString, timeLabel);
        QFETCH(QString, durationLabel);
        // The current day is passed in, so "今天" and "昨天" don't depend on the clock. It must be the
        // same date as today in cardTexts_data().
        QCOMPARE(HistoryCardFormat::dateLabel(date, QDate(2026, 12, 16)), dateLabel);
        QCOMPARE(HistoryCardFormat::timeLabel(date), timeLabel);
        QCOMPARE(HistoryCardFormat::duration(duration), durationLabel);
    }

    // Deleting removes the record and its recording, keeps the search and
    // the rest; a recording already gone or never made changes nothing else.
    void deleteOne_data()
    {
        QTest::addColumn<QString>("audio"); // "present", "gone" or "none"
        QTest::newRow("with its recording") << "present";
        QTest::newRow("recording already gone") << "gone";
        QTest::newRow("no recording") << "none";
    }
    void deleteOne()
    {
        QFETCH(QString, audio);
        m_library->resetHistory();
        // Stays empty in the "none" row, which gives a record without any recording.
        std::optional<QString> path;
        if (audio != QLatin1String("none"))
            path = m_library->writeRecording(QStringLiteral("doomed.wav"), 3200);
        m_library->loadHistory({LibraryFixture::record(QStringLiteral("会议 一"), 1),
                                 LibraryFixture::record(QStringLiteral("会议 二"), 2, false, path),
                                 LibraryFixture::record(QStringLiteral("其他"), 3)});
        // Removed only after loading, so the history already holds a record whose file then
        // vanishes.
        if (audio == QLatin1String("gone"))
            QVERIFY(QFile::remove(*path));
        model().setSearchQuery(QStringLiteral("会议"));
        QCOMPARE(shownTexts().size(), 2);
        // Row 1 of the filtered list is "会议 二", the record that carries the recording.
        model().deleteRecord(idOf(1));
        QCOMPARE(shownTexts(), QStringList {QStringLiteral("会议 一")});
        QCOMPARE(model().searchQuery(), QStringLiteral("会议"));
        // Three records less one: "其他", hidden by the search, must survive the delete.
        QCOMPARE(model().totalCount(), 2);
        if (path)
            QVERIFY(!QFile::exists(*path));
    }

    // One of the two records is a failed one, so its recording has to go as well.
    void clearAllRemovesEveryRecording()
    {
        m_library->resetHistory();
        const QString a = m_library->writeRecording(QStringLiteral("a.wav"), 3200);
        const QString b = m_library->writeRecording(QStringLiteral("b.wav"), 3200);
        m_library->loadHistory({LibraryFixture::record(QStringLiteral("一"), 1, false, a),
                                 LibraryFixture::record(QStringLiteral("二"), 2, true, b)});
        QSignalSpy count(&model(), &HistoryViewModel::totalCountChanged);
        model().clearAll();
        QCOMPARE(model().totalCount(), 0);
        // At least one signal is asked for, not exactly one, so the model may announce the change
        // in several steps.
        QVERIFY(count.count() >= 1);
        QVERIFY(!QFile::exists(a));
        QVERIFY(!QFile::exists(b));
    }

    void copyPutsTheTextOnTheClipboardForAWhile()
    {
        m_library->loadHistory({LibraryFixture::record(QStringLiteral("复制这一段很长的中文文字"), 1)});
        QSignalSpy copied(&model(), &HistoryViewModel::copiedIdChanged);
        model().copy(idOf(0));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("复制这一段很长的中文文字"));
        QCOMPARE(model().copiedId(), idOf(0));
        QTRY_VERIFY_WITH_TIMEOUT(model().copiedId().isEmpty(), 5000);
        // One change when the id is set and one when it clears itself; a third would mean an extra
        // announcement.
        QCOMPARE(copied.count(), 2);
    }

    // One recording at a time; a second press stops it; a recording that is
    // missing or not ours plays nothing.
    void playback()
    {
        m_library->resetHistory();
        // Sizes are in bytes of 16-bit mono sound at 16000 Hz, 32000 bytes a second: 64000 is 2 s
        // and 3200 is 0.1 s.
        const QString a = m_library->writeRecording(QStringLiteral("a.wav"), 64000); // 2 s
        const QString b = m_library->writeRecording(QStringLiteral("b.wav"), 3200);  // 0.1 s
        const QString bad = m_library->writeRecording(QStringLiteral("bad.wav"), 0);
        // Opening for writing truncates the file, so 5000 bytes of 'x' replace the WAV header and
        // the file can't be read as a recording.
        QFile junk(bad);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(5000, 'x'));
        // Closing flushes the bytes to disk before playback tries to read them.
        junk.close();
        m_library->loadHistory({LibraryFixture::record(QStringLiteral("甲"), 1, false, a),
                                 LibraryFixture::record(QStringLiteral("乙"), 2, false, b),
                                 LibraryFixture::record(QStringLiteral("丙"), 3, false, bad),
                                 LibraryFixture::record(QStringLiteral("丁"), 4, false,
                                                        m_library->history().recordingsDir() + QLatin1String("/missing.wav"))});
        model().togglePlayback(idOf(0));
        // Playback starts asynchronously, so the id is waited for.
        QTRY_COMPARE(model().playingId(), idOf(0));
        // Fetched only after a first playback has begun; the same player is then expected to serve
        // the later ones.
        FakeAudioPlayer *player = m_library->audio().lastPlayer;
        QVERIFY(player);
        QCOMPARE(player->played.size(), 1);
        // Equal to the audio size alone, so the WAV header must not reach the player as sound.
        QCOMPARE(player->played.last().sound.samples.size(), 64000);
        // The extra parentheses keep the preprocessor from splitting the braces at their comma
        // into two macro arguments.
        QCOMPARE(player->played.last().sound.format, (AudioStreamFormat {16000, 1}));

        model().togglePlayback(idOf(1)); // cuts the first off
        QTRY_COMPARE(model().playingId(), idOf(1));
        QCOMPARE(player->played.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(model().playingId().isEmpty(), 3000); // 0.1 s and the tail

        model().togglePlayback(idOf(0));
        QTRY_COMPARE(model().playingId(), idOf(0));
        model().togglePlayback(idOf(0));
        // Checked without waiting: stopping takes effect within the call, unlike starting.
        QVERIFY(model().playingId().isEmpty());
        QVERIFY(!player->isPlaying());

        for (int row : {2, 3}) {
            model().togglePlayback(idOf(row));
            // Since a start is asynchronous, an immediate check would pass even if playback were
            // about to begin; the pause gives a wrong start time to show.
            QTest::qWait(200);
            QVERIFY(model().playingId().isEmpty());
        }
        // The first recording twice and the second once; the junk and the missing file added
        // nothing.
        QCOMPARE(player->played.size(), 3);
    }

    // The checks before a re-recognition fail on the card at once.
    // A dictation of this run waiting for its text is being recognised, not
    // failed, until its outcome comes; one a run left unfinished is failed.
    void aDictationWaitingForItsTextShowsAsRecognising()
    {
        m_library->resetHistory();
        m_library->loadHistory({LibraryFixture::record(HistoryStore::unfinishedMessage, 1, true, std::nullopt)});
        // Creates the model before the dictation is added, so the checks below show it following
        // live changes in the store, not just its first load.
        model();
        HistoryStore &history = m_library->history();
        const QUuid done = history.addPending(2.0, std::nullopt);
        // The new record goes to row 0 and pushes the unfinished one to row 1. The model's ids are
        // upper case without braces, while QUuid writes lower case.
        QCOMPARE(idOf(0), done.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(roleOf(0, HistoryFilterModel::RetryingRole).toBool(), true);
        QCOMPARE(roleOf(1, HistoryFilterModel::RetryingRole).toBool(), false);
        history.complete(done, QStringLiteral("你好"));
        // Read straight after complete(), with no event loop in between, so the model must be
        // updated within the call.
        QCOMPARE(roleOf(0, HistoryFilterModel::RetryingRole).toBool(), false);
        QCOMPARE(roleOf(0, HistoryListModel::StatusRole).toString(), TranscriptionRecord::successStatus);

        const QUuid failed = history.addPending(2.0, std::nullopt);
        QCOMPARE(roleOf(0, HistoryFilterModel::RetryingRole).toBool(), true);
        // The other outcome: the waiting state ends here too, but the record becomes an error.
        history.fail(failed, QStringLiteral("网络连接失败，请重试"));
        QCOMPARE(roleOf(0, HistoryFilterModel::RetryingRole).toBool(), false);
        QCOMPARE(roleOf(0, HistoryListModel::StatusRole).toString(), TranscriptionRecord::errorStatus);
    }

    // Both rows run logged out. The one without audio still expects the missing-file message, so
    // the recording has to be checked before the login.
    void retryChecks_data()
    {
        QTest::addColumn<bool>("withAudio");
        QTest::newRow("no recording") << false;
        QTest::newRow("logged out") << true;
    }
    void retryChecks()
    {
        QFETCH(bool, withAudio);
        m_library->resetHistory();
        std::optional<QString> path;
        if (withAudio)
            path = m_library->writeRecording(QStringLiteral("failed.wav"), 3200);
        m_library->loadHistory({LibraryFixture::record(QStringLiteral("网络连接失败，请重试"), 1, true, path)});
        // The retry object is shared between rows, so a new spy is made for each to count only its
        // own signals.
        QSignalSpy finished(m_retry.get(), &HistoryRetry::finished);
        QCOMPARE(roleOf(0, HistoryFilterModel::RetryFailedRole).toBool(), false);
        model().retry(idOf(0));
        // No waiting: a failed check must emit finished before retry() returns.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(1).toString(), withAudio ? QStringLiteral("请先登录") : QStringLiteral("录音文件不存在"));
        // The failure is shown by a role of its own, which was false before the attempt; the
        // stored record merely keeps its error status.
        QCOMPARE(roleOf(0, HistoryFilterModel::RetryFailedRole).toBool(), true);
        QCOMPARE(roleOf(0, HistoryFilterModel::RetryingRole).toBool(), false);
        QCOMPARE(m_library->history().records().first().status, TranscriptionRecord::errorStatus);
    }
};

// A QGuiApplication is needed because the copy test uses the clipboard.
PARLINO_TEST_MAIN_IMPL(TestHistoryViewModel, QGuiApplication)
#include "tst_historyviewmodel.moc"
