#pragma once

#include <QString>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;
class TokenRegistry;

// POST /api/feedback: a multipart problem report with the parts "metadata"
// (a JSON object, required), "log" and "recording". Each accepted report
// becomes a folder of its own below the given folder, holding the parts as
// metadata.json, debug.log and recording.wav and a received.json. Answers
// are plain text: 200 for a stored report, 400 for a malformed one, 413 past
// the size limit, 507 once the folder holds the most reports it keeps.
class FeedbackApi
{
public:
    struct Limits {
        qint64 maxBodyBytes = 32 * 1024 * 1024;
        int maxReports = 1000;
    };

    FeedbackApi(QHttpServer &http, const TokenRegistry &tokens, const QString &folder, Limits limits);

private:
    QHttpServerResponse receive(const QHttpServerRequest &request);

    const TokenRegistry &m_tokens;
    const QString m_folder;
    const Limits m_limits;
};
