// Runs against the gnome-keyring that scripts/test-session starts on the
// private session bus.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "account/KeychainHelper.h"
#include "TestEnvironment.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/NullSecretStore.h"

#include <QTest>

namespace {

// The raw libsecret helpers below spell this value out again as the "account" attribute, so a
// change here has to be made there too.
const QString key = QStringLiteral("jwt_token");
// Compared as a whole with what read, checkSavable and save report for a locked keyring, so a
// change of a single character in the store's message fails the test.
const QString lockText = QStringLiteral("系统密钥环暂时不可用。请在桌面的密钥环管理器（如“密码和密钥”）中解锁“登录”密钥环，再试一次。");

// The schema the helpers search and store with, independent of the store under test. It has to
// agree with the one the store writes, or the searches find nothing. SECRET_SCHEMA_NONE makes
// libsecret match the schema's name as well as the attributes.
const SecretSchema &ourSchema()
{
    // Static, because callers get a reference that must outlive the call. The entry with a null
    // name ends the attribute list.
    static const SecretSchema schema = {"com.doduzodi.parlinoonline.Secret", SECRET_SCHEMA_NONE,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return schema;
}

// The keyring's own view of our items: their labels.
QStringList itemLabels()
{
    GHashTable *attributes = secret_attributes_build(&ourSchema(), "service", "com.doduzodi.parlinoonline",
                                                     "account", "jwt_token", nullptr);
    // SECRET_SEARCH_ALL asks for every match instead of just one, so a duplicate item shows up as
    // a second label. Without an unlock flag, the search leaves locked keyrings locked.
    GList *items = secret_service_search_sync(nullptr, &ourSchema(), attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    QStringList labels;
    for (GList *i = items; i; i = i->next) {
        // The label is a fresh string that the caller frees, so it is copied into the QString
        // first.
        gchar *label = secret_item_get_label(SECRET_ITEM(i->data));
        labels << QString::fromUtf8(label);
        g_free(label);
    }
    // The list and a reference to each item belong to the caller, and this call releases both.
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    return labels;
}

// The password scripts/test-session created the "login" collection with (an
// empty line); the tests' own collections use it too.
const char masterPassword[] = "\n";

// Returns a reference the caller must release, or null when no service can be reached. The session
// is opened at once because secrets can only be transferred within one.
SecretService *connectedService()
{
    return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
}

// Asks the service for the alias on each call instead of caching it. Without a service or a
// default collection the result is empty, which setCollectionLocked() turns into false.
QByteArray defaultCollectionPath()
{
    SecretService *service = connectedService();
    if (!service)
        return {};
    gchar *path = secret_service_read_alias_dbus_path_sync(service, "default", nullptr, nullptr);
    const QByteArray result(path);
    g_free(path);
    g_object_unref(service);
    return result;
}

// Calls gnome-keyring's own interface for keyring managers with a plain-text
// secret that holds masterPassword; the call's first argument is given.
bool callWithMasterPassword(const char *method, GVariant *first, GVariant **result)
{
    // Shared by all three calls below. Each runs only if the one before it succeeded, so the error
    // is set at most once.
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // The "plain" algorithm needs no key exchange, so its input is an empty string and the secret
    // can be sent below as it is.
    GVariant *opened = bus ? g_dbus_connection_call_sync(
                                 bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                 "org.freedesktop.Secret.Service", "OpenSession",
                                 g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error)
                           : nullptr;
    GVariant *reply = nullptr;
    if (opened) {
        GVariant *output = nullptr;
        const gchar *session = nullptr;
        // The "&o" borrows the session path from the reply instead of copying it, so opened may be
        // released only after the next call. The output variant is a reference of its own.
        g_variant_get(opened, "(v&o)", &output, &session);
        reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", method,
            g_variant_new("(@*(o@ay@ays))", first, session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, masterPassword, 1, 1), "text/plain"),
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        g_variant_unref(output);
        g_variant_unref(opened);
    } else if (first) {
        // No call was made that could consume the floating variant, so it is sunk and released
        // here. Callers can therefore hand it over and forget it, whatever the outcome.
        g_variant_unref(g_variant_ref_sink(first));
    }
    if (error) {
        qWarning("keyring: %s", error->message);
        g_error_free(error);
    }
    if (bus)
        g_object_unref(bus);
    // A caller that passes result becomes the owner of the reply and must release it.
    if (reply && result)
        *result = reply;
    else if (reply)
        g_variant_unref(reply);
    return reply != nullptr;
}

// Locks or unlocks a collection the way the desktop's keyring manager does.
bool setCollectionLocked(const QByteArray &path, bool locked)
{
    if (path.isEmpty())
        return false;
    // An ordinary Secret Service unlock may ask the user through a prompt, which nobody would
    // answer in a test run. This call carries the password itself.
    if (!locked)
        return callWithMasterPassword("UnlockWithMasterPassword", g_variant_new_object_path(path.constData()), nullptr);
    SecretService *service = connectedService();
    if (!service)
        return false;
    const gchar *paths[] = {path.constData(), nullptr};
    gchar **lockedPaths = nullptr;
    // The call returns how many collections it locked. One path was passed, so 1 is success and a
    // failure gives 0.
    const bool done = secret_service_lock_dbus_paths_sync(service, paths, nullptr, &lockedPaths, nullptr) == 1;
    g_strfreev(lockedPaths);
    g_object_unref(service);
    return done;
}

bool setDefaultCollectionLocked(bool locked)
{
    return setCollectionLocked(defaultCollectionPath(), locked);
}

// A second keyring beside "login", as users keep for other purposes.
QByteArray createCollection(const char *label)
{
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // The service expects the property's full D-Bus name, interface included, as the key.
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label", g_variant_new_string(label));
    GVariant *reply = nullptr;
    if (!callWithMasterPassword("CreateWithMasterPassword", g_variant_builder_end(&properties), &reply))
        return {};
    const gchar *path = nullptr;
    // The path is borrowed from the reply, so it is copied before the reply is released.
    g_variant_get(reply, "(&o)", &path);
    const QByteArray result(path);
    g_variant_unref(reply);
    return result;
}

bool deleteCollection(const QByteArray &path)
{
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path.constData(),
                                                  "org.freedesktop.Secret.Collection", "Delete", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
    g_object_unref(bus);
    return reply != nullptr;
}

// An item that looks like ours, in the collection at path.
bool storeItemIn(const QByteArray &path, const char *value)
{
    // Schema and attributes match our own item and only the label differs, so an attribute search
    // cannot tell the two apart. The collection must be unlocked at this point.
    return secret_password_store_sync(&ourSchema(), path.constData(), "Other keyring's copy", value, nullptr, nullptr,
                                      "service", "com.doduzodi.parlinoonline", "account", "jwt_token", nullptr);
}

// The paths of every item that looks like ours in the collection at path,
// locked or not.
QList<QByteArray> itemsIn(const QByteArray &path)
{
    SecretService *service = connectedService();
    if (!service)
        return {};
    GHashTable *attributes = secret_attributes_build(&ourSchema(), "service", "com.doduzodi.parlinoonline",
                                                     "account", "jwt_token", nullptr);
    gchar **unlocked = nullptr;
    gchar **locked = nullptr;
    // The search covers all collections and sorts the matches into two null-terminated lists. Both
    // stay null if it fails, which the loop below accepts.
    secret_service_search_for_dbus_paths_sync(service, &ourSchema(), attributes, nullptr, &unlocked, &locked, nullptr);
    QList<QByteArray> found;
    // An item's path is its collection's path, a slash and the item's own name. The added slash
    // keeps a collection whose name merely begins the same out: /c/other matches /c/other/1 but
    // not /c/other_1/1.
    for (gchar **list : {unlocked, locked})
        for (gchar **item = list; item && *item; ++item)
            if (QByteArray(*item).startsWith(QByteArray(path + '/')))
                found.append(QByteArray(*item));
    g_strfreev(unlocked);
    g_strfreev(locked);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return found;
}

// Gives an empty array when the service or the secret cannot be had. The test unlocks the item's
// keyring before asking.
QByteArray secretOf(const QByteArray &item)
{
    SecretService *service = connectedService();
    SecretValue *value = service ? secret_service_get_secret_for_dbus_path_sync(service, item.constData(), nullptr, nullptr)
                                 : nullptr;
    gsize length = 0;
    const gchar *bytes = value ? secret_value_get(value, &length) : nullptr;
    // The bytes belong to value, so they are copied, with their length, before it is released.
    const QByteArray secret = bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray();
    if (value)
        secret_value_unref(value);
    if (service)
        g_object_unref(service);
    return secret;
}

// Individual failures are ignored, as this only tidies up. The items' keyring should be unlocked
// first.
void deleteItems(const QList<QByteArray> &items)
{
    SecretService *service = connectedService();
    if (!service)
        return;
    for (const QByteArray &item : items)
        secret_service_delete_item_dbus_path_sync(service, item.constData(), nullptr, nullptr);
    g_object_unref(service);
}

} // namespace

// Exercises LibsecretStore through KeychainHelper, as the application would, and checks the
// outcome with the raw libsecret helpers above, so a mistake in the store cannot hide itself. The
// second keyring is created once and shared by all tests, while init() empties our own slot before
// each test and data row.
class TestLibsecretStore : public QObject
{
    Q_OBJECT

