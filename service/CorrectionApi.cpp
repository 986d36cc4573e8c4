#include "CorrectionApi.h"

#include "TokenRegistry.h"
#include "speech/CorrectionAnalysis.h"

#include <QHttpServer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <tesseract/baseapi.h>

#include <omp.h>

namespace {

using Status = QHttpServerResponder::StatusCode;

QHttpServerResponse detail(const QString &text, Status status)
{
    QJsonObject object;
    object.insert(QStringLiteral("detail"), text);
    return QHttpServerResponse(object, status);
}

QJsonObject bodyObject(const QHttpServerRequest &request, bool *ok)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &error);
    *ok = error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

} // namespace

CorrectionApi::CorrectionApi(QHttpServer &http, const TokenRegistry &tokens)
    : m_tokens(tokens)
{
    using Method = QHttpServerRequest::Method;
    http.route("/api/ocr", Method::Post, [this](const QHttpServerRequest &r) { return recognise(r); });
    http.route("/api/hotword-suggest", Method::Post, [this](const QHttpServerRequest &r) { return suggest(r); });
}

CorrectionApi::~CorrectionApi()
{
    if (m_engine)
        m_engine->End();
}

bool CorrectionApi::authorised(const QHttpServerRequest &request) const
{
    const QByteArray header = request.value("Authorization");
    if (!header.startsWith("Bearer "))
        return false;
    return m_tokens.status(QString::fromUtf8(header.mid(7)).trimmed()) == TokenStatus::Valid;
}

QHttpServerResponse CorrectionApi::recognise(const QHttpServerRequest &request)
{
    if (!authorised(request))
        return detail(QStringLiteral("登录已失效，请重新登录"), Status::Unauthorized);
    bool ok = false;
    const QJsonValue image = bodyObject(request, &ok).value(QStringLiteral("image"));
    if (!ok || !image.isString())
        return detail(QStringLiteral("缺少图片"), Status::BadRequest);
    const QByteArray png = QByteArray::fromBase64(image.toString().toLatin1());
    if (png.size() > maxImageBytes)
        return detail(QStringLiteral("图片过大"), Status::PayloadTooLarge);
    // PNG only: its signature is checked before any decoder sees the bytes.
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return detail(QStringLiteral("图片不是 PNG"), Status::BadRequest);
    QImage decoded;
    if (!decoded.loadFromData(png, "PNG") || decoded.width() > maxImageSide || decoded.height() > maxImageSide)
        return detail(QStringLiteral("图片无法读取"), Status::BadRequest);

    // The engine's OpenMP teams spin while they wait for each other: on a
    // busy machine a small region then takes tens of seconds. One thread
    // (settings of the calling thread, so on every request).
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    if (!m_engine) {
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        if (engine->Init(nullptr, "chi_sim+eng", tesseract::OEM_LSTM_ONLY) != 0)
            return detail(QStringLiteral("文字识别不可用"), Status::InternalServerError);
        m_engine = std::move(engine);
    }
    const QImage grey = decoded.convertToFormat(QImage::Format_Grayscale8);
    m_engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    m_engine->SetSourceResolution(96); // screen pixels
    m_engine->SetPageSegMode(tesseract::PSM_AUTO);
    const std::unique_ptr<char[]> text(m_engine->GetUTF8Text());
    m_engine->Clear();
    QString recognised = text ? QString::fromUtf8(text.get()).trimmed() : QString();
    // Tesseract separates Han characters with spaces; a reader does not.
    static const QRegularExpression hanSpaces(QStringLiteral("(?<=\\p{Han}) +(?=\\p{Han})"));
    recognised.replace(hanSpaces, QString());
    QJsonObject answer;
    answer.insert(QStringLiteral("text"), recognised);
    return QHttpServerResponse(answer);
}

QHttpServerResponse CorrectionApi::suggest(const QHttpServerRequest &request)
{
    if (!authorised(request))
        return detail(QStringLiteral("登录已失效，请重新登录"), Status::Unauthorized);
    bool ok = false;
    const QJsonObject body = bodyObject(request, &ok);
    const QJsonValue original = body.value(QStringLiteral("original"));
    const QJsonValue corrected = body.value(QStringLiteral("corrected"));
    if (!ok || !original.isString() || !corrected.isString())
        return detail(QStringLiteral("缺少 original 或 corrected"), Status::BadRequest);
    if (original.toString().size() > maxTextLength || corrected.toString().size() > maxTextLength)
        return detail(QStringLiteral("文本过长"), Status::PayloadTooLarge);

    const CorrectionVerdict verdict = analyseCorrection(original.toString(), corrected.toString());
    QJsonArray pairs;
    if (verdict.askService) {
        QJsonObject pair;
        pair.insert(QStringLiteral("wrong"), verdict.wrong);
        pair.insert(QStringLiteral("right"), verdict.right);
        pairs.append(pair);
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("pairs"), pairs);
    return QHttpServerResponse(answer);
}
