#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// base + path as one URL, with exactly one slash between them. path is
// already percent-encoded. None when the text does not form an http(s) URL
// with a host.
std::optional<QUrl> serviceUrl(const QString &base, const QString &path);

// A text (a device identifier) as one percent-encoded path segment. None for
// an empty text, "." and "..": every HTTP client drops such segments or
// climbs up with them (URL normalization), encoded or not, so the request
// would reach another path.
std::optional<QString> pathSegment(const QString &text);
