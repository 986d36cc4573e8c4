#pragma once

#include "update/UpdateSignature.h"

#include <QList>

// The release-signing keys built into this build: the minisign public keys in
// resources/update-keys/*.pub when it was configured. Without any, no release
// is ever accepted.
QList<UpdatePublicKey> builtInUpdateKeys();