    QByteArray m_otherKeyring;

private slots:
    void initTestCase()
    {
        // The stores of a real run: the keyring, and no legacy store.
        KeychainHelper::setStores(std::make_shared<LibsecretStore>(), std::make_shared<NullSecretStore>());
        // A first read tells a missing service apart from a failing store, so the run stops with a
        // hint instead of a series of unclear failures.
        const KeychainHelper::ReadResult probe = KeychainHelper::read(key);
        if (!probe && probe.error().containsStatus(SecretStore::Status::unavailable))
            QFAIL("no Secret Service on the session bus: run through scripts/test");
        m_otherKeyring = createCollection("Other");
        QVERIFY(!m_otherKeyring.isEmpty());
        // If the new collection had become the default one, the tests for "other" keyrings would
        // be looking at the keyring under test.
        QVERIFY(m_otherKeyring != defaultCollectionPath());
    }

    void cleanupTestCase() { deleteCollection(m_otherKeyring); }

    // The functions return an optional error, so an empty result means success. Removing an absent
    // key is no error either, which lets this run before the first save.
    void init() { QVERIFY(!KeychainHelper::remove(key)); }

    void savesReadsAndRemovesOneLabelledItem()
    {
        // A successful read that holds nullopt means the item is absent. A failed read would be an
        // error instead.
        QCOMPARE(KeychainHelper::read(key).value(), std::nullopt);
        QVERIFY(!KeychainHelper::save(QStringLiteral("first-令牌"), key));
        QVERIFY(!KeychainHelper::save(QStringLiteral("second-令牌"), key));
        QCOMPARE(KeychainHelper::read(key).value(), std::optional<QString>(QStringLiteral("second-令牌")));
        // Exactly one label after two saves shows that the second replaced the first item instead
        // of adding another.
        QCOMPARE(itemLabels(), QStringList {QStringLiteral("ParlinoOnline")});

        QVERIFY(!KeychainHelper::remove(key));
        QCOMPARE(KeychainHelper::read(key).value(), std::nullopt);
        QVERIFY(itemLabels().isEmpty());
        QVERIFY(!KeychainHelper::remove(key)); // absent: no error
    }

