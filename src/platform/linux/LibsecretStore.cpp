// GLib headers use "signals" as a name: they come before any Qt header.
// The D-Bus path calls (search with lock states, alias lookup, deletion) belong to the
// part of libsecret marked "subject to change"; they have been unchanged for
// a decade.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "platform/linux/LibsecretStore.h"

#include <QList>

namespace {

const SecretSchema &schema()
{
    static const SecretSchema value = {
        "com.doduzodi.parlinoonline.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return value;
}

SecretStore::Status statusOf(const GError *error)
{
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return SecretStore::Status::locked;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT))
        return SecretStore::Status::notFound;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return SecretStore::Status::authorizationFailed; // a dismissed prompt
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            return SecretStore::Status::unavailable;
        default:
            break;
        }
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
        return SecretStore::Status::unavailable;
    return SecretStore::Status::failed;
}

SecretStore::Outcome failure(GError *error)
{
    SecretStore::Outcome outcome {statusOf(error), QString::fromUtf8(error->message)};
    g_error_free(error);
    return outcome;
}

// Calls of our own on the bus give up after this long, instead of the bus's
// default of 25 s.
constexpr int callTimeoutMs = 5000;

// The paths among items that belong to the collection at collectionPath.
QList<QByteArray> itemsIn(gchar **items, const QByteArray &collectionPath)
{
    QList<QByteArray> kept;
    if (collectionPath.isEmpty())
        return kept;
    const QByteArray prefix = collectionPath + '/';
    for (gchar **item = items; item && *item; ++item)
        if (QByteArray(*item).startsWith(prefix))
            kept.append(QByteArray(*item));
    return kept;
}

// Owns what one call borrowed from libsecret. Items are read and written in
// the default collection only: the user may keep other keyrings, locked or
// not, with items that look like ours, and those are none of our business.
// Lock states are asked of the daemon at every call, never taken from cached
// proxy properties: the user may lock the keyring at any moment.
struct Session {
    SecretService *service = nullptr;
    GHashTable *attributes = nullptr;
    QByteArray defaultCollection; // its object path; empty when there is none
    QList<QByteArray> unlocked;   // our items in the default collection
    QList<QByteArray> locked;

    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    ~Session()
    {
        if (attributes)
            g_hash_table_unref(attributes);
        if (service)
            g_object_unref(service);
    }

    // Connects, finds the default collection and our items in it.
    SecretStore::Outcome open(const SecretStore::Key &key)
    {
        GError *error = nullptr;
        service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!service) {
            SecretStore::Outcome outcome = failure(error);
            // Without a connection there is no store, whatever the bus said.
            outcome.status = SecretStore::Status::unavailable;
            return outcome;
        }
        gchar *path = secret_service_read_alias_dbus_path_sync(service, SECRET_COLLECTION_DEFAULT, nullptr, &error);
        if (error)
            return failure(error);
        defaultCollection = QByteArray(path);
        g_free(path);

        const QByteArray serviceName = key.service.toUtf8();
        const QByteArray account = key.account.toUtf8();
        attributes = secret_attributes_build(&schema(), "service", serviceName.constData(),
                                             "account", account.constData(), nullptr);
        gchar **unlockedPaths = nullptr;
        gchar **lockedPaths = nullptr;
        if (!secret_service_search_for_dbus_paths_sync(service, &schema(), attributes, nullptr,
                                                       &unlockedPaths, &lockedPaths, &error))
            return failure(error);
        unlocked = itemsIn(unlockedPaths, defaultCollection);
        locked = itemsIn(lockedPaths, defaultCollection);
        g_strfreev(unlockedPaths);
        g_strfreev(lockedPaths);
        return {};
    }

    bool hasDefaultCollection() const { return !defaultCollection.isEmpty(); }
    bool hasUnlockedItem() const { return !unlocked.isEmpty(); }
    bool hasLockedItem() const { return !locked.isEmpty(); }

    // A locked default collection also hides the items it holds.
    bool isDefaultCollectionLocked()
    {
        if (!hasDefaultCollection())
            return false;
        GError *error = nullptr;
        GVariant *reply = g_dbus_connection_call_sync(
            g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), g_dbus_proxy_get_name(G_DBUS_PROXY(service)),
            defaultCollection.constData(), "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
        if (!reply) {
            g_error_free(error);
            return false;
        }
        GVariant *value = nullptr;
        g_variant_get(reply, "(v)", &value);
        const bool isLocked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        return isLocked;
    }

    // Locked when an item under the key is locked, or when the default
    // collection is and no unlocked item answers for the key.
    bool isLocked() { return hasLockedItem() || (!hasUnlockedItem() && isDefaultCollectionLocked()); }

    static SecretStore::Outcome lockedOutcome()
    {
        return {SecretStore::Status::locked, QStringLiteral("the keyring is locked")};
    }
};

} // namespace

SecretStore::ReadResult LibsecretStore::read(const Key &key)
{
    Session session;
    if (const Outcome opened = session.open(key); !opened.isOk())
        return {opened.status, {}, opened.detail};
    if (session.isLocked()) {
        const Outcome locked = Session::lockedOutcome();
        return {locked.status, {}, locked.detail};
    }
    if (!session.hasUnlockedItem())
        return {Status::notFound, {}, {}};

    GError *error = nullptr;
    SecretValue *value = secret_service_get_secret_for_dbus_path_sync(session.service,
                                                                      session.unlocked.first().constData(),
                                                                      nullptr, &error);
    if (!value) {
        const Outcome failed = error ? failure(error) : Outcome {Status::locked, QStringLiteral("the item is locked")};
        return {failed.status, {}, failed.detail};
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    QByteArray data(bytes, qsizetype(length));
    secret_value_unref(value);
    return {Status::ok, data, {}};
}

SecretStore::Outcome LibsecretStore::write(const Key &key, const QByteArray &data)
{
    Session session;
    if (const Outcome opened = session.open(key); !opened.isOk())
        return opened;
    if (session.hasLockedItem() || session.isDefaultCollectionLocked())
        return Session::lockedOutcome();

    SecretValue *value = secret_value_new(data.constData(), data.size(), "text/plain");
    const QByteArray label = key.label.toUtf8();
    GError *error = nullptr;
    // Stores into the default collection and replaces an item with the same attributes.
    const gboolean stored = secret_service_store_sync(session.service, &schema(), session.attributes,
                                                      SECRET_COLLECTION_DEFAULT, label.constData(),
                                                      value, nullptr, &error);
    secret_value_unref(value);
    if (!stored)
        return error ? failure(error) : Outcome {Status::authorizationFailed, QStringLiteral("not stored")};
    return {};
}

SecretStore::Outcome LibsecretStore::checkWritable(const Key &key)
{
    Session session;
    if (const Outcome opened = session.open(key); !opened.isOk())
        return opened;
    if (session.hasLockedItem() || session.isDefaultCollectionLocked())
        return Session::lockedOutcome();
    return {};
}

SecretStore::Outcome LibsecretStore::remove(const Key &key)
{
    Session session;
    if (const Outcome opened = session.open(key); !opened.isOk())
        return opened;
    if (session.isLocked())
        return Session::lockedOutcome();
    for (const QByteArray &item : std::as_const(session.unlocked)) {
        GError *error = nullptr;
        if (!secret_service_delete_item_dbus_path_sync(session.service, item.constData(), nullptr, &error) && error)
            return failure(error);
    }
    return {};
}
