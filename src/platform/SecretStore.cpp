/*
 * Chooses the class behind each kind of store, a new shared object per call, and turns statuses
 * into fixed words.
 */
#include "platform/SecretStore.h"

#include "platform/linux/LibsecretStore.h"
#include "platform/linux/NullSecretStore.h"

std::shared_ptr<SecretStore> SecretStore::createModern()
{
    return std::make_shared<LibsecretStore>();
}

std::shared_ptr<SecretStore> SecretStore::createLegacy()
{
    return std::make_shared<NullSecretStore>();
}

QString SecretStore::statusName(Status status)
{
    switch (status) {
    case Status::ok: return QStringLiteral("ok");
    case Status::notFound: return QStringLiteral("notFound");
    case Status::unavailable: return QStringLiteral("unavailable");
    case Status::locked: return QStringLiteral("locked");
    case Status::authorizationFailed: return QStringLiteral("authorizationFailed");
    case Status::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumeration; with no default case above, compilers can
    // warn when a new status lacks a name.
    return QStringLiteral("failed");
}