    // A locked keyring is not an empty one: the token is still there, and the
    // user is asked to unlock instead of being logged out.
    void lockedKeyringIsReportedNotEmpty()
    {
        QVERIFY(!KeychainHelper::save(QStringLiteral("kept"), key));
        QVERIFY(setDefaultCollectionLocked(true));
        // A failing QVERIFY leaves the function at once. The guard then unlocks the keyring,
        // without which init() of the next test would fail as well.
        auto unlockAgain = qScopeGuard([] { setDefaultCollectionLocked(false); });

        const KeychainHelper::ReadResult read = KeychainHelper::read(key);
        QVERIFY(!read);
        QVERIFY(read.error().containsStatus(SecretStore::Status::locked));
        QCOMPARE(read.error().localizedDescription(), lockText);

        // Asked before a login spends a code: locked, without storing anything.
        const std::optional<KeychainStorageError> savable = KeychainHelper::checkSavable(key);
        QVERIFY(savable);
        QVERIFY(savable->containsStatus(SecretStore::Status::locked));
        QCOMPARE(savable->localizedDescription(), lockText);

        const std::optional<KeychainStorageError> saved = KeychainHelper::save(QStringLiteral("new"), key);
        QVERIFY(saved);
        QCOMPARE(saved->localizedDescription(), lockText);

        const std::optional<KeychainStorageError> removed = KeychainHelper::remove(key);
        QVERIFY(removed);
        QVERIFY(removed->containsStatus(SecretStore::Status::locked));

        // From here the unlock is done by hand so that its result can be checked.
        unlockAgain.dismiss();
        QVERIFY(setDefaultCollectionLocked(false));
        // The old value also proves that the refused save and remove left the item untouched.
        QCOMPARE(KeychainHelper::read(key).value(), std::optional<QString>(QStringLiteral("kept")));
        QVERIFY(!KeychainHelper::checkSavable(key));
    }

