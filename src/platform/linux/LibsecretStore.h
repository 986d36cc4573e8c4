#pragma once

#include "platform/SecretStore.h"

// The desktop keyring over the Secret Service (gnome-keyring, KWallet's
// Secret Service, KeePassXC), through libsecret's synchronous calls. Items use
// the schema {service, account} and live in the default collection (the
// "login" keyring); items in other collections are neither read, written nor
// counted. Nothing is ever unlocked or prompted for: a locked keyring is
// reported as locked, never as an empty one. Calls block for as long as the
// daemon takes: make them off the main thread.
class LibsecretStore : public SecretStore
{
public:
    ReadResult read(const Key &key) override;
    Outcome write(const Key &key, const QByteArray &data) override;
    Outcome remove(const Key &key) override;
    Outcome checkWritable(const Key &key) override;
};
