/*
 * Fetches one URL asynchronously and reports the outcome as a value, following redirects just to
 * HTTPS or to plain HTTP on this machine. While the coroutine waits, one handler counts the
 * arriving bytes against the request's limit and passes them to the sink, or gathers them in
 * memory when there is none. Crossing the limit, a failed write or a refused redirect aborts the
 * reply; the code after the await then turns the recorded state into a Result.
 */
#include "account/UpdateFetch.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace UpdateFetch {

bool isAllowedUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<Result> get(QNetworkAccessManager &network, Request request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    std::unique_ptr<QNetworkReply> reply(network.get(networkRequest));
    QNetworkReply *raw = reply.get();

    // What has arrived so far; shared with the handlers below, which run on this thread.
    struct Progress {
        qint64 received = 0;
        bool tooLarge = false;
        QString sinkError;
        QByteArray body;
    };
    auto state = std::make_shared<Progress>();
    const auto consume = [raw, request, state] {
        if (!raw->isOpen() || state->tooLarge || !state->sinkError.isEmpty())
            return;
        const QByteArray chunk = raw->readAll();
        state->received += chunk.size();
        // With a limit of 10, chunks of 6 and 4 pass; 6 and 5 make 11, and the second chunk is not
        // stored.
        if (state->received > request.maxBytes) {
            // Set before abort(), which itself emits finished() and may wake the coroutine.
            state->tooLarge = true;
            raw->abort();
        } else if (request.sink && request.sink->write(chunk) != chunk.size()) {
            state->sinkError = request.sink->errorString();
            raw->abort();
        } else if (!request.sink) {
            state->body += chunk;
        }
    };
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw](const QUrl &target) {
        if (isAllowedUrl(target))
            emit raw->redirectAllowed();
        else
            raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, consume);
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [request](qint64 done, qint64 total) {
        if (request.progress)
            request.progress(done, total);
    });

    co_await reply.get();
    // Takes bytes still buffered at the end; with nothing left this adds an empty chunk and
    // changes nothing.
    consume();

    Result result;
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the transport errors, because our own abort() also leaves
    // OperationCanceledError on the reply.
    if (state->tooLarge) {
        result.outcome = Result::Outcome::tooLarge;
        result.error = QStringLiteral("larger than %1 bytes").arg(request.maxBytes);
        co_return result;
    }
    // A status with a body is an answer (a 404 page too); only a failed exchange is a transport error.
    if (!state->sinkError.isEmpty() || (reply->error() != QNetworkReply::NoError && result.httpStatus == 0)
        || reply->error() == QNetworkReply::OperationCanceledError) {
        result.outcome = Result::Outcome::transportError;
        result.error = state->sinkError.isEmpty() ? reply->errorString() : state->sinkError;
        // A transfer cut off after its 200 arrived must not look like an answer.
        result.httpStatus = 0;
        co_return result;
    }
    result.body = std::move(state->body);
    co_return result;
}

} // namespace UpdateFetch
