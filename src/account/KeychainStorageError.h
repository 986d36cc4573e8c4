#pragma once

#include "platform/SecretStore.h"

#include <QString>

#include <memory>

// The two stores the token lives in: the desktop keyring, and the legacy
// store, which has no counterpart on this system (it holds nothing).
enum class KeychainStore { modern, legacy };

QString keychainStoreName(KeychainStore store);

// A failure of the keychain token store.
class KeychainStorageError
{
public:
    enum class Kind { operationFailed, verificationFailed, bothStoresFailed, invalidUTF8 };

    // operation: "read", "add", "update" or "delete"
    static KeychainStorageError operationFailed(const QString &operation, KeychainStore store,
                                                SecretStore::Status status, const QString &detail = {});
    static KeychainStorageError verificationFailed(KeychainStore store);
    static KeychainStorageError bothStoresFailed(const KeychainStorageError &modern,
                                                 const KeychainStorageError &legacy);
    static KeychainStorageError invalidUTF8();

    Kind kind() const { return m_kind; }
    QString operation() const { return m_operation; }
    KeychainStore store() const { return m_store; }
    SecretStore::Status status() const { return m_status; }

    // True for operationFailed with the status, or a bothStoresFailed whose
    // inner errors contain it.
    bool containsStatus(SecretStore::Status status) const;

    // The text shown to the user.
    QString localizedDescription() const;
    // The case and its values, for the log.
    QString description() const;

private:
    Kind m_kind = Kind::invalidUTF8;
    QString m_operation;
    KeychainStore m_store = KeychainStore::modern;
    SecretStore::Status m_status = SecretStore::Status::ok;
    QString m_detail;
    std::shared_ptr<const KeychainStorageError> m_modern;
    std::shared_ptr<const KeychainStorageError> m_legacy;
};
