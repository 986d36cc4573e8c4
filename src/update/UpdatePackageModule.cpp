// The update module's entry: the application opens libparlino_update.so at
// the first install (UpdatePackage::load), so that libsodium and libarchive
// load only then.
#include "update/UpdatePackage.h"

namespace {

class ModulePackage : public UpdatePackage
{
public:
    QString verify(const UpdateSignature &signature, int fd, const QList<UpdatePublicKey> &trusted,
                   const QString &version) const override
    {
        return signature.verify(fd, trusted, version);
    }

    UpdateArchive::Outcome extract(int fd, const QString &folder) const override
    {
        return UpdateArchive::extract(fd, folder);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT const UpdatePackage *parlino_update_package()
{
    static_assert(std::is_same_v<decltype(&parlino_update_package), UpdatePackage::Factory>);
    static const ModulePackage package;
    return &package;
}
