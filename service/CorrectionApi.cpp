/*
 * Serves two POST routes whose work is too slow for the service's thread. handOff() checks the
 * token and the queue there, runs recognise() or suggest() on a single-thread pool, and sends the
 * answer back through m_home to be written. This split replaces locks: the taken counters are
 * touched only on the service's thread and the Tesseract engine only on the OCR worker, until the
 * destructor has waited for both pools.
 */
#include "CorrectionApi.h"

#include "TokenRegistry.h"
#include "speech/CorrectionAnalysis.h"

#include <QHttpServer>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QTcpSocket>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <omp.h>

namespace {

using Status = QHttpServerResponder::StatusCode;

CorrectionApi::Answer detailAnswer(const QString &text, Status status)
{
    return {QJsonObject {{QStringLiteral("detail"), text}}, status};
}

// On bad JSON, or JSON that is not an object, ok is false and the result is an empty object.
// Callers may therefore look up fields first and test ok together with the field types.
QJsonObject bodyObject(const QByteArray &body, bool *ok)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    *ok = error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

} // namespace

// The routes capture this object, so the server must not dispatch requests to them once it is
// destroyed.
CorrectionApi::CorrectionApi(QHttpServer &http, const TokenRegistry &tokens, int ocrTimeoutMs)
    : m_tokens(tokens), m_ocrTimeoutMs(ocrTimeoutMs)
{
    for (Worker *worker : {&m_ocr, &m_suggest}) {
        // One thread per pool makes requests queue up, which is why recognise() can use the engine
        // without a lock.
        worker->pool.setMaxThreadCount(1);
        worker->pool.setExpiryTimeout(-1); // the engine stays with its thread
    }
    using Method = QHttpServerRequest::Method;
    http.route(QStringLiteral("/api/ocr"), Method::Post, [this](const QHttpServerRequest &r, QHttpServerResponder &&responder) {
        handOff(m_ocr, r, std::move(responder), [this](const QByteArray &body) { return recognise(body); });
    });
    http.route(QStringLiteral("/api/hotword-suggest"), Method::Post,
               [this](const QHttpServerRequest &r, QHttpServerResponder &&responder) {
                   handOff(m_suggest, r, std::move(responder), [this](const QByteArray &body) { return suggest(body); });
               });
}

CorrectionApi::~CorrectionApi()
{
    // Running work still uses the engine and the workers, so both pools must drain before End().
    // Answers posted but not yet delivered are dropped when m_home is destroyed.
    m_ocr.pool.waitForDone();
    m_suggest.pool.waitForDone();
    if (m_engine)
        m_engine->End();
}

// Checks the token here, then gives the body to the worker; the answer is
// written on this thread, unless the connection has closed meanwhile.
void CorrectionApi::handOff(Worker &worker, const QHttpServerRequest &request, QHttpServerResponder &&responder,
                            std::function<Answer(const QByteArray &body)> work)
{
    const auto answer = [](QHttpServerResponder &to, const Answer &a) { QHttpServerResponse(a.body, a.status).write(std::move(to)); };
    if (!authorised(request))
        return answer(responder, detailAnswer(QStringLiteral("登录已失效，请重新登录"), Status::Unauthorized));
    // The counter includes the running request, so 2 means one at work and one waiting; a third
    // gets 503 at once instead of joining the queue.
    if (worker.taken >= 2)
        return answer(responder, detailAnswer(QStringLiteral("服务繁忙，请稍后再试"), Status::ServiceUnavailable));
    ++worker.taken;
    // A responder can be moved but not copied. The shared pointer lets both lambdas hold it and
    // keeps it alive until the answer is written.
    auto waiting = std::make_shared<QHttpServerResponder>(std::move(responder));
    const QPointer<QTcpSocket> socket = waiting->socket();
    // The body is taken into the lambda now because the request is only valid during the route's
    // handler.
    worker.pool.start([this, &worker, waiting, socket, answer, work = std::move(work), body = request.body()] {
        const Answer result = work(body);
        // m_home lives on the service's thread, so the call is queued there. The place is given
        // back before the socket is tested; otherwise each client that hung up would block one for
        // good.
        QMetaObject::invokeMethod(&m_home, [&worker, waiting, socket, answer, result] {
            --worker.taken;
            if (socket)
                answer(*waiting, result);
        });
    });
}

bool CorrectionApi::authorised(const QHttpServerRequest &request) const
{
    const QByteArray header = request.value("Authorization");
    if (!header.startsWith("Bearer "))
        return false;
    // mid(7) skips "Bearer " with its space. Only Valid passes, so a removed device gets the same
    // 401 as an unknown token.
    return m_tokens.status(QString::fromUtf8(header.mid(7)).trimmed()) == TokenStatus::Valid;
}

