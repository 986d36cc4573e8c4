/*
 * Fetches the update module's package by resolving its exported factory symbol and calling it,
 * giving null when the symbol cannot be resolved.
 */
#include "update/UpdatePackage.h"

#include "platform/ModuleLibrary.h"

const UpdatePackage *UpdatePackage::load(QString *error, const QStringList &folders)
{
    const auto factory = reinterpret_cast<Factory>(ModuleLibrary::resolve(
        QStringLiteral("update"), factorySymbol, error,
        folders.isEmpty() ? ModuleLibrary::searchFolders() : folders));
    return factory ? factory() : nullptr;
}
