#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// base + path as one URL, with exactly one slash between them. path is
// already percent-encoded. None when the text does not form a URL the
// service may be reached at (isAllowedServiceUrl).
std::optional<QUrl> serviceUrl(const QString &base, const QString &path);

// http or https, as APIProxy::isAllowedUrl allows: logins, tokens, reports and
// releases never cross a network in the clear.
bool isAllowedServiceUrl(const QUrl &url);

// A text (a device identifier) as one percent-encoded path segment. None for
// an empty text, "." and "..": every HTTP client drops such segments or
// climbs up with them (URL normalization), encoded or not, so the request
// would reach another path.
std::optional<QString> pathSegment(const QString &text);
