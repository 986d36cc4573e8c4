/*
 * Hands out the version macros; QStringLiteral needs them as string literals.
 */
#include "shared/AppVersion.h"

QString AppVersion::shortVersion()
{
    return QStringLiteral(PARLINO_VERSION);
}

QString AppVersion::buildNumber()
{
    return QStringLiteral(PARLINO_BUILD_NUMBER);
}
