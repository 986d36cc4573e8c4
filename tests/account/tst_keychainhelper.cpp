/*
 * These Qt Test cases drive KeychainHelper's save, read and remove against two in-memory stores,
 * modern (the keyring) and legacy, whose results are scripted with a status per operation. A
 * typical row sets the statuses, makes one call, then compares the returned value or error, the
 * bytes left in each store and the log. The modern store comes first and the legacy one serves as
 * fallback and mirror. init must install new stores before each row, because the helper keeps
 * using whatever setStores gave it last.
 */
#include "shared/DebugLog.h"
#include "DebugLogText.h"
#include "account/KeychainHelper.h"
#include "TestEnvironment.h"
#include "platform/fake/FakeSecretStore.h"
#include "platform/linux/NullSecretStore.h"

#include <QFile>
#include <QTest>

using Status = SecretStore::Status;
// Test tables hold their cells as metatypes, so Status has to be registered here, at global scope
// and ahead of the first addColumn<Status>.
Q_DECLARE_METATYPE(SecretStore::Status)

namespace {

const QString key = QStringLiteral("jwt_token");
// The helper receives only the key text, while the tests look into the stores with this full key.
// Service and label must therefore equal what KeychainHelper builds itself. It copies key, so key
// has to be defined above it.
const SecretStore::Key itemKey {QStringLiteral("com.doduzodi.parlinoonline"), key, QStringLiteral("ParlinoOnline")};
// Expected when the keyring is locked or its prompt was dismissed, since the user can act on that;
// other failures give genericText. Both are compared whole with localizedDescription, so a wording
// change there must be made here too.
const QString lockText = QStringLiteral("系统密钥环暂时不可用。请在桌面的密钥环管理器（如“密码和密钥”）中解锁“登录”密钥环，再试一次。");
const QString genericText = QStringLiteral("无法安全保存登录信息，请稍后重试。");

// Bytes that are not UTF-8.
const QByteArray badBytes("\xff\xfe\xfd", 3);

} // namespace

// The test keeps shared pointers to the same store objects it hands to KeychainHelper, which lets
// it script failures and inspect the contents from outside.
class TestKeychainHelper : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeSecretStore> modern;
    std::shared_ptr<FakeSecretStore> legacy;

    // A null optional in a table cell means "no item".
    void seed(FakeSecretStore &store, const QVariant &bytes)
    {
        // A string cell becomes its UTF-8 bytes, while a QByteArray cell such as badBytes passes
        // through unchanged.
        if (bytes.isValid())
            store.setItem(itemKey, bytes.toByteArray());
    }

