#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class QNetworkReply;

// What one request brought back.
struct FetchedReply {
    std::optional<int> status; // the HTTP status, when an answer came
    QByteArray body;
    int error = 0;             // QNetworkReply::NetworkError
    QString errorString;
    bool abandoned = false;    // the reply went away unfinished, with the manager that sent it
    bool tooLarge = false;     // the answer grew past the bound and was cut off (no status then)
};

// The bound for the service's small JSON answers (account, reports, feedback).
inline constexpr qint64 maxServiceAnswerBytes = 1024 * 1024;

// Awaits reply and hands it to deleteLater. The awaiting coroutine resumes
// from the event loop, never inside the reply's own signal. A reply destroyed
// before it finishes (its owner and its network manager went away) ends the
// wait as abandoned instead of leaving the coroutine suspended for ever.
// An answer that holds more than maxBytes unread is aborted as too large; a
// request still running after limit (the whole request: a sender that keeps
// the transfer alive a byte at a time included) is aborted as timed out.
// Main thread only.
QCoro::Task<FetchedReply> fetch(QNetworkReply *reply, qint64 maxBytes, std::chrono::milliseconds limit);
