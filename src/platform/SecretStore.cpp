#include "SecretStore.h"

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
    return QStringLiteral("failed");
}
