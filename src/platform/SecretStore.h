#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// One secret store of the desktop: bytes kept under a (service, account) pair.
// Implementations are synchronous and may be called from any thread.
class SecretStore
{
public:
    enum class Status {
        ok,
        notFound,            // no item under the key
        unavailable,         // no store to talk to (bus or daemon missing, none on this system)
        locked,              // the collection or the item is locked
        authorizationFailed, // the user dismissed the unlock prompt
        failed,              // anything else the store reported
    };

    struct Key {
        QString service;
        QString account;
        QString label; // shown by the desktop's keyring manager
    };

    // Outcome of one call. detail is the store's own message for the log; it
    // never holds the secret.
    struct Outcome {
        Status status = Status::ok;
        QString detail;
        bool isOk() const { return status == Status::ok; }
    };

    struct ReadResult {
        Status status = Status::notFound; // ok (data holds the bytes), notFound, or a failure
        QByteArray data;
        QString detail;
    };

    virtual ~SecretStore() = default;

    virtual ReadResult read(const Key &key) = 0;
    // Creates the item or replaces its value.
    virtual Outcome write(const Key &key, const QByteArray &data) = 0;
    // An absent item is no error.
    virtual Outcome remove(const Key &key) = 0;
    // Whether write(key, …) could store a value now (the store is there and
    // not locked), asked without storing anything and without a prompt.
    virtual Outcome checkWritable(const Key &key) = 0;

    static QString statusName(Status status);

    // The desktop's keyring (Secret Service).
    static std::shared_ptr<SecretStore> createModern();
    // The older store, which has no counterpart on this desktop: reads find
    // nothing, removal succeeds, writes are unavailable.
    static std::shared_ptr<SecretStore> createLegacy();
};
