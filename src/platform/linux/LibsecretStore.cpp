// GLib headers use "signals" as a name: they come before any Qt header.
#include <libsecret/secret.h>

#include "LibsecretStore.h"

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

// Owns what one call borrowed from libsecret.
struct Session {
    SecretService *service = nullptr;
    GHashTable *attributes = nullptr;
    GList *items = nullptr;

    ~Session()
    {
        g_list_free_full(items, g_object_unref);
        if (attributes)
            g_hash_table_unref(attributes);
        if (service)
            g_object_unref(service);
    }

    // Connects and finds every item under the key, locked ones included.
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
        const QByteArray serviceName = key.service.toUtf8();
        const QByteArray account = key.account.toUtf8();
        attributes = secret_attributes_build(&schema(), "service", serviceName.constData(),
                                             "account", account.constData(), nullptr);
        items = secret_service_search_sync(service, &schema(), attributes, SECRET_SEARCH_ALL,
                                           nullptr, &error);
        if (error)
            return failure(error);
        return {};
    }

    // Locked when an item under the key is locked, or, with no item at all,
    // when the default collection is (its items may simply not be visible).
    bool isLocked()
    {
        for (GList *i = items; i; i = i->next)
            if (secret_item_get_locked(SECRET_ITEM(i->data)))
                return true;
        if (items)
            return false;
        return isDefaultCollectionLocked();
    }

    bool isDefaultCollectionLocked()
    {
        GError *error = nullptr;
        SecretCollection *collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        if (error)
            g_error_free(error);
        if (!collection)
            return false;
        const bool locked = secret_collection_get_locked(collection);
        g_object_unref(collection);
        return locked;
    }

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
    if (!session.items)
        return {Status::notFound, {}, {}};

    SecretItem *item = SECRET_ITEM(session.items->data);
    GError *error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error)) {
        const Outcome failed = error ? failure(error) : Outcome {Status::failed, QStringLiteral("no secret")};
        return {failed.status, {}, failed.detail};
    }
    SecretValue *value = secret_item_get_secret(item);
    if (!value)
        return {Status::failed, {}, QStringLiteral("the item holds no secret")};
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
    if (session.isLocked() || session.isDefaultCollectionLocked())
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

SecretStore::Outcome LibsecretStore::remove(const Key &key)
{
    Session session;
    if (const Outcome opened = session.open(key); !opened.isOk())
        return opened;
    if (session.isLocked())
        return Session::lockedOutcome();
    if (!session.items)
        return {};
    GError *error = nullptr;
    secret_service_clear_sync(session.service, &schema(), session.attributes, nullptr, &error);
    if (error)
        return failure(error);
    return {};
}
