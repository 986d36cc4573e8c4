/*
 * Turns the minisign text of public keys and detached signatures into raw bytes, without doing any
 * cryptography. Both parsers send their base64 lines through one strict decoder and return nothing
 * on a mismatch, so the binary fields of a parsed object have their exact sizes. The signature,
 * comment and key id gathered here are what verify() later works from.
 */
#include "update/UpdateSignature.h"

namespace {

constexpr qsizetype keyIdBytes = 8;
const QByteArray untrustedPrefix = "untrusted comment: ";
const QByteArray trustedPrefix = "trusted comment: ";

std::optional<QByteArray> strictBase64(const QByteArray &text, qsizetype expectedBytes)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // The size must match exactly: 42 bytes for a key (2 + 8 + 32), 74 for a file signature (2 + 8
    // + 64).
    if (!decoded || decoded.decoded.size() != expectedBytes)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

std::optional<UpdatePublicKey> UpdatePublicKey::parse(const QByteArray &text)
{
    QByteArray line = text.trimmed();
    if (line.startsWith(untrustedPrefix)) {
        const QList<QByteArray> lines = line.split('\n');
        if (lines.size() < 2)
            return std::nullopt;
        line = lines.at(1);
    }
    const auto bytes = strictBase64(line, 2 + keyIdBytes + UpdateSignature::publicKeyBytes);
    if (!bytes || !bytes->startsWith("Ed"))
        return std::nullopt;
    return UpdatePublicKey {bytes->mid(2, keyIdBytes), bytes->mid(2 + keyIdBytes)};
}

std::optional<UpdateSignature> UpdateSignature::parse(const QByteArray &text)
{
    if (text.size() > maxTextBytes)
        return std::nullopt;
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Final line breaks leave empty entries that would spoil the count of four; blank lines
    // elsewhere still count.
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    if (lines.size() != 4 || !lines.at(0).startsWith(untrustedPrefix) || !lines.at(2).startsWith(trustedPrefix))
        return std::nullopt;
    // Only the pre-hashed form ("ED") is accepted: it never needs the whole file in memory.
    const auto signature = strictBase64(lines.at(1), 2 + keyIdBytes + UpdateSignature::signatureBytes);
    const auto global = strictBase64(lines.at(3), UpdateSignature::signatureBytes);
    if (!signature || !global || !signature->startsWith("ED"))
        return std::nullopt;
    UpdateSignature result;
    result.m_keyId = signature->mid(2, keyIdBytes);
    result.m_signature = signature->mid(2 + keyIdBytes);
    // Kept byte for byte after the prefix, spaces included, because the global signature covers
    // exactly these bytes.
    result.m_trustedComment = lines.at(2).mid(trustedPrefix.size());
    result.m_globalSignature = *global;
    return result;
}
