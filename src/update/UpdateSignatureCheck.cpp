// UpdateSignature's check, with libsodium: part of the update module, which
// the application opens at the first install (UpdatePackage).
#include "update/UpdateSignature.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

// The libsodium calls below take keys and signatures as bare pointers without lengths, so a
// differing size has to stop the build rather than cause a read out of bounds.
static_assert(UpdateSignature::publicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(UpdateSignature::signatureBytes == crypto_sign_BYTES);

namespace {

bool sodiumReady()
{
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure. The static keeps the first outcome for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

QString UpdateSignature::verify(int fd, const QList<UpdatePublicKey> &trusted,
                                const QString &version) const
{
    if (!sodiumReady())
        return QStringLiteral("libsodium cannot start");
    const UpdatePublicKey *key = nullptr;
    // The id only selects a key; if two share it, the last one is used.
    for (const UpdatePublicKey &candidate : trusted) {
        if (candidate.keyId == m_keyId)
            key = &candidate;
    }
    if (!key)
        return QStringLiteral("signed with an unknown key");

    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (off_t offset = 0;;) {
        // pread() leaves the descriptor's own position alone. A read may return less than the
        // buffer holds, so the offset advances by what arrived, and an interrupted read repeats at
        // the same offset.
        const ssize_t got = ::pread(fd, buffer.data(), size_t(buffer.size()), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return QStringLiteral("cannot read the archive: ") + QString::fromLocal8Bit(std::strerror(errno));
        if (got == 0)
            break;
        offset += got;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(buffer.constData()), quint64(got));
    }
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);

    const auto *publicKey = reinterpret_cast<const unsigned char *>(key->key.constData());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(m_signature.constData()), hash,
                                    sizeof hash, publicKey) != 0)
        return QStringLiteral("the signature does not match the archive");
    // The global signature covers the file signature followed by the comment, which stops a
    // comment signed for one release from being paired with another's signature.
    const QByteArray signedComment = m_signature + m_trustedComment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(m_globalSignature.constData()),
                                    reinterpret_cast<const unsigned char *>(signedComment.constData()),
                                    quint64(signedComment.size()), publicKey) != 0)
        return QStringLiteral("the trusted comment is not signed");
    // Compared as exact text: a comment ending in "1.2" is refused for version "1.2.0", although
    // compareVersions() treats the two as equal.
    if (m_trustedComment != trustedCommentFor(version).toUtf8())
        return QStringLiteral("signed for another version (") + QString::fromUtf8(m_trustedComment) + QLatin1Char(')');
    return {};
}
