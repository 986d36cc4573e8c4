#pragma once

#include "update/UpdateArchive.h"
#include "update/UpdateSignature.h"

#include <QStringList>

// Checks and unpacks a downloaded release. Realised by the update module
// (libparlino_update.so, which brings libsodium and libarchive), opened at the
// first install instead of at start.
class UpdatePackage
{
public:
    // The function the module exports: its one instance, never deleted.
    static constexpr const char *factorySymbol = "parlino_update_package";
    using Factory = const UpdatePackage *(*)();

    virtual ~UpdatePackage() = default;

    // UpdateSignature::verify.
    virtual QString verify(const UpdateSignature &signature, int fd, const QList<UpdatePublicKey> &trusted,
                           const QString &version) const = 0;
    // UpdateArchive::extract.
    virtual UpdateArchive::Outcome extract(int fd, const QString &folder) const = 0;

    // The module's instance, from the given folders (none: the usual ones).
    // Null, with the reason in error, when the module cannot be loaded.
    // Blocks while the libraries load; any thread.
    static const UpdatePackage *load(QString *error, const QStringList &folders = {});
};
