#pragma once

#include "account/KeychainStorageError.h"
#include "shared/Expected.h"

#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

// Keeps short secrets (the login token) in the desktop keyring, one text value
// per key, under the service "com.doduzodi.parlinoonline". The keyring is the
// modern store; the legacy store is kept as a mirror and a fall-back, and on
// this system it holds nothing. Values are never written to a plain file.
// All calls are synchronous and may come from any thread; they block for as
// long as the keyring takes, so the application makes them on worker().
class KeychainHelper
{
public:
    using ReadResult = Expected<std::optional<QString>, KeychainStorageError>;

    static std::optional<KeychainStorageError> save(const QString &value, const QString &key);
    static ReadResult read(const QString &key);
    // Removes the value from both stores; an absent value is no error.
    static std::optional<KeychainStorageError> remove(const QString &key);
    // Whether save(…, key) could store a value now, asked without storing
    // one: none when either store could, else the error of each.
    static std::optional<KeychainStorageError> checkSavable(const QString &key);

    // The stores in use; the desktop keyring and the null legacy store until
    // set otherwise (tests).
    static void setStores(std::shared_ptr<SecretStore> modern, std::shared_ptr<SecretStore> legacy);

    // The one thread that makes the application's keyring calls, one after
    // the other in the order they were queued.
    static QThreadPool &worker();

    static QString serviceName();
    static QString itemLabel();

private:
    static bool isModernStoreUnavailable(const KeychainStorageError &error);
};
