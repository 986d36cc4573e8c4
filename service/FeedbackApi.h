#pragma once

#include "RateLimiter.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;
class TokenRegistry;

// POST /api/feedback: a multipart problem report with the parts "metadata"
// (a JSON object, required), "log" and "recording". Each accepted report
// becomes a folder of its own below the given folder, holding the parts as
// metadata.json, debug.log and recording.wav and a received.json. Answers
// are plain text: 200 for a stored report, 400 for a malformed one, 413 past
// the size limit, 429 past the rate of the sender (its account when it comes
// with a valid token, else its address), where every request counts, a
// refused one too. The body is read once, in time linear in its size, and
// only up to the first part that is not one of the three. Past the folder's
// caps on count and total size the oldest reports go, so that a new report
// always finds room.
class FeedbackApi
{
public:
    struct Limits {
        qint64 maxBodyBytes = 32 * 1024 * 1024;
        int maxReports = 1000;
        qint64 maxTotalBytes = 1024 * 1024 * 1024;
        int perSenderPerHour = 20;
    };

    FeedbackApi(QHttpServer &http, const TokenRegistry &tokens, const QString &folder, Limits limits);

private:
    QHttpServerResponse receive(const QHttpServerRequest &request);
    bool makeRoom(qint64 bytes) const;

    const TokenRegistry &m_tokens;
    const QString m_folder;
    const Limits m_limits;
    RateLimiter m_perAddress;
    RateLimiter m_perAccount;
    QDateTime m_lastStamp = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
};
