#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The service's own key, 32 random bytes in a file readable by its owner only
// (mode 0600). Made on first use; a second process that races to make it
// reads the one that won. A file of another size is refused, not replaced.
std::optional<QByteArray> loadServiceSecret(const QString &path, QString *error);
