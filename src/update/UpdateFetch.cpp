#include "update/UpdateFetch.h"

#include "shared/NetworkFetch.h"
#include "shared/ServiceUrl.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cerrno>
#include <memory>

namespace UpdateFetch {

namespace {

constexpr qint64 readAhead = 1024 * 1024;

// Errors of the connection (its TLS, a proxy, a cut, a time-out), as opposed
// to an HTTP answer that reports an error.
bool isNetworkFailure(int error)
{
    return (error > QNetworkReply::NoError && error <= QNetworkReply::UnknownProxyError)
           || error == QNetworkReply::ProtocolFailure;
}

} // namespace

QCoro::Task<Result> get(QNetworkAccessManager &network, Request request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    // fetch() owns the reply and deletes it later; the handlers below, which
    // run on this thread, only abort it.
    QNetworkReply *reply = network.get(networkRequest);
    // Bounded, so that the network thread reads no further than this ahead
    // of the handlers below: a fast sender that never ends fills it and
    // waits, and an abort is acted on at once instead of behind what is
    // still arriving.
    reply->setReadBufferSize(readAhead);

    // What has arrived so far; shared with the handlers.
    struct Progress {
        qint64 received = 0;
        bool tooLarge = false;
        QString sinkError;
        bool diskFull = false;
        QByteArray body;
    };
    auto state = std::make_shared<Progress>();
    const auto consume = [reply, request, state] {
        if (!reply->isOpen() || state->tooLarge || !state->sinkError.isEmpty())
            return;
        const QByteArray chunk = reply->readAll();
        state->received += chunk.size();
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (state->received > request.maxBytes || (announced.isValid() && state->received > announced.toLongLong())) {
            state->tooLarge = true;
            reply->abort();
        } else if (request.sink && request.sink->write(chunk) != chunk.size()) {
            state->diskFull = errno == ENOSPC || errno == EDQUOT;
            state->sinkError = request.sink->errorString();
            reply->abort();
        } else if (!request.sink) {
            state->body += chunk;
        }
    };
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (isAllowedServiceUrl(target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    // An answer that announces more than the cap is refused before its body.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, request, state] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > request.maxBytes && !state->tooLarge) {
            state->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, consume);
    // The last bytes are taken before fetch() looks at the reply.
    QObject::connect(reply, &QNetworkReply::finished, reply, consume);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [request](qint64 done, qint64 total) {
        if (request.progress)
            request.progress(done, total);
    });

    QCoro::Task<FetchedReply> fetching = fetch(reply, request.maxBytes, request.timeout);
    const FetchedReply fetched = co_await std::move(fetching);

    Result result;
    result.httpStatus = fetched.status.value_or(0);
    if (state->tooLarge || fetched.tooLarge) {
        result.outcome = Result::Outcome::tooLarge;
        result.error = QStringLiteral("larger than %1 bytes").arg(request.maxBytes);
        co_return result;
    }
    // A status with a body is an answer (a 404 page too); a failed exchange is
    // a transport error, also after a status line: a transfer cut short, or
    // a redirect whose next hop failed.
    if (!state->sinkError.isEmpty() || (fetched.error != QNetworkReply::NoError && result.httpStatus == 0)
        || isNetworkFailure(fetched.error)) {
        result.outcome = Result::Outcome::transportError;
        result.error = state->sinkError.isEmpty() ? fetched.errorString : state->sinkError;
        result.diskFull = state->diskFull;
        result.httpStatus = 0;
        co_return result;
    }
    result.body = std::move(state->body);
    co_return result;
}

} // namespace UpdateFetch
