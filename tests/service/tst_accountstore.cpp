// The service's account records on a SQLite file of its own, with the clock
// in the test's hands.
#include "AccountStore.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Drives AccountStore directly, without a service process, to check the lifetimes of codes and
// tokens, the statistics and what is left on disk. The store reads its time through clock(), which
// returns m_now, so a case moves m_now forward to make days pass at once. init() gives each case
// and each data row an empty folder, a fixed start time and a newly opened store. Cases about
// restarts or stored content open the same m_path a second time.
class TestAccountStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept apart from the store so that a case can reopen the file or look into it with its own
    // SQLite connection.
    QString m_path;
    QDateTime m_now;
    // Declared last and so destroyed first: the store is gone before the time it reads and the
    // folder that holds its file.
    std::unique_ptr<AccountStore> m_store;

    AccountStore::Clock clock()
    {
        // Captures the fixture and not the time, so a later change of m_now reaches a store that
        // is already open. A store made with it must not outlive the fixture.
        return [this] { return m_now; };
    }

    // Follows the order a real sign-in needs: issue, consume, log in. login() is not given the
    // code, so consumeCode() is the step that checks it. An empty result means that one of the
    // steps was refused.
    QString signIn(const QString &phone, const QString &device = QStringLiteral("D"))
    {
        QString code;
        if (m_store->issueCode(phone, &code) != AccountStore::CodeIssue::issued)
            return {};
        if (m_store->consumeCode(phone, code) != AccountStore::CodeCheck::valid)
            return {};
        const auto login = m_store->login(phone, device, QStringLiteral("name"));
        return login ? login->token : QString();
    }

