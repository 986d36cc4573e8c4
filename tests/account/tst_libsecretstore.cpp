// Runs against the gnome-keyring that scripts/test-session starts on the
// private session bus.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "account/KeychainHelper.h"
#include "TestEnvironment.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/NullSecretStore.h"

#include <QtTest>

namespace {

const QString key = QStringLiteral("jwt_token");
const QString lockText = QStringLiteral("系统密钥环暂时不可用。请在桌面的密钥环管理器（如“密码和密钥”）中解锁“登录”密钥环，再试一次。");

// The keyring's own view of our items: their labels.
QStringList itemLabels()
{
    const SecretSchema schema = {"com.doduzodi.parlinoonline.Secret", SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    GHashTable *attributes = secret_attributes_build(&schema, "service", "com.doduzodi.parlinoonline",
                                                     "account", "jwt_token", nullptr);
    GList *items = secret_service_search_sync(nullptr, &schema, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    QStringList labels;
    for (GList *i = items; i; i = i->next) {
        gchar *label = secret_item_get_label(SECRET_ITEM(i->data));
        labels << QString::fromUtf8(label);
        g_free(label);
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    return labels;
}

// Locks or unlocks the default ("login") collection the way the desktop's
// keyring manager does. Unlocking uses gnome-keyring's own call with the
// password scripts/test-session created the collection with (an empty line).
bool setDefaultCollectionLocked(bool locked)
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service)
        return false;
    gchar *path = secret_service_read_alias_dbus_path_sync(service, "default", nullptr, &error);
    bool done = false;
    if (path && locked) {
        const gchar *paths[] = {path, nullptr};
        gchar **lockedPaths = nullptr;
        done = secret_service_lock_dbus_paths_sync(service, paths, nullptr, &lockedPaths, &error) == 1;
        g_strfreev(lockedPaths);
    } else if (path) {
        GDBusConnection *bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
        GVariant *opened = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
            "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (opened) {
            GVariant *output = nullptr;
            const gchar *session = nullptr;
            g_variant_get(opened, "(v&o)", &output, &session);
            const char password[] = "\n";
            GVariant *reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                g_variant_new("(o(o@ay@ays))", path, session,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, 1, 1), "text/plain"),
                nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            done = reply != nullptr;
            if (reply)
                g_variant_unref(reply);
            g_variant_unref(output);
            g_variant_unref(opened);
        }
    }
    if (error) {
        qWarning("keyring: %s", error->message);
        g_error_free(error);
    }
    g_free(path);
    g_object_unref(service);
    return done;
}

} // namespace

class TestLibsecretStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The stores of a real run: the keyring, and no legacy store.
        KeychainHelper::setStores(std::make_shared<LibsecretStore>(), std::make_shared<NullSecretStore>());
        const KeychainHelper::ReadResult probe = KeychainHelper::read(key);
        if (!probe && probe.error().containsStatus(SecretStore::Status::unavailable))
            QFAIL("no Secret Service on the session bus: run through scripts/test");
    }

    void init() { QVERIFY(!KeychainHelper::remove(key)); }

    void savesReadsAndRemovesOneLabelledItem()
    {
        QCOMPARE(KeychainHelper::read(key).value(), std::nullopt);
        QVERIFY(!KeychainHelper::save(QStringLiteral("first-令牌"), key));
        QVERIFY(!KeychainHelper::save(QStringLiteral("second-令牌"), key));
        QCOMPARE(KeychainHelper::read(key).value(), std::optional<QString>(QStringLiteral("second-令牌")));
        QCOMPARE(itemLabels(), QStringList {"ParlinoOnline"});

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
        auto unlockAgain = qScopeGuard([] { setDefaultCollectionLocked(false); });

        const KeychainHelper::ReadResult read = KeychainHelper::read(key);
        QVERIFY(!read);
        QVERIFY(read.error().containsStatus(SecretStore::Status::locked));
        QCOMPARE(read.error().localizedDescription(), lockText);

        const std::optional<KeychainStorageError> saved = KeychainHelper::save(QStringLiteral("new"), key);
        QVERIFY(saved);
        QCOMPARE(saved->localizedDescription(), lockText);

        const std::optional<KeychainStorageError> removed = KeychainHelper::remove(key);
        QVERIFY(removed);
        QVERIFY(removed->containsStatus(SecretStore::Status::locked));

        unlockAgain.dismiss();
        QVERIFY(setDefaultCollectionLocked(false));
        QCOMPARE(KeychainHelper::read(key).value(), std::optional<QString>(QStringLiteral("kept")));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestLibsecretStore)
#include "tst_libsecretstore.moc"
