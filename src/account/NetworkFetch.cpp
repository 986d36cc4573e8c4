/*
 * Waits for a network reply without blocking, then copies status, body and error into a plain
 * value and disposes of the reply.
 */
#include "account/NetworkFetch.h"

#include "shared/Waiter.h"

#include <QNetworkReply>
#include <QPointer>

QCoro::Task<FetchedReply> fetch(QNetworkReply *reply)
{
    const QPointer<QNetworkReply> guard(reply);
    auto done = std::make_shared<Waiter<bool>>(); // true: finished, false: destroyed first
    QObject::connect(reply, &QNetworkReply::finished, reply, [done] { done->resolve(true); });
    // Without a context object, since the reply is what is going away; the lambda owns a share of
    // the waiter.
    QObject::connect(reply, &QObject::destroyed, [done] { done->resolve(false); });
    // A reply that has already finished will not signal again, and the wait would never end.
    if (reply->isFinished())
        done->resolve(true);

    const bool finished = co_await done->wait();
    FetchedReply fetched;
    if (!finished || !guard) {
        fetched.abandoned = true;
        fetched.error = QNetworkReply::OperationCanceledError;
        fetched.errorString = QStringLiteral("the request was abandoned");
        co_return fetched;
    }
    const QVariant status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP answer, no status: the field keeps its default.
    if (status.isValid())
        fetched.status = status.toInt();
    fetched.body = guard->readAll();
    fetched.error = int(guard->error());
    fetched.errorString = guard->errorString();
    guard->deleteLater();
    co_return fetched;
}
