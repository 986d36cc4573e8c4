/*
 * Every operation returns a fixed result whatever the key, so calls may come in any order.
 */
#include "platform/linux/NullSecretStore.h"

SecretStore::ReadResult NullSecretStore::read(const Key &)
{
    // Reported as notFound rather than unavailable: a caller sees a missing entry, not a failed
    // store.
    return {Status::notFound, {}, {}};
}

SecretStore::Outcome NullSecretStore::write(const Key &, const QByteArray &)
{
    return {Status::unavailable, QStringLiteral("no legacy store on this system")};
}

SecretStore::Outcome NullSecretStore::remove(const Key &)
{
    return {};
}

SecretStore::Outcome NullSecretStore::checkWritable(const Key &)
{
    return {Status::unavailable, QStringLiteral("no legacy store on this system")};
}
