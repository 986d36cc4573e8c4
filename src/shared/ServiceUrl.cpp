/*
 * Joins a base and a path into one URL that passes the scheme and APIProxy check, and encodes free
 * text for use inside such a path.
 */
#include "shared/ServiceUrl.h"

#include "shared/APIProxy.h"

std::optional<QUrl> serviceUrl(const QString &base, const QString &path)
{
    QString text = base;
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (!path.startsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    text += path;

    // StrictMode does not repair stray characters as the tolerant default would.
    const QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    if (!isAllowedServiceUrl(url))
        return std::nullopt;
    return url;
}

bool isAllowedServiceUrl(const QUrl &url)
{
    return (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) && APIProxy::isAllowedUrl(url);
}

std::optional<QString> pathSegment(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return std::nullopt;
    // A slash is encoded too: "a/b" becomes "a%2Fb" and stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
