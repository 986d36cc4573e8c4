#pragma once

#include "platform/SecretStore.h"

// The desktop keyring over the Secret Service (gnome-keyring, KWallet's
// Secret Service, KeePassXC), through libsecret's synchronous calls. Items use
// the schema {service, account}. Nothing is ever unlocked or prompted for: a
// locked keyring is reported as locked, never as an empty one.
class LibsecretStore : public SecretStore
{
public:
    ReadResult read(const Key &key) override;
    Outcome write(const Key &key, const QByteArray &data) override;
    Outcome remove(const Key &key) override;
};
