#pragma once

#include <QString>

#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;
class TokenRegistry;

namespace tesseract {
class TessBaseAPI;
}

// The routes the correction monitor calls, both behind the login token:
// "/api/ocr" recognises the text of a PNG (Tesseract, Simplified Chinese and
// English) and "/api/hotword-suggest" judges a correction deterministically,
// by the same rules the client uses to decide whether to ask.
class CorrectionApi
{
public:
    // Limits of what a client may send.
    static constexpr qsizetype maxImageBytes = 8 * 1024 * 1024; // the PNG, before Base64
    static constexpr int maxImageSide = 8192;
    static constexpr qsizetype maxTextLength = 4000; // characters of either text
    // A request to "/api/ocr": the largest PNG in Base64, inside its JSON object.
    static constexpr qint64 maxRequestBytes = maxImageBytes / 3 * 4 + 4096;

    CorrectionApi(QHttpServer &http, const TokenRegistry &tokens);
    ~CorrectionApi();

private:
    QHttpServerResponse recognise(const QHttpServerRequest &request);
    QHttpServerResponse suggest(const QHttpServerRequest &request);
    bool authorised(const QHttpServerRequest &request) const;

    const TokenRegistry &m_tokens;
    std::unique_ptr<tesseract::TessBaseAPI> m_engine; // loaded on first use
};