private slots:
    void init()
    {
        // The log checks search the whole file, so lines left from an earlier row could satisfy
        // them.
        QFile::remove(DebugLog::filePath());
        modern = std::make_shared<FakeSecretStore>();
        legacy = std::make_shared<FakeSecretStore>();
        // New stores drop the items, scripted failures and recorded calls of the previous row, and
        // also undo the store swap made in withoutLegacyStore.
        KeychainHelper::setStores(modern, legacy);
    }

    void save_data()
    {
        QTest::addColumn<Status>("modernWrite");
        QTest::addColumn<Status>("legacyWrite");
        QTest::addColumn<bool>("inModern");
        QTest::addColumn<bool>("inLegacy");
        QTest::addColumn<QString>("errorText"); // empty: saved
        // Each entry is a fragment to be found in the log; some stop in mid-message, leaving the
        // remaining detail unchecked.
        QTest::addColumn<QStringList>("logLines");

        QTest::newRow("saved in the keyring and mirrored")
            << Status::ok << Status::ok << true << true << QString()
            << QStringList {QStringLiteral("[Keychain] token 已写入并校验 modern store")};
        QTest::newRow("keyring unavailable: saved in the legacy store")
            << Status::unavailable << Status::ok << false << true << QString()
            << QStringList {QStringLiteral("[Keychain] modern store 不可用，回退 legacy: operationFailed(add, Secret Service, unavailable"),
                            QStringLiteral("[Keychain] token 已写入并校验 legacy store")};
        // Once the keyring has the token the save counts as done, so a failed legacy copy yields
        // no error and legacy stays empty.
        QTest::newRow("mirror failure is not reported")
            << Status::ok << Status::failed << true << false << QString()
            << QStringList {QStringLiteral("[Keychain] token 已写入并校验 modern store")};
        // When both writes fail, the keyring's status picks the text: locked gives the unlock
        // advice even though legacy failed for another reason.
        QTest::newRow("keyring locked and legacy refused: unlock text")
            << Status::locked << Status::unavailable << false << false << lockText
            << QStringList {QStringLiteral("回退 legacy: operationFailed(add, Secret Service, locked")};
        QTest::newRow("prompt dismissed: unlock text")
            << Status::authorizationFailed << Status::failed << false << false << lockText << QStringList {};
        QTest::newRow("both fail otherwise: generic text")
            << Status::failed << Status::unavailable << false << false << genericText << QStringList {};
    }

    void save()
    {
        QFETCH(Status, modernWrite);
        QFETCH(Status, legacyWrite);
        QFETCH(bool, inModern);
        QFETCH(bool, inLegacy);
        QFETCH(QString, errorText);
        QFETCH(QStringList, logLines);
        modern->failWrites(modernWrite);
        legacy->failWrites(legacyWrite);

        const std::optional<KeychainStorageError> error = KeychainHelper::save(QStringLiteral("tok-1"), key);
        QCOMPARE(error ? error->localizedDescription() : QString(), errorText);
        // The kind is the same for lockText and genericText; only the localized text tells the two
        // cases apart.
        if (error)
            QCOMPARE(error->kind(), KeychainStorageError::Kind::bothStoresFailed);
        // Comparing the bytes, not just presence, ties the result to the token saved in this row.
        QCOMPARE(modern->item(itemKey) == "tok-1", inModern);
        QCOMPARE(legacy->item(itemKey) == "tok-1", inLegacy);
        const QString log = debugLogText();
        for (const QString &line : logLines)
            QVERIFY2(log.contains(line), qPrintable(log));
        // The token itself must stay out of the log, whether the save succeeded or failed.
        QVERIFY(!log.contains(QStringLiteral("tok-1")));
    }

    void saveReplacesTheOneItemWithItsLabel()
    {
        QVERIFY(!KeychainHelper::save(QStringLiteral("first"), key));
        QVERIFY(!KeychainHelper::save(QStringLiteral("second"), key));
        // Saving again under the same key overwrites: after "first" and "second" each store still
        // holds a single item.
        QCOMPARE(modern->itemCount(), 1);
        QCOMPARE(legacy->itemCount(), 1);
        QCOMPARE(modern->item(itemKey), QByteArray("second"));
        QCOMPARE(modern->label(itemKey), QStringLiteral("ParlinoOnline"));
        QCOMPARE(KeychainHelper::read(key).value(), std::optional<QString>(QStringLiteral("second")));
    }

    void saveVerifiesWhatTheKeyringKept()
    {
        // The write reports success but keeps "garbled". Save reads the item back, finds it
        // differs from "tok" and falls back to legacy, which is why no error is returned.
        modern->storeInsteadOnWrite("garbled");
        QVERIFY(!KeychainHelper::save(QStringLiteral("tok"), key));
        QVERIFY(debugLogText().contains(QStringLiteral("回退 legacy: verificationFailed(Secret Service)")));
        QCOMPARE(legacy->item(itemKey), QByteArray("tok"));
    }

    void saveRefusesTextWithoutUtf8Form()
    {
        // Such text cannot be encoded as UTF-8, and a plain conversion would silently store a
        // different token.
        const QString lone = QString(QChar(0xD800)); // an unpaired surrogate
        const std::optional<KeychainStorageError> error = KeychainHelper::save(lone, key);
        QVERIFY(error);
        QCOMPARE(error->kind(), KeychainStorageError::Kind::invalidUTF8);
        // The text is refused before the keyring is touched, so nothing already stored there can
        // be overwritten.
        QVERIFY(modern->calls().isEmpty());
    }

    void read_data()
    {
        QTest::addColumn<QVariant>("modernItem");
        QTest::addColumn<Status>("modernRead");
        QTest::addColumn<Status>("modernWrite");
        QTest::addColumn<QVariant>("legacyItem");
        QTest::addColumn<Status>("legacyRead");
        QTest::addColumn<QVariant>("expected");   // string, or invalid for none
        QTest::addColumn<QString>("errorText");   // empty: no error
        // This column separates a migrated token from one merely returned: after migration it
        // equals the legacy bytes.
        QTest::addColumn<QVariant>("modernAfter"); // the keyring's bytes afterwards
        QTest::addColumn<QString>("logLine");

        const QVariant none;
        // A missing item is not a failure: the result holds a value, and that value is an empty
        // optional.
        QTest::newRow("nothing stored: logged out, no error")
            << none << Status::ok << Status::ok << none << Status::ok << none << QString() << none << QString();
        // With both stores filled, the keyring's "t1" wins and the legacy "old" is ignored.
        QTest::newRow("token in the keyring")
            << QVariant(QStringLiteral("t1")) << Status::ok << Status::ok << QVariant(QStringLiteral("old")) << Status::ok << QVariant(QStringLiteral("t1"))
            << QString() << QVariant(QStringLiteral("t1")) << "[Keychain] 已从 modern store 读取 token";
        QTest::newRow("legacy only: migrated, legacy kept")
            << none << Status::ok << Status::ok << QVariant(QStringLiteral("t2")) << Status::ok << QVariant(QStringLiteral("t2")) << QString()
            << QVariant(QStringLiteral("t2")) << "[Keychain] legacy token 已迁移到 modern store，legacy 副本保留";
        // The failed copy does not spoil the read: "t3" is still returned, and the keyring stays
        // empty.
        QTest::newRow("legacy only, keyring unavailable: migration pending")
            << none << Status::unavailable << Status::unavailable << QVariant(QStringLiteral("t3")) << Status::ok << QVariant(QStringLiteral("t3"))
            << QString() << none << "[Keychain] legacy token 可用，modern 迁移暂未完成: operationFailed(add";
        // An unavailable keyring with an empty legacy store counts as logged out, unlike the
        // locked row below, where a token may exist but cannot be read.
        QTest::newRow("keyring unavailable, nothing elsewhere: logged out")
            << none << Status::unavailable << Status::ok << none << Status::ok << none << QString() << none << QString();
        QTest::newRow("keyring locked: unlock text, not logged out")
            << QVariant(QStringLiteral("t4")) << Status::locked << Status::ok << none << Status::ok << none << lockText
            << QVariant(QStringLiteral("t4")) << QString();
        // The legacy read fails as well, yet the text shown still follows the keyring's lock.
        QTest::newRow("keyring locked and legacy failing: both reported")
            << none << Status::locked << Status::ok << none << Status::failed << none << lockText << none << QString();
        // Unreadable keyring bytes are treated as no usable token, so read goes on to legacy and
        // its "t5" then replaces them.
        QTest::newRow("keyring bytes not UTF-8, legacy valid: legacy wins and repairs")
            << QVariant(badBytes) << Status::ok << Status::ok << QVariant(QStringLiteral("t5")) << Status::ok << QVariant(QStringLiteral("t5"))
            << QString() << QVariant(QStringLiteral("t5")) << "legacy token 已迁移到 modern store";
        // With no legacy token to repair from, the bad bytes are left in place and the read is an
        // error, not a logout.
        QTest::newRow("keyring bytes not UTF-8, nothing else: generic text")
            << QVariant(badBytes) << Status::ok << Status::ok << none << Status::ok << none << genericText
            << QVariant(badBytes) << QString();
    }

    void read()
    {
        QFETCH(QVariant, modernItem);
        QFETCH(Status, modernRead);
        QFETCH(Status, modernWrite);
        QFETCH(QVariant, legacyItem);
        QFETCH(Status, legacyRead);
        QFETCH(QVariant, expected);
        QFETCH(QString, errorText);
        QFETCH(QVariant, modernAfter);
        QFETCH(QString, logLine);
        seed(*modern, modernItem);
        seed(*legacy, legacyItem);
        modern->failReads(modernRead);
        modern->failWrites(modernWrite);
        legacy->failReads(legacyRead);

        const KeychainHelper::ReadResult result = KeychainHelper::read(key);
        QCOMPARE(result ? QString() : result.error().localizedDescription(), errorText);
        // A result holds either a value or an error, so value() is asked for only when there is no
        // error.
        if (result)
            QCOMPARE(result.value(), expected.isValid() ? std::optional<QString>(expected.toString()) : std::nullopt);
        // Reads work again from here, so the row's scripted failure does not affect the inspection
        // of the keyring.
        modern->failReads(Status::ok);
        QCOMPARE(modern->contains(itemKey), modernAfter.isValid());
        if (modernAfter.isValid())
            QCOMPARE(modern->item(itemKey), modernAfter.toByteArray());
        // Reading neither creates nor deletes the legacy item, even after a migration.
        QCOMPARE(legacy->contains(itemKey), legacyItem.isValid());
        if (!logLine.isEmpty())
            QVERIFY2(debugLogText().contains(logLine), qPrintable(debugLogText()));
    }

    void remove_data()
    {
        QTest::addColumn<Status>("modernRemove");
        QTest::addColumn<Status>("legacyRemove");
        QTest::addColumn<QString>("error"); // description prefix; empty: success

        QTest::newRow("removed from both") << Status::ok << Status::ok << QString();
        QTest::newRow("keyring unavailable is ignored") << Status::unavailable << Status::ok << QString();
        // Both removals fail here, and the keyring's error is the one returned.
        QTest::newRow("keyring locked is reported")
            << Status::locked << Status::failed << "operationFailed(delete, Secret Service, locked";
        // The keyring item is gone by then, but the copy left in legacy still makes the removal an
        // error.
        QTest::newRow("legacy failure is reported")
            << Status::ok << Status::failed << "operationFailed(delete, legacy keychain, failed";
    }

    void remove()
    {
        QFETCH(Status, modernRemove);
        QFETCH(Status, legacyRemove);
        QFETCH(QString, error);
        modern->setItem(itemKey, "t");
        legacy->setItem(itemKey, "t");
        modern->failRemoves(modernRemove);
        legacy->failRemoves(legacyRemove);

        const std::optional<KeychainStorageError> result = KeychainHelper::remove(key);
        QCOMPARE(result ? result->description().left(error.size()) : QString(), error);
        // Legacy removal is attempted exactly once in every row, even after the keyring has
        // failed; stopping early would leave a copy that a later read could bring back.
        QCOMPARE(legacy->calls(), QStringList {QStringLiteral("remove com.doduzodi.parlinoonline/jwt_token")});
        if (modernRemove == Status::ok)
            QVERIFY(!modern->contains(itemKey));
    }

    // This system has no legacy store: with the keyring gone nothing is kept
    // anywhere, and the user is told the login cannot be saved.
    void withoutLegacyStore()
    {
        // Replaces the fake legacy store installed by init; the keyring fake stays the same
        // object.
        KeychainHelper::setStores(modern, std::make_shared<NullSecretStore>());
        modern->failWrites(Status::unavailable);
        const std::optional<KeychainStorageError> error = KeychainHelper::save(QStringLiteral("t"), key);
        QVERIFY(error);
        // An unavailable keyring is not a locked one, so unlocking would not help and the generic
        // text is expected.
        QCOMPARE(error->localizedDescription(), genericText);

        modern->failWrites(Status::ok);
        // With the keyring back, saving, reading and removing all succeed without a legacy store
        // behind them.
        QVERIFY(!KeychainHelper::save(QStringLiteral("t"), key));
        QCOMPARE(KeychainHelper::read(key).value(), std::optional<QString>(QStringLiteral("t")));
        QVERIFY(!KeychainHelper::remove(key));
        // After the removal, read gives an empty optional without an error, the same as when
        // nothing was ever stored.
        QCOMPARE(KeychainHelper::read(key).value(), std::nullopt);
    }
};

// The test class is declared in a .cpp file, so the moc output included below is needed for its
// Q_OBJECT code to link.
PARLINO_TEST_GUILESS_MAIN(TestKeychainHelper)
#include "tst_keychainhelper.moc"
