#pragma once

#include "platform/SecretStore.h"

// The store that does not exist on this system: it holds nothing, has nothing
// to delete and refuses every write as unavailable. It stands where a second,
// older keychain would be on other systems; secrets never go to a plain file.
class NullSecretStore : public SecretStore
{
public:
    ReadResult read(const Key &key) override;
    Outcome write(const Key &key, const QByteArray &data) override;
    Outcome remove(const Key &key) override;
    Outcome checkWritable(const Key &key) override;
};
