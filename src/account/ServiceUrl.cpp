/*
 * Joins and checks the addresses of service requests, answering none instead of a URL that would
 * lead elsewhere.
 */
#include "account/ServiceUrl.h"

std::optional<QUrl> serviceUrl(const QString &base, const QString &path)
{
    QString text = base;
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (!path.startsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    text += path;

    const QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

std::optional<QString> pathSegment(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return std::nullopt;
    // A slash is encoded too: "a/b" gives "a%2Fb" and stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