private slots:
    void init()
    {
        // The old store has to let go of its file before the folder is replaced below, which
        // deletes the old one.
        m_store.reset();
        // Noon local time, so that "today" is the same day in every zone offset below.
        m_now = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toUTC();
        m_dir = std::make_unique<QTemporaryDir>(); // a new file for every case
        m_path = m_dir->filePath(QStringLiteral("accounts.sqlite"));
        m_store = std::make_unique<AccountStore>(m_path, clock());
        // Reports the store's own reason when opening fails, and Qt Test then skips the body of
        // the case.
        QVERIFY2(m_store->isOpen(), qPrintable(m_store->errorString()));
    }

    void codes_data()
    {
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<QString>("entered"); // "right" or a wrong code
        QTest::addColumn<int>("check");       // AccountStore::CodeCheck
        QTest::newRow("right code in time") << 10 << "right" << int(AccountStore::CodeCheck::valid);
        QTest::newRow("wrong code") << 10 << "wrong" << int(AccountStore::CodeCheck::wrong);
        // Codes last 300 seconds, so 301 is just past the end.
        QTest::newRow("right code after five minutes") << 301 << "right" << int(AccountStore::CodeCheck::expired);
    }

    void codes()
    {
        QFETCH(int, secondsLater);
        QFETCH(QString, entered);
        QFETCH(int, check);
        QString code;
        QCOMPARE(m_store->issueCode(QStringLiteral("13800000001"), &code), AccountStore::CodeIssue::issued);
        // The code was issued at the old time and is checked at the new one; no real waiting is
        // involved.
        m_now = m_now.addSecs(secondsLater);
        // The following number, wrapped at a million, can never equal the code: 123456 becomes
        // 123457 and 999999 becomes 0. Leading zeros are lost, which does no harm to a code that
        // is meant to be wrong.
        const QString typed = entered == QLatin1String("right") ? code : QString::number((code.toInt() + 1) % 1000000);
        QCOMPARE(int(m_store->consumeCode(QStringLiteral("13800000001"), typed)), check);
        // A code works once.
        if (check == int(AccountStore::CodeCheck::valid))
            QCOMPARE(m_store->consumeCode(QStringLiteral("13800000001"), code), AccountStore::CodeCheck::expired);
    }

    void fiveWrongCodesUseTheCodeUp()
    {
        QString code;
        m_store->issueCode(QStringLiteral("13800000002"), &code);
        const QString wrong = QString::number((code.toInt() + 1) % 1000000);
        // Every attempt up to the limit is still answered "wrong", including the last one; the
        // loss of the code only shows on the next try.
        for (int i = 0; i < AccountStore::codeAttempts; ++i)
            QCOMPARE(m_store->consumeCode(QStringLiteral("13800000002"), wrong), AccountStore::CodeCheck::wrong);
        // The right code now fails although the clock has not moved, so "expired" also stands for
        // a code that was used up.
        QCOMPARE(m_store->consumeCode(QStringLiteral("13800000002"), code), AccountStore::CodeCheck::expired);
    }

    void tokensExpireAndRenew()
    {
        const QString token = signIn(QStringLiteral("13800000003"));
        // This one session record is used for both renewal checks, so the different answers come
        // from the clock alone.
        const auto session = m_store->session(token);
        QVERIFY(session);
        QVERIFY(!m_store->isRenewalDue(*session));

        m_now = m_now.addDays(8);
        QVERIFY(m_store->isRenewalDue(*session));
        // Renewing leaves the old token in place; the two exist side by side until the new one is
        // first used.
        const std::optional<QString> renewed = m_store->renew(token);
        QVERIFY(renewed);
        QVERIFY(*renewed != token);
        // A client that could not keep the new token asks again and gets the same one.
        QCOMPARE(m_store->renew(token), renewed);
        m_now = m_now.addDays(1);
        // A whole day after the renewal the old token is still valid, because nobody has presented
        // the new one yet.
        QCOMPARE(m_store->tokenStatus(token), TokenStatus::Valid);
        QCOMPARE(m_store->renew(token), renewed);

        // Once the new one is in use, the old one lasts only for requests already sent.
        QCOMPARE(m_store->tokenStatus(*renewed), TokenStatus::Valid);
        // The status check just before this one counts as the first use of the new token and
        // starts the grace period. The clock has not moved since, so the old token still passes.
        QCOMPARE(m_store->tokenStatus(token), TokenStatus::Valid);
        // One second past the grace period, enough to end the old token but not the new one.
        m_now = m_now.addSecs(AccountStore::renewalGraceSeconds + 1);
        QCOMPARE(m_store->tokenStatus(token), TokenStatus::Unknown);
        QCOMPARE(m_store->tokenStatus(*renewed), TokenStatus::Valid);

        m_now = m_now.addDays(31);
        // An expired token gets the same status as one that never existed.
        QCOMPARE(m_store->tokenStatus(*renewed), TokenStatus::Unknown);
    }

    void unusedRenewalKeepsTheOldTokenToItsEnd()
    {
        const QString token = signIn(QStringLiteral("13800000007"));
        m_now = m_now.addDays(8);
        // Only the success of the renewal is checked. Asking for the status of the new token here
        // would count as its first use and cut the old one short.
        QVERIFY(m_store->renew(token));
        m_now = m_now.addDays(21); // 29 days after sign-in
        QCOMPARE(m_store->tokenStatus(token), TokenStatus::Valid);
        // That makes 31 days since sign-in. With the check at 29 days this puts the end of a
        // token's life between the two.
        m_now = m_now.addDays(2);
        QCOMPARE(m_store->tokenStatus(token), TokenStatus::Unknown);
    }

    // Codes are few enough to try them all: without the service's key the
    // stored digest must not give them away.
    void codesAreKeyedWithTheServiceSecret()
    {
        const QString phone = QStringLiteral("13800000008");
        QString code;
        QCOMPARE(m_store->issueCode(phone, &code), AccountStore::CodeIssue::issued);

        const QString secretPath = m_dir->filePath(QStringLiteral("service-secret"));
        // The store creates this key file next to its database when it first opens, with a length
        // of 32 bytes.
        QCOMPARE(QFileInfo(secretPath).size(), 32);
        // Qt reports the rights of the current user in addition to those of the owner, so the user
        // bits are masked out. Any right for the group or others would remain and fail the
        // comparison.
        QCOMPARE(QFile::permissions(secretPath) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);

        {
            // A named connection of its own leaves the store's connection alone. The inner block
            // ends the query and the database object before removeDatabase(), which needs the
            // connection to be out of use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery query(QStringLiteral("SELECT digest FROM codes"), db);
            QVERIFY(query.next());
            const QString stored = query.value(0).toString();
            // Tries the two digests that somebody without the key could compute, one over
            // "phone:code" and one over the code alone.
            for (const QString &plain : QStringList{phone + QLatin1Char(':') + code, code}) {
                QVERIFY(stored != QString::fromLatin1(
                                      QCryptographicHash::hash(plain.toUtf8(), QCryptographicHash::Sha256).toHex()));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));

        // The key survives a restart: the code still works.
        m_store = std::make_unique<AccountStore>(m_path, clock());
        // With a newly made key the stored digest would no longer match, so a valid result proves
        // that the key was read back from its file.
        QCOMPARE(m_store->consumeCode(phone, code), AccountStore::CodeCheck::valid);
    }

    // A device's record is its first report; a later one for the same device changes nothing.
    void installRecordKeepsTheFirstReport()
    {
        QCOMPARE(m_store->recordInstall(QStringLiteral("dev"), QStringLiteral("1"), QStringLiteral("x")), true);
        // The return value tells whether a record was written, so a repeated report gives false
        // and not an error.
        QCOMPARE(m_store->recordInstall(QStringLiteral("dev"), QStringLiteral("forged"), QStringLiteral("y")), false);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery query(QStringLiteral("SELECT app_version, os_version FROM installs WHERE device_id = 'dev'"), db);
            QVERIFY(query.next());
            // Joining both columns checks them in one comparison: "1" and "x" from the first
            // report, with nothing of "forged" or "y".
            QCOMPARE(query.value(0).toString() + query.value(1).toString(), QStringLiteral("1x"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    }

    void damagedSecretIsRefusedAndKept()
    {
        // Closed first, so that the key file is changed between two runs of the store and not
        // under an open one.
        m_store.reset();
        const QString secretPath = m_dir->filePath(QStringLiteral("service-secret"));
        QFile secret(secretPath);
        QVERIFY(secret.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Five bytes in place of the 32 that a key has.
        secret.write("short");
        secret.close();
        // A separate local store, because this one is expected to stay closed.
        AccountStore store(m_path, clock());
        QVERIFY(!store.isOpen());
        QVERIFY2(store.errorString().contains(QStringLiteral("damaged")), qPrintable(store.errorString()));
        QVERIFY(secret.open(QIODevice::ReadOnly));
        // The file must not be replaced by a new key, with which the digests already stored could
        // not be checked any more.
        QCOMPARE(secret.readAll(), QByteArray("short"));
    }

    void recordsSurviveARestart()
    {
        const QString token = signIn(QStringLiteral("13800000004"));
        // The new store opens the file before the assignment destroys the old one, so for a moment
        // both have it open.
        m_store = std::make_unique<AccountStore>(m_path, clock());
        QCOMPARE(m_store->tokenStatus(token), TokenStatus::Valid);
    }

    void statisticsByDay()
    {
        const QString token = signIn(QStringLiteral("13800000005"));
        const QDateTime today = m_now;
        // Each record holds the token, the recognized text, the seconds of audio and the time it
        // finished. Spaces are not counted as characters.
        m_store->recognitionFinished({token, QStringLiteral("你好 世界"), 6.0, today});                // 4 chars
        m_store->recognitionFinished({token, QStringLiteral("ok"), 3.0, today.addDays(-1)});          // 2 chars
        // Thirty days back is outside the seven weekly entries, so this one may only show in the
        // total.
        m_store->recognitionFinished({token, QStringLiteral("long ago"), 60.0, today.addDays(-30)});  // 7 chars
        // No account belongs to this token, so its session must not appear in any number below.
        m_store->recognitionFinished({QStringLiteral("not-a-token"), QStringLiteral("lost"), 1.0, today});

        const qint64 user = m_store->session(token)->userId;
        const QJsonObject stats = m_store->homeStats(user);
        QCOMPARE(stats.value(QStringLiteral("today")).toObject(), QJsonObject({{QStringLiteral("sessions"), 1},
                                                                               {QStringLiteral("chars"), 4},
                                                                               {QStringLiteral("duration_minutes"), 0.1}}));
        // The three sessions of the account add up to 4 + 2 + 7 = 13 characters and 6 + 3 + 60 =
        // 69 seconds, which is 1.15 minutes.
        QCOMPARE(stats.value(QStringLiteral("total")).toObject(), QJsonObject({{QStringLiteral("sessions"), 3},
                                                                               {QStringLiteral("chars"), 13},
                                                                               {QStringLiteral("duration_minutes"), 1.15}}));
        // The week runs from the oldest day to today, so index 6 is today, index 5 yesterday and
        // index 0 six days ago.
        const QJsonArray weekly = stats.value(QStringLiteral("weekly")).toArray();
        QCOMPARE(weekly.size(), 7);
        // 2026-03-10 is a Tuesday.
        QCOMPARE(weekly.last().toObject(), QJsonObject({{QStringLiteral("day"), QStringLiteral("周二")},
                                                        {QStringLiteral("chars"), 4}}));
        QCOMPARE(weekly.at(5).toObject(), QJsonObject({{QStringLiteral("day"), QStringLiteral("周一")},
                                                       {QStringLiteral("chars"), 2}}));
        // Six days before Tuesday the 10th is Wednesday the 4th.
        QCOMPARE(weekly.first().toObject().value(QStringLiteral("day")).toString(), QStringLiteral("周三"));
    }

    void storedFileHoldsNoToken()
    {
        QString code;
        m_store->issueCode(QStringLiteral("13800000006"), &code);
        m_store->consumeCode(QStringLiteral("13800000006"), code);
        const auto login = m_store->login(QStringLiteral("13800000006"), QStringLiteral("D"), QStringLiteral("n"));
        QVERIFY(login);
        // Closing the store ends its connection before the file is read from outside.
        m_store.reset();
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A search through the raw bytes covers every table and column at once, without knowing
        // the schema.
        QVERIFY(!bytes.contains(login->token.toUtf8()));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestAccountStore)
#include "tst_accountstore.moc"
