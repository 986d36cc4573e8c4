/*
 * Builds the error values of the token store and turns them into text. An error is a kind plus the
 * fields that kind uses, and a failure of both stores holds the two single errors inside it.
 * Status queries and log text therefore recurse into those, while the user's text depends only on
 * which statuses are found.
 */
#include "account/KeychainStorageError.h"

QString keychainStoreName(KeychainStore store)
{
    return store == KeychainStore::modern ? QStringLiteral("Secret Service")
                                          : QStringLiteral("legacy keychain");
}

KeychainStorageError KeychainStorageError::operationFailed(const QString &operation, KeychainStore store,
                                                           SecretStore::Status status, const QString &detail)
{
    KeychainStorageError error;
    error.m_kind = Kind::operationFailed;
    error.m_operation = operation;
    error.m_store = store;
    error.m_status = status;
    error.m_detail = detail;
    return error;
}

// The status keeps its default, ok, so status() tells something only when kind() is
// operationFailed.
KeychainStorageError KeychainStorageError::verificationFailed(KeychainStore store)
{
    KeychainStorageError error;
    error.m_kind = Kind::verificationFailed;
    error.m_store = store;
    return error;
}

// The inner errors sit behind shared pointers because a class cannot contain itself by value. They
// are const, so copies of the outer error can share them.
KeychainStorageError KeychainStorageError::bothStoresFailed(const KeychainStorageError &modern,
                                                            const KeychainStorageError &legacy)
{
    KeychainStorageError error;
    error.m_kind = Kind::bothStoresFailed;
    error.m_modern = std::make_shared<const KeychainStorageError>(modern);
    error.m_legacy = std::make_shared<const KeychainStorageError>(legacy);
    return error;
}

KeychainStorageError KeychainStorageError::invalidUTF8()
{
    // Relies on the default of m_kind being invalidUTF8; with another default this would return a
    // different error.
    return {};
}

// The kind is looked at before m_status, so asking a verificationFailed error for ok gives false
// although its unused field says ok.
bool KeychainStorageError::containsStatus(SecretStore::Status status) const
{
    switch (m_kind) {
    case Kind::operationFailed:
        return m_status == status;
    case Kind::bothStoresFailed:
        return m_modern->containsStatus(status) || m_legacy->containsStatus(status);
    case Kind::verificationFailed:
    case Kind::invalidUTF8:
        return false;
    }
    return false;
}

QString KeychainStorageError::localizedDescription() const
{
    // One matching inner error is enough: a locked modern store together with a legacy store
    // failing for another reason still gives the advice to unlock the keyring.
    if (containsStatus(SecretStore::Status::authorizationFailed) || containsStatus(SecretStore::Status::locked))
        return QStringLiteral("系统密钥环暂时不可用。请在桌面的密钥环管理器（如“密码和密钥”）中解锁“登录”密钥环，再试一次。");
    return QStringLiteral("无法安全保存登录信息，请稍后重试。");
}

QString KeychainStorageError::description() const
{
    switch (m_kind) {
    case Kind::operationFailed: {
        QString text = QStringLiteral("operationFailed(%1, %2, %3")
                           .arg(m_operation, keychainStoreName(m_store), SecretStore::statusName(m_status));
        // Appended only when present, so an error without detail ends in the status name and the
        // bracket, with no stray colon.
        if (!m_detail.isEmpty())
            text += QStringLiteral(": ") + m_detail;
        return text + QLatin1Char(')');
    }
    case Kind::verificationFailed:
        return QStringLiteral("verificationFailed(%1)").arg(keychainStoreName(m_store));
    case Kind::bothStoresFailed:
        // Both texts go into one arg() call: chained calls would also replace a "%2" that happens
        // to stand in the first text.
        return QStringLiteral("bothStoresFailed(modern: %1, legacy: %2)")
            .arg(m_modern->description(), m_legacy->description());
    case Kind::invalidUTF8:
        return QStringLiteral("invalidUTF8");
    }
    return {};
}
