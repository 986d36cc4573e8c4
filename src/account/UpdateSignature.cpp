/*
 * Parses signing keys and detached signatures from their text form and checks an archive against
 * them with libsodium. Both parsers give nothing unless the layout, the two-letter tag and the
 * decoded lengths match, so verify() can hand the raw bytes to libsodium, which takes no length
 * for them. verify() picks the key by its id, hashes the file, then checks the signature, the
 * signed comment and the version in that order; it returns the first failure as text and an empty
 * string on success.
 */
#include "account/UpdateSignature.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr qsizetype keyIdBytes = 8;
const QByteArray untrustedPrefix = "untrusted comment: ";
const QByteArray trustedPrefix = "trusted comment: ";

std::optional<QByteArray> strictBase64(const QByteArray &text, qsizetype expectedBytes)
{
    // Whitespace around the text is dropped, but a character outside the alphabet or a wrong
    // decoded length refuses it whole.
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedBytes)
        return std::nullopt;
    return decoded.decoded;
}

bool sodiumReady()
{
    // Runs once, on the first call; sodium_init() gives 0, or 1 when already initialised, and -1
    // on failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

std::optional<UpdatePublicKey> UpdatePublicKey::parse(const QByteArray &text)
{
    QByteArray line = text.trimmed();
    // The key may come bare or below a comment line; in the second case just the second line is
    // read.
    if (line.startsWith(untrustedPrefix)) {
        const QList<QByteArray> lines = line.split('\n');
        if (lines.size() < 2)
            return std::nullopt;
        line = lines.at(1);
    }
    // Two tag bytes, 8 of key id and 32 of key: 42 in all.
    const auto bytes = strictBase64(line, 2 + keyIdBytes + crypto_sign_PUBLICKEYBYTES);
    if (!bytes || !bytes->startsWith("Ed"))
        return std::nullopt;
    return UpdatePublicKey {bytes->mid(2, keyIdBytes), bytes->mid(2 + keyIdBytes)};
}

std::optional<UpdateSignature> UpdateSignature::parse(const QByteArray &text)
{
    if (text.size() > maxTextBytes)
        return std::nullopt;
    QList<QByteArray> lines = text.split('\n');
    // Carriage returns go first, since one left on the comment line would become part of the text
    // that verify() checks.
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    if (lines.size() != 4 || !lines.at(0).startsWith(untrustedPrefix) || !lines.at(2).startsWith(trustedPrefix))
        return std::nullopt;
    // Only the pre-hashed form ("ED") is accepted: it never needs the whole file in memory.
    const auto signature = strictBase64(lines.at(1), 2 + keyIdBytes + crypto_sign_BYTES);
    // This second signature has neither tag nor key id: 64 bytes against 74 for the first.
    const auto global = strictBase64(lines.at(3), crypto_sign_BYTES);
    if (!signature || !global || !signature->startsWith("ED"))
        return std::nullopt;
    UpdateSignature result;
    result.m_keyId = signature->mid(2, keyIdBytes);
    result.m_signature = signature->mid(2 + keyIdBytes);
    // Kept exactly as written, without trimming, because the global signature covers these bytes.
    result.m_trustedComment = lines.at(2).mid(trustedPrefix.size());
    result.m_globalSignature = *global;
    return result;
}

QString UpdateSignature::trustedCommentFor(const QString &version)
{
    return QStringLiteral("ParlinoOnline ") + version;
}

QString UpdateSignature::verify(int fd, const QList<UpdatePublicKey> &trusted,
                                const QString &version) const
{
    if (!sodiumReady())
        return QStringLiteral("libsodium cannot start");
    const UpdatePublicKey *key = nullptr;
    for (const UpdatePublicKey &candidate : trusted) {
        if (candidate.keyId == m_keyId)
            key = &candidate;
    }
    if (!key)
        return QStringLiteral("signed with an unknown key");

    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    // pread() takes its own offset, so the descriptor's position neither matters nor moves. An
    // interrupted read is retried at the same offset, and 0 marks the end.
    for (off_t offset = 0;;) {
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
    // The signed message is the 64-byte hash, not the archive itself.
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(m_signature.constData()), hash,
                                    sizeof hash, publicKey) != 0)
        return QStringLiteral("the signature does not match the archive");
    // Signing the first signature together with the comment ties the comment to this archive; one
    // taken from another signature file fails here.
    const QByteArray signedComment = m_signature + m_trustedComment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(m_globalSignature.constData()),
                                    reinterpret_cast<const unsigned char *>(signedComment.constData()),
                                    quint64(signedComment.size()), publicKey) != 0)
        return QStringLiteral("the trusted comment is not signed");
    // A validly signed 1.3 offered as 1.4 gets this far and is refused here.
    if (m_trustedComment != trustedCommentFor(version).toUtf8())
        return QStringLiteral("signed for another version (") + QString::fromUtf8(m_trustedComment) + QLatin1Char(')');
    return {};
}
