#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QIODevice;
class QNetworkAccessManager;

// Downloads for the self-update; redirects must keep to isAllowedServiceUrl; a body larger than
// the cap is cut off and refused.
namespace UpdateFetch {

struct Result {
    enum class Outcome { received, transportError, tooLarge };
    Outcome outcome = Outcome::received;
    int httpStatus = 0;  // 0: no HTTP answer
    QString error;       // the transport's description
    bool diskFull = false; // with transportError: the sink's file system is full
    QByteArray body;     // when no sink was given
};

struct Request {
    QUrl url;
    qint64 maxBytes = 0;
    std::chrono::milliseconds timeout {10000};
    QIODevice *sink = nullptr;                            // null: keep the body in Result::body
    std::function<void(qint64 received, qint64 total)> progress; // total < 1: unknown
};

QCoro::Task<Result> get(QNetworkAccessManager &network, Request request);

} // namespace UpdateFetch
