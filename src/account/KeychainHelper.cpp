/*
 * Saves, reads and removes one text value per key across two stores, the modern one first and the
 * legacy one as mirror and fall-back. Each public operation takes one snapshot of both stores,
 * then goes through the byte-level helpers, which turn store statuses into KeychainStorageError. A
 * value counts as saved once either store returns it unchanged. The store pair is the state shared
 * between threads, and storesMutex guards it only while it is copied or replaced, not during store
 * calls.
 */
#include "account/KeychainHelper.h"

#include "shared/DebugLog.h"

#include <QMutex>
#include <QStringDecoder>

namespace {

// A copy shares ownership, so an operation under way keeps its stores alive even when setStores()
// replaces the pair meanwhile.
struct Stores {
    std::shared_ptr<SecretStore> modern;
    std::shared_ptr<SecretStore> legacy;
};

QMutex storesMutex;
Stores installedStores;

// Creates both stores on first use. Only modern is tested, so after setStores() with a null modern
// store the next call replaces both.
Stores stores()
{
    QMutexLocker lock(&storesMutex);
    if (!installedStores.modern) {
        installedStores.modern = SecretStore::createModern();
        installedStores.legacy = SecretStore::createLegacy();
    }
    return installedStores;
}

// The reference is good only as long as s, or another owner, holds the store.
SecretStore &storeFor(const Stores &s, KeychainStore which)
{
    return which == KeychainStore::modern ? *s.modern : *s.legacy;
}

SecretStore::Key itemKey(const QString &key)
{
    return {KeychainHelper::serviceName(), key, KeychainHelper::itemLabel()};
}

using BytesResult = Expected<std::optional<QByteArray>, KeychainStorageError>;

// Three outcomes stay apart: the bytes, an empty optional when the store has no such item, and an
// error for every other status. Callers rely on this to tell "no token" from "could not look".
BytesResult readBytes(const Stores &s, KeychainStore which, const QString &key)
{
    const SecretStore::ReadResult result = storeFor(s, which).read(itemKey(key));
    switch (result.status) {
    case SecretStore::Status::ok:
        return std::optional<QByteArray>(result.data);
    case SecretStore::Status::notFound:
        return std::optional<QByteArray>();
    default:
        return KeychainStorageError::operationFailed(QStringLiteral("read"), which, result.status, result.detail);
    }
}

// Writes, then reads the value back: a write counts only once the store
// returns exactly the bytes given.
std::optional<KeychainStorageError> writeBytes(const Stores &s, KeychainStore which, const QString &key,
                                               const QByteArray &data)
{
    const SecretStore::Outcome outcome = storeFor(s, which).write(itemKey(key), data);
    if (!outcome.isOk())
        return KeychainStorageError::operationFailed(QStringLiteral("add"), which, outcome.status, outcome.detail);
    // A failing read-back is returned as a "read" error, so the log shows that the write itself
    // was accepted.
    const BytesResult check = readBytes(s, which, key);
    if (!check)
        return check.error();
    // Absent and empty differ here: for data of zero bytes, an empty item passes the check and a
    // missing one fails it.
    if (!check.value() || *check.value() != data)
        return KeychainStorageError::verificationFailed(which);
    return std::nullopt;
}

// A missing item counts as removed, so removing the same key twice succeeds both times.
std::optional<KeychainStorageError> removeItem(const Stores &s, KeychainStore which, const QString &key)
{
    const SecretStore::Outcome outcome = storeFor(s, which).remove(itemKey(key));
    if (outcome.isOk() || outcome.status == SecretStore::Status::notFound)
        return std::nullopt;
    return KeychainStorageError::operationFailed(QStringLiteral("delete"), which, outcome.status, outcome.detail);
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would keep it
    // for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString does the decoding, so hasError() means something only after this
    // line.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// With a single thread, calls queued at equal priority run in order: a save queued before a remove
// cannot finish after it and bring the token back.
struct SerialThread : QThreadPool {
    SerialThread()
    {
        setMaxThreadCount(1);
        setExpiryTimeout(-1); // always the same thread
    }
};

} // namespace

QThreadPool &KeychainHelper::worker()
{
    // Destroyed at exit after the calls still queued (a token being cleared).
    static SerialThread thread;
    return thread;
}

QString KeychainHelper::serviceName()
{
    return QStringLiteral("com.doduzodi.parlinoonline");
}

QString KeychainHelper::itemLabel()
{
    return QStringLiteral("ParlinoOnline");
}

// Follows the order of save(): the legacy store is asked only when the modern one refuses, and one
// willing store is enough. Refusals carry the operation "add", the same as a failed write.
std::optional<KeychainStorageError> KeychainHelper::checkSavable(const QString &key)
{
    const Stores s = stores();
    const SecretStore::Outcome modern = s.modern->checkWritable(itemKey(key));
    if (modern.isOk())
        return std::nullopt;
    const SecretStore::Outcome legacy = s.legacy->checkWritable(itemKey(key));
    if (legacy.isOk())
        return std::nullopt;
    return KeychainStorageError::bothStoresFailed(
        KeychainStorageError::operationFailed(QStringLiteral("add"), KeychainStore::modern, modern.status, modern.detail),
        KeychainStorageError::operationFailed(QStringLiteral("add"), KeychainStore::legacy, legacy.status, legacy.detail));
}

void KeychainHelper::setStores(std::shared_ptr<SecretStore> modern, std::shared_ptr<SecretStore> legacy)
{
    QMutexLocker lock(&storesMutex);
    installedStores = {std::move(modern), std::move(legacy)};
}

bool KeychainHelper::isModernStoreUnavailable(const KeychainStorageError &error)
{
    return error.containsStatus(SecretStore::Status::unavailable);
}

std::optional<KeychainStorageError> KeychainHelper::save(const QString &value, const QString &key)
{
    // The round trip finds text that UTF-8 cannot carry before either store is touched, so a value
    // already saved stays as it was.
    const QByteArray data = value.toUtf8();
    if (QString::fromUtf8(data) != value) // unpaired surrogates have no UTF-8 form
        return KeychainStorageError::invalidUTF8();

    const Stores s = stores();
    const std::optional<KeychainStorageError> modern = writeBytes(s, KeychainStore::modern, key, data);
    if (!modern) {
        debugLog(LogTags::keychain, QStringLiteral("token 已写入并校验 modern store"));
        writeBytes(s, KeychainStore::legacy, key, data); // the mirror's outcome does not matter
        return std::nullopt;
    }
    // From here the legacy store decides the result: its success makes the save a success, and the
    // modern error then appears only in the log.
    debugWarning(LogTags::keychain, QStringLiteral("modern store 不可用，回退 legacy: ") + modern->description());
    if (const std::optional<KeychainStorageError> legacy = writeBytes(s, KeychainStore::legacy, key, data))
        return KeychainStorageError::bothStoresFailed(*modern, *legacy);
    debugLog(LogTags::keychain, QStringLiteral("token 已写入并校验 legacy store"));
    return std::nullopt;
}

// Asks the modern store, then the legacy one if the first gave no usable text. A modern error is
// held back until the legacy answer is known, because a value found there makes it irrelevant.
KeychainHelper::ReadResult KeychainHelper::read(const QString &key)
{
    const Stores s = stores();
    std::optional<KeychainStorageError> modernError;
    const BytesResult modern = readBytes(s, KeychainStore::modern, key);
    if (!modern) {
        modernError = modern.error();
    } else if (modern.value()) {
        debugLog(LogTags::keychain, QStringLiteral("已从 modern store 读取 token"));
        if (std::optional<QString> text = decodeUtf8(*modern.value()))
            return std::optional<QString>(*text);
        // Bytes that are not UTF-8 do not end the read; the legacy copy may still be good.
        modernError = KeychainStorageError::invalidUTF8();
    }

    const BytesResult legacy = readBytes(s, KeychainStore::legacy, key);
    if (!legacy) {
        if (modernError)
            return KeychainStorageError::bothStoresFailed(*modernError, legacy.error());
        return legacy.error();
    }
    if (legacy.value()) {
        // Found only in the legacy store: copy it into the keyring, keep the original.
        const QByteArray &bytes = *legacy.value();
        // The raw bytes are copied before decoding. A failed copy only reaches the log, since the
        // value is already in hand and the next read that finds it only here tries again.
        if (const std::optional<KeychainStorageError> migration = writeBytes(s, KeychainStore::modern, key, bytes))
            debugWarning(LogTags::keychain, QStringLiteral("legacy token 可用，modern 迁移暂未完成: ") + migration->description());
        else
            debugLog(LogTags::keychain, QStringLiteral("legacy token 已迁移到 modern store，legacy 副本保留"));
        if (std::optional<QString> text = decodeUtf8(bytes))
            return std::optional<QString>(*text);
        return KeychainStorageError::invalidUTF8();
    }
    // Neither store gave a value. An unavailable modern store counts as holding nothing, but any
    // other error, such as a locked keyring, is returned so that the caller does not take it for
    // "no token saved".
    if (!modernError || isModernStoreUnavailable(*modernError))
        return std::optional<QString>();
    return *modernError;
}

std::optional<KeychainStorageError> KeychainHelper::remove(const QString &key)
{
    const Stores s = stores();
    std::optional<KeychainStorageError> pending = removeItem(s, KeychainStore::modern, key);
    // A store that is unavailable is treated as having nothing to remove.
    if (pending && isModernStoreUnavailable(*pending))
        pending.reset();
    // Runs even after a modern failure, so that one failing store does not keep the other's copy
    // alive. When both fail, the modern error is the one returned.
    const std::optional<KeychainStorageError> legacy = removeItem(s, KeychainStore::legacy, key);
    return pending ? pending : legacy;
}
