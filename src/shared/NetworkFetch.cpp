/*
 * Turns a network reply's signals into one awaited result. Finishing, destruction, an oversized
 * body and a deadline all end the same wait, and shared flags then tell which it was, so that the
 * coroutine can fill a FetchedReply accordingly.
 */
#include "shared/NetworkFetch.h"

#include "shared/MainThread.h"
#include "shared/Waiter.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

QCoro::Task<FetchedReply> fetch(QNetworkReply *reply, qint64 maxBytes, std::chrono::milliseconds limit)
{
    MainThread::expect(LogTags::app, "fetch");
    const QPointer<QNetworkReply> guard(reply);
    auto done = std::make_shared<Waiter<bool>>(); // true: finished, false: destroyed first
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::finished, reply, [done] { done->resolve(true); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes, tooLarge] {
        // Nothing reads the body before the end, so bytesAvailable() is the whole body so far:
        // with a bound of 100, 100 bytes pass and 101 abort.
        if (reply->bytesAvailable() > maxBytes && !*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QObject::destroyed, [done] { done->resolve(false); });
    auto timedOut = std::make_shared<bool>(false);
    // A child of the reply, so it cannot fire once the reply is gone.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        // abort() emits finished(), which resolves the wait.
        reply->abort();
    });
    deadline->start(limit);
    // A reply that finished before the connections were made will not emit finished() again.
    if (reply->isFinished())
        done->resolve(true);

    const bool finished = co_await done->wait();
    FetchedReply fetched;
    // The reply can also be deleted between finishing and the resumption here, which only guard
    // shows.
    if (!finished || !guard) {
        fetched.abandoned = true;
        fetched.error = QNetworkReply::OperationCanceledError;
        fetched.errorString = QStringLiteral("the request was abandoned");
        co_return fetched;
    }
    if (*timedOut) {
        fetched.error = QNetworkReply::OperationCanceledError; // as for a transfer that outlived its limit
        fetched.errorString = QStringLiteral("no complete answer within %1 ms").arg(limit.count());
        guard->deleteLater();
        co_return fetched;
    }
    if (*tooLarge) {
        fetched.tooLarge = true;
        fetched.error = QNetworkReply::UnknownContentError;
        fetched.errorString = QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes);
        guard->deleteLater();
        co_return fetched;
    }
    const QVariant status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        fetched.status = status.toInt();
    fetched.body = guard->isOpen() ? guard->readAll() : QByteArray(); // an aborted reply is closed
    fetched.error = int(guard->error());
    fetched.errorString = guard->errorString();
    guard->deleteLater();
    co_return fetched;
}
