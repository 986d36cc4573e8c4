#pragma once

#include <QHttpServerResponder>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class QHttpServer;
class QHttpServerRequest;
class TokenRegistry;

namespace tesseract {
class TessBaseAPI;
}

// The routes the correction monitor calls, both behind the login token:
// "/api/ocr" recognises the text of a PNG (Tesseract, Simplified Chinese and
// English) and "/api/hotword-suggest" judges a correction deterministically,
// by the same rules the client uses to decide whether to ask.
//
// Both run on worker threads of their own, one request at a time with at
// most one more waiting (503 beyond), so that the service's thread goes on
// serving everything else. A recognition has a time limit (503 past it).
class CorrectionApi
{
public:
    // Limits of what a client may send.
    static constexpr qsizetype maxImageBytes = 8 * 1024 * 1024; // the PNG, before Base64
    static constexpr int maxImageSide = 8192;
    // A region of a screen: 2048 x 2048, or a third of a 4K screen.
    static constexpr qint64 maxImagePixels = 2048 * 2048;
    static constexpr qsizetype maxTextLength = 4000; // characters of either text
    // A request to "/api/ocr": the largest PNG in Base64, inside its JSON object.
    static constexpr qint64 maxRequestBytes = maxImageBytes / 3 * 4 + 4096;

    CorrectionApi(QHttpServer &http, const TokenRegistry &tokens, int ocrTimeoutMs);
    ~CorrectionApi();

    // An answer: its JSON object and status.
    struct Answer {
        QJsonObject body;
        QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;
    };

private:
    // One worker thread and the requests it has taken.
    struct Worker {
        QThreadPool pool;
        int taken = 0;
    };

    void handOff(Worker &worker, const QHttpServerRequest &request, QHttpServerResponder &&responder,
                 std::function<Answer(const QByteArray &body)> work);
    Answer recognise(const QByteArray &body);
    Answer suggest(const QByteArray &body);
    bool authorised(const QHttpServerRequest &request) const;

    const TokenRegistry &m_tokens;
    const int m_ocrTimeoutMs;
    std::unique_ptr<tesseract::TessBaseAPI> m_engine; // loaded on first use; the OCR worker's only
    QObject m_home; // answers come back to the service's thread through it
    Worker m_ocr;
    Worker m_suggest;
};
