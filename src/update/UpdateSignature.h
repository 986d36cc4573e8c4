#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A trusted Ed25519 public key in the minisign format: the base64 text of
// "Ed" + 8-byte key id + 32-byte key.
struct UpdatePublicKey {
    QByteArray keyId;
    QByteArray key;

    // From the base64 line, or a whole minisign public-key file.
    static std::optional<UpdatePublicKey> parse(const QByteArray &text);
};

// A detached minisign signature of a pre-hashed file (BLAKE2b-512), with its
// trusted comment, which names the version the signer released:
// "ParlinoOnline <version>".
class UpdateSignature
{
public:
    static constexpr qsizetype maxTextBytes = 4096;
    // Ed25519 sizes of a public key and of a signature.
    static constexpr qsizetype publicKeyBytes = 32;
    static constexpr qsizetype signatureBytes = 64;

    // Parses the text of a .minisig file; none when it is not one.
    static std::optional<UpdateSignature> parse(const QByteArray &text);

    // The trusted comment that binds a signature to a version.
    static QString trustedCommentFor(const QString &version) { return QStringLiteral("ParlinoOnline ") + version; }

    // Checks the open file (from its first byte, whatever its offset) against
    // the key with the signature's key id and the trusted comment against the
    // version. An empty string on success, else why the file is refused. The
    // caller unpacks the same descriptor afterwards, never the path again.
    // Reads the file in pieces; call off the main thread. Part of the update
    // module (UpdateSignatureCheck.cpp, with libsodium): the application
    // reaches it through UpdatePackage.
    QString verify(int fd, const QList<UpdatePublicKey> &trusted, const QString &version) const;

private:
    QByteArray m_keyId;
    QByteArray m_signature;
    QByteArray m_trustedComment;
    QByteArray m_globalSignature;
};