    // Another keyring holding an item with our attributes, locked or open,
    // changes nothing for the login keyring's token, and keeps its item.
    void itemsInOtherKeyringsAreLeftAlone_data()
    {
        QTest::addColumn<bool>("otherLocked");
        QTest::newRow("another keyring, locked") << true;
        QTest::newRow("another keyring, unlocked") << false;
    }

    void itemsInOtherKeyringsAreLeftAlone()
    {
        QFETCH(bool, otherLocked);
        QVERIFY(storeItemIn(m_otherKeyring, "other-value"));
        QCOMPARE(itemsIn(m_otherKeyring).size(), 1);
        // Locked only after the item went in. In the unlocked row this opens a keyring that is
        // already open, which must count as success too.
        QVERIFY(setCollectionLocked(m_otherKeyring, otherLocked));
        // Unlocks before deleting, as items in a locked keyring cannot simply be removed. It also
        // runs after a failed check, so the next row again starts without a foreign item.
        auto cleanUp = qScopeGuard([this] {
            setCollectionLocked(m_otherKeyring, false);
            deleteItems(itemsIn(m_otherKeyring));
        });

        // The foreign item has the same attributes, so a store that searched every keyring would
        // return "other-value" here or report a lock.
        QCOMPARE(KeychainHelper::read(key).value(), std::nullopt);
        const std::optional<KeychainStorageError> saved = KeychainHelper::save(QStringLiteral("ours-令牌"), key);
        // The message is an expression of its own and may be built even when the check passes,
        // hence the test before description() is called.
        QVERIFY2(!saved, qPrintable(saved ? saved->description() : QString()));
        QCOMPARE(KeychainHelper::read(key).value(), std::optional<QString>(QStringLiteral("ours-令牌")));
        // Counted in the default collection alone, which shows where the save put the item.
        QCOMPARE(itemsIn(defaultCollectionPath()).size(), 1);

        const std::optional<KeychainStorageError> removed = KeychainHelper::remove(key);
        QVERIFY2(!removed, qPrintable(removed ? removed->description() : QString()));
        QCOMPARE(KeychainHelper::read(key).value(), std::nullopt);
        QVERIFY(itemsIn(defaultCollectionPath()).isEmpty());

        // In the locked row the secret could not be read otherwise.
        QVERIFY(setCollectionLocked(m_otherKeyring, false));
        const QList<QByteArray> others = itemsIn(m_otherKeyring);
        QCOMPARE(others.size(), 1);
        QCOMPARE(secretOf(others.first()), QByteArray("other-value"));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestLibsecretStore)
#include "tst_libsecretstore.moc"