// Checks run from cheap to costly, each on what the one before let through: JSON, byte size,
// signature, size in the header, decoding. Only then is the engine used.
CorrectionApi::Answer CorrectionApi::recognise(const QByteArray &body)
{
    bool ok = false;
    const QJsonValue image = bodyObject(body, &ok).value(QStringLiteral("image"));
    if (!ok || !image.isString())
        return detailAnswer(QStringLiteral("缺少图片"), Status::BadRequest);
    // fromBase64() skips characters that do not belong to Base64 instead of failing, so a damaged
    // string shows up only in the later checks.
    const QByteArray png = QByteArray::fromBase64(image.toString().toLatin1());
    if (png.size() > maxImageBytes)
        return detailAnswer(QStringLiteral("图片过大"), Status::PayloadTooLarge);
    // PNG only: its signature is checked before any decoder sees the bytes.
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return detailAnswer(QStringLiteral("图片不是 PNG"), Status::BadRequest);
    // The size is read from the header before any pixel is decoded.
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "PNG");
    const QSize size = reader.size();
    // The cast comes before the multiplication so that the product cannot overflow an int. 2048 x
    // 2048 is just allowed, while 4096 x 1025 is refused. A size the reader cannot tell is left to
    // the test after decoding.
    if (size.isValid() && qint64(size.width()) * size.height() > maxImagePixels)
        return detailAnswer(QStringLiteral("图片过大"), Status::PayloadTooLarge);
    QImage decoded;
    // The side limit catches long, thin images that the pixel limit lets through: 9000 x 100 has
    // only 900,000 pixels.
    if (!decoded.loadFromData(png, "PNG") || decoded.width() > maxImageSide || decoded.height() > maxImageSide
        || qint64(decoded.width()) * decoded.height() > maxImagePixels)
        return detailAnswer(QStringLiteral("图片无法读取"), Status::BadRequest);

    // The engine's OpenMP teams spin while they wait for each other: on a
    // busy machine a small region then takes tens of seconds. One thread
    // (settings of the calling thread, so on every request).
    omp_set_num_threads(1);
    // With no active levels allowed, a parallel region that asks for its own number of threads
    // also runs on one.
    omp_set_max_active_levels(0);
    // The engine is kept only after a successful Init(), so a failed load is tried again with the
    // next request.
    if (!m_engine) {
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        if (engine->Init(nullptr, "chi_sim+eng", tesseract::OEM_LSTM_ONLY) != 0)
            return detailAnswer(QStringLiteral("文字识别不可用"), Status::InternalServerError);
        m_engine = std::move(engine);
    }
    const QImage grey = decoded.convertToFormat(QImage::Format_Grayscale8);
    // One byte per pixel. The row length is passed separately because QImage pads rows to four
    // bytes: a width of 101 takes 104.
    m_engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    m_engine->SetSourceResolution(96); // screen pixels
    m_engine->SetPageSegMode(tesseract::PSM_AUTO);
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(m_ocrTimeoutMs);
    const bool finished = m_engine->Recognize(&monitor) == 0 && !monitor.deadline_exceeded();
    // GetUTF8Text() returns an array the caller must delete[], hence the char[] pointer. It must
    // be read before Clear(), which drops the image and results but keeps the loaded languages for
    // the next request.
    const std::unique_ptr<char[]> text(finished ? m_engine->GetUTF8Text() : nullptr);
    m_engine->Clear();
    if (!finished)
        return detailAnswer(QStringLiteral("文字识别超时"), Status::ServiceUnavailable);
    QString recognised = text ? QString::fromUtf8(text.get()).trimmed() : QString();
    // Tesseract separates Han characters with spaces; a reader does not.
    static const QRegularExpression hanSpaces(QStringLiteral("(?<=\\p{Han}) +(?=\\p{Han})"));
    // The neighbours are only looked at, not consumed, so one pass joins "你 好 吗" into "你好吗".
    // Spaces next to Latin text stay, as in "你好 world".
    recognised.replace(hanSpaces, QString());
    return {QJsonObject {{QStringLiteral("text"), recognised}}};
}

CorrectionApi::Answer CorrectionApi::suggest(const QByteArray &body)
{
    bool ok = false;
    const QJsonObject fields = bodyObject(body, &ok);
    const QJsonValue original = fields.value(QStringLiteral("original"));
    const QJsonValue corrected = fields.value(QStringLiteral("corrected"));
    if (!ok || !original.isString() || !corrected.isString())
        return detailAnswer(QStringLiteral("缺少 original 或 corrected"), Status::BadRequest);
    if (original.toString().size() > maxTextLength || corrected.toString().size() > maxTextLength)
        return detailAnswer(QStringLiteral("文本过长"), Status::PayloadTooLarge);

    const CorrectionVerdict verdict = analyseCorrection(original.toString(), corrected.toString());
    QJsonArray pairs;
    // The list holds one pair or none. An empty list with status 200 means there is nothing to
    // suggest, not that something failed.
    if (verdict.askService) {
        QJsonObject pair;
        pair.insert(QStringLiteral("wrong"), verdict.wrong);
        pair.insert(QStringLiteral("right"), verdict.right);
        pairs.append(pair);
    }
    return {QJsonObject {{QStringLiteral("pairs"), pairs}}};
}
