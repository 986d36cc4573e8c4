/*
 * Turns HTTP requests into calls on the account store and the store's results into JSON answers. A
 * handler that needs a body builds a Fields first and returns its problem if there is one;
 * handlers for a signed-in user start from the bearer token and answer 401 when the store does not
 * accept it. Checks return an optional answer: empty means go on, a value is the refusal to send.
 * Login and account deletion both verify the SMS code through checkCode, so wrong codes at either
 * add up in the same counters. Limiters are asked with isBlocked and charged separately with
 * record, and where the charge stands decides which requests count.
 */
#include "AccountApi.h"

#include "AccountStore.h"
#include "shared/PhoneMask.h"

#include <QHttpServer>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

using Status = QHttpServerResponse::StatusCode;

// Reserved phone numbers, honoured only with test scenarios allowed.
const QString failingPhone = QStringLiteral("19900000500");    // send-code answers 500 with an empty body
const QString renewingPhone = QStringLiteral("19900000001");   // every profile load renews the token
const QString redirectedPhone = QStringLiteral("19900000307"); // profile loads redirect to another host

// Has to equal the device route's path up to its argument: removeDevice cuts the identifier out of
// the request path by this length.
const QString devicesPrefix = QStringLiteral("/api/auth/devices/");

QHttpServerResponse detail(const QString &text, Status status)
{
    return QHttpServerResponse(QJsonObject {{QStringLiteral("detail"), text}}, status);
}

// The answer to a request whose body does not have the members asked for.
QHttpServerResponse invalid(const QString &member, const QString &message)
{
    const QJsonArray location {QStringLiteral("body"), member};
    // An empty member stands for the body as a whole: the location is then ["body"], while "phone"
    // gives ["body", "phone"].
    const QJsonObject problem {{QStringLiteral("loc"), member.isEmpty() ? QJsonArray {QStringLiteral("body")} : location},
                               {QStringLiteral("msg"), message},
                               {QStringLiteral("type"), QStringLiteral("value_error")}};
    return QHttpServerResponse(QJsonObject {{QStringLiteral("detail"), QJsonArray {problem}}},
                               Status::UnprocessableEntity);
}

// The handlers give this one answer whenever the store yields no session, without telling the
// client why.
QHttpServerResponse unauthorized()
{
    return detail(QStringLiteral("登录已失效，请重新登录"), Status::Unauthorized);
}

// Used when a store call fails; the text names no cause.
QHttpServerResponse serverFault()
{
    return detail(QStringLiteral("服务器内部错误"), Status::InternalServerError);
}

QHttpServerResponse tooMany(const QString &text)
{
    return detail(text, Status::TooManyRequests);
}

// A text member longer than maxBytes in UTF-8, as a 422 answer.
std::optional<QHttpServerResponse> tooLong(const QString &member, const QString &value, qsizetype maxBytes)
{
    // Counts bytes, not characters: a common Chinese character takes three in UTF-8, so a limit of
    // 256 admits 85 of them. A value of exactly maxBytes passes.
    if (value.toUtf8().size() <= maxBytes)
        return std::nullopt;
    return invalid(member, QStringLiteral("最多 %1 字节").arg(maxBytes));
}

// Reads the named text members of a JSON object body; the first problem is
// the 422 answer.
struct Fields {
    // Stays empty when the body is no JSON object, so check problem before reading any member.
    QJsonObject object;
    // Holds the first failure only, in the order the names were given.
    std::optional<QHttpServerResponse> problem;

    Fields(const QHttpServerRequest &request, const QStringList &names)
    {
        // Text that does not parse gives a null document, so broken JSON, an empty body and a
        // top-level array all end in the same answer below.
        const QJsonDocument document = QJsonDocument::fromJson(request.body());
        if (!document.isObject()) {
            problem.emplace(invalid(QString(), QStringLiteral("请求体必须是 JSON 对象")));
            return;
        }
        object = document.object();
        for (const QString &name : names) {
            // A missing member reads as undefined, so this refuses absent, null and numeric
            // members alike. An empty string passes; a handler that needs text must check for that
            // itself.
            if (!object.value(name).isString()) {
                problem.emplace(invalid(name, QStringLiteral("必须提供文本")));
                return;
            }
        }
    }

    // Rely on this only for names passed to the constructor: any other member that is absent or
    // not a string silently reads as empty text.
    QString operator[](const QString &name) const { return object.value(name).toString(); }
};

// A phone number: at most 20 characters (422 beyond), and a mainland mobile
// number (400 otherwise).
std::optional<QHttpServerResponse> checkPhone(const QString &phone)
{
    // The whole text: "$" alone would also let a final line feed through.
    static const QRegularExpression mobile(QRegularExpression::anchoredPattern(QStringLiteral("1[0-9]{10}")));
    // Stands before the pattern so that the two refusals stay apart: 21 digits give 422, 12 digits
    // give 400.
    if (phone.size() > 20)
        return invalid(QStringLiteral("phone"), QStringLiteral("最多 20 个字符"));
    // A 1 and ten more digits, nothing around them: 13700004321 passes, the same number with +86
    // in front does not.
    if (!mobile.match(phone).hasMatch())
        return detail(QStringLiteral("手机号格式不正确"), Status::BadRequest);
    return std::nullopt;
}

// Empty when the header is absent or uses another scheme; callers hand that on to the store, which
// decides.
QString bearerToken(const QHttpServerRequest &request)
{
    const QByteArray header = request.value("Authorization");
    // The scheme is matched with its capital B and one space, seven characters in all, which is
    // what mid(7) below skips. Further spaces around the token are trimmed.
    if (!header.startsWith("Bearer "))
        return {};
    return QString::fromUtf8(header.mid(7)).trimmed();
}

// Empty for a valid code, otherwise the refusal to send.
std::optional<QHttpServerResponse> codeProblem(AccountStore::CodeCheck check)
{
    switch (check) {
    case AccountStore::CodeCheck::valid:
        return std::nullopt;
    case AccountStore::CodeCheck::expired:
        return detail(QStringLiteral("验证码已失效，请重新获取"), Status::BadRequest);
    case AccountStore::CodeCheck::wrong:
        return detail(QStringLiteral("验证码错误"), Status::BadRequest);
    case AccountStore::CodeCheck::failed:
        break;
    }
    // Reached by failed. The switch has no default label, so a compiler can warn when a new
    // enumerator is not handled.
    return serverFault();
}

} // namespace

// The routes capture this, so the object must stay where it is and live for as long as the server
// can call them; the store is held by reference and must outlive it too. A limiter takes a count
// and the window in seconds over which it holds, such as 10 codes per number in 24 * 3600.
AccountApi::AccountApi(QHttpServer &http, AccountStore &store, bool allowScenarios, Console console)
    : m_store(store)
    , m_allowScenarios(allowScenarios)
    , m_console(std::move(console))
    , m_codesPerPhone(codesPerPhonePerDay, 24 * 3600)
    , m_codesPerAddress(codesPerAddressPerHour, 3600)
    , m_wrongPerPhone(wrongCodesPerPhonePerHour, 3600)
    , m_wrongPerAddress(wrongCodesPerAddressPerHour, 3600)
    , m_installsPerAddress(installReportsPerAddressPerHour, 3600)
{
    using Method = QHttpServerRequest::Method;
    http.route(QStringLiteral("/api/auth/send-code"), Method::Post, [this](const QHttpServerRequest &r) { return sendCode(r); });
    http.route(QStringLiteral("/api/auth/login"), Method::Post, [this](const QHttpServerRequest &r) { return login(r); });
    http.route(QStringLiteral("/api/auth/me"), Method::Get, [this](const QHttpServerRequest &r) { return me(r); });
    http.route(QStringLiteral("/api/auth/logout"), Method::Post, [this](const QHttpServerRequest &r) { return logout(r); });
    http.route(QStringLiteral("/api/auth/home-stats"), Method::Get, [this](const QHttpServerRequest &r) { return homeStats(r); });
    // A QUrl argument matches any rest of the path, "%2F" included; the
    // handler reads the identifier from the encoded path itself.
    http.route(QStringLiteral("/api/auth/devices/<arg>"), Method::Delete,
               [this](const QUrl &, const QHttpServerRequest &r) { return removeDevice(r); });
    http.route(QStringLiteral("/api/auth/account"), Method::Delete, [this](const QHttpServerRequest &r) { return deleteAccount(r); });
    http.route(QStringLiteral("/api/track/install"), Method::Post, [this](const QHttpServerRequest &r) { return trackInstall(r); });
}

QHttpServerResponse AccountApi::sendCode(const QHttpServerRequest &request)
{
    Fields fields(request, {QStringLiteral("phone")});
    // Responses can be moved but not copied, hence the std::move on the optional's content here
    // and in the other handlers.
    if (fields.problem)
        return std::move(*fields.problem);
    const QString phone = fields[QStringLiteral("phone")];
    if (auto problem = checkPhone(phone))
        return std::move(*problem);
    // Answered before the limiters and the store are touched, so this scenario uses up no
    // allowance and issues no code. With scenarios off, the number is treated like any other.
    if (m_allowScenarios && phone == failingPhone)
        return QHttpServerResponse(Status::InternalServerError);
    // The address of the connection's peer, as text, is the limiter's key; clients sharing one
    // address share its hourly allowance.
    const QString address = request.remoteAddress().toString();
    if (m_codesPerAddress.isBlocked(address))
        return tooMany(QStringLiteral("操作太频繁，请稍后再试"));
    if (m_codesPerPhone.isBlocked(phone))
        return tooMany(QStringLiteral("今日验证码次数已达上限，请明天再试"));

    QString code;
    // The store keeps a spacing rule of its own besides the limiters; its tooSoon gets the same
    // text as the address limit. The code is used only after issued.
    switch (m_store.issueCode(phone, &code)) {
    case AccountStore::CodeIssue::issued:
        break;
    case AccountStore::CodeIssue::tooSoon:
        return tooMany(QStringLiteral("操作太频繁，请稍后再试"));
    case AccountStore::CodeIssue::failed:
        return serverFault();
    }
    // Charged only once a code was issued: a request refused as too soon, or failed in the store,
    // costs neither the address nor the number anything.
    m_codesPerAddress.record(address);
    m_codesPerPhone.record(phone);
    m_console(QStringLiteral("parlino-service SMS code for %1: %2").arg(maskedPhone(phone), code));
    return QHttpServerResponse(QJsonObject {{QStringLiteral("success"), true},
                                            {QStringLiteral("expires_in"), AccountStore::codeLifetimeSeconds}});
}

// An empty result lets the caller go on; otherwise it must return the answer and change nothing.
std::optional<QHttpServerResponse> AccountApi::checkCode(const QHttpServerRequest &request, const QString &phone,
                                                         const QString &code)
{
    // Wrong codes are counted per number across its codes, and per address
    // across numbers; past either limit even the right code waits.
    const QString address = request.remoteAddress().toString();
    if (m_wrongPerPhone.isBlocked(phone) || m_wrongPerAddress.isBlocked(address))
        return tooMany(QStringLiteral("验证码错误次数过多，请一小时后再试"));
    // Comes after the limits, so a blocked request does not reach the store and leaves the pending
    // code as it is.
    const AccountStore::CodeCheck check = m_store.consumeCode(phone, code);
    // An expired code or a store failure is no guess and is not counted.
    if (check == AccountStore::CodeCheck::wrong) {
        m_wrongPerPhone.record(phone);
        m_wrongPerAddress.record(address);
    }
    return codeProblem(check);
}

QHttpServerResponse AccountApi::login(const QHttpServerRequest &request)
{
    Fields fields(request, {QStringLiteral("phone"), QStringLiteral("code"), QStringLiteral("device_id"),
                            QStringLiteral("device_name")});
    if (fields.problem)
        return std::move(*fields.problem);
    const QString phone = fields[QStringLiteral("phone")];
    if (auto problem = checkPhone(phone))
        return std::move(*problem);
    // Fields lets empty text through, so this is checked here; an empty device_name is accepted.
    if (fields[QStringLiteral("device_id")].isEmpty())
        return invalid(QStringLiteral("device_id"), QStringLiteral("不能为空"));
    // A device is later removed by its identifier as a path segment, where
    // "." and ".." cannot stand.
    if (fields[QStringLiteral("device_id")] == QLatin1String(".") || fields[QStringLiteral("device_id")] == QLatin1String(".."))
        return invalid(QStringLiteral("device_id"), QStringLiteral("不能是 . 或 .."));
    for (const auto &[member, maxBytes] : {std::pair {QStringLiteral("device_id"), maxDeviceIdBytes},
                                           std::pair {QStringLiteral("device_name"), maxDeviceNameBytes}}) {
        if (auto problem = tooLong(member, fields[member], maxBytes))
            return std::move(*problem);
    }
    // Stands after all checks of form: a request refused for a bad device identifier or an
    // overlong name has neither used up the code nor counted as a wrong guess.
    if (auto problem = checkCode(request, phone, fields[QStringLiteral("code")]))
        return std::move(*problem);

    const std::optional<AccountStore::Login> login =
        m_store.login(phone, fields[QStringLiteral("device_id")], fields[QStringLiteral("device_name")]);
    if (!login)
        return serverFault();
    qInfo("[Account] login of %s", qPrintable(maskedPhone(phone)));
    // The user and devices members come from the same store calls as in me(), so a client can read
    // both answers alike.
    return QHttpServerResponse(QJsonObject {
        {QStringLiteral("token"), login->token},
        {QStringLiteral("user"), m_store.user(login->userId)},
        {QStringLiteral("devices"), m_store.devices(login->userId, fields[QStringLiteral("device_id")])},
        {QStringLiteral("is_new_user"), login->isNewUser}});
}

QHttpServerResponse AccountApi::me(const QHttpServerRequest &request)
{
    QString token = bearerToken(request);
    const std::optional<AccountStore::Session> session = m_store.session(token);
    if (!session)
        return unauthorized();
    // If the store has no number to give, the empty text matches no reserved number and the load
    // goes on as usual.
    const QString phone = m_store.phoneOf(session->userId).value_or(QString());

    if (m_allowScenarios && phone == redirectedPhone) {
        QUrl elsewhere = request.url();
        elsewhere.setHost(elsewhere.host() == QLatin1String("localhost") ? QStringLiteral("127.0.0.1")
                                                                          : QStringLiteral("localhost"));
        QHttpServerResponse moved(Status::TemporaryRedirect);
        moved.addHeader("Location", elsewhere.toEncoded());
        return moved;
    }

    QJsonObject answer;
    if (m_store.isRenewalDue(*session) || (m_allowScenarios && phone == renewingPhone)) {
        // A failed renewal is no error for the client: the profile is still answered, just without
        // new_token.
        if (const std::optional<QString> renewed = m_store.renew(token))
            answer.insert(QStringLiteral("new_token"), *renewed);
    }
    // Done before the devices are read below, so that the list can reflect this visit.
    m_store.touchDevice(session->userId, session->deviceId);
    answer.insert(QStringLiteral("user"), m_store.user(session->userId));
    answer.insert(QStringLiteral("devices"), m_store.devices(session->userId, session->deviceId));
    return QHttpServerResponse(answer);
}

QHttpServerResponse AccountApi::logout(const QHttpServerRequest &request)
{
    // No session lookup first: the store judges the token itself, and false becomes 401.
    if (!m_store.logout(bearerToken(request)))
        return unauthorized();
    return QHttpServerResponse(Status::NoContent);
}

QHttpServerResponse AccountApi::homeStats(const QHttpServerRequest &request)
{
    const std::optional<AccountStore::Session> session = m_store.session(bearerToken(request));
    if (!session)
        return unauthorized();
    return QHttpServerResponse(m_store.homeStats(session->userId));
}

QHttpServerResponse AccountApi::removeDevice(const QHttpServerRequest &request)
{
    const std::optional<AccountStore::Session> session = m_store.session(bearerToken(request));
    if (!session)
        return unauthorized();
    // The identifier is one percent-encoded path segment; it may hold any character.
    const QString segment = request.url().path(QUrl::FullyEncoded).mid(devicesPrefix.size());
    // In the encoded path a slash inside an identifier is still %2F, so a bare one means a further
    // segment: "a%2Fb" names the device "a/b", while "a/b" is answered 404.
    if (segment.isEmpty() || segment.contains(QLatin1Char('/')))
        return detail(QStringLiteral("设备不存在"), Status::NotFound);
    // Decoded only after the slash check; the other way round, the two cases above could not be
    // told apart.
    const QString deviceId = QUrl::fromPercentEncoding(segment.toUtf8());
    // Compared in decoded form, since one identifier can be percent-encoded in several ways.
    if (deviceId == session->deviceId)
        return detail(QStringLiteral("不能移除当前设备，请使用退出登录"), Status::Conflict);
    // The session's user is passed along with the identifier, which comes from the client and does
    // not by itself say whose device it is.
    switch (m_store.removeDevice(session->userId, deviceId)) {
    case AccountStore::DeviceRemoval::removed:
        return QHttpServerResponse(Status::NoContent);
    case AccountStore::DeviceRemoval::notFound:
        return detail(QStringLiteral("设备不存在"), Status::NotFound);
    case AccountStore::DeviceRemoval::failed:
        break;
    }
    return serverFault();
}

QHttpServerResponse AccountApi::deleteAccount(const QHttpServerRequest &request)
{
    // The token is checked before the body, so a caller without a session gets 401 however
    // malformed the request is.
    const std::optional<AccountStore::Session> session = m_store.session(bearerToken(request));
    if (!session)
        return unauthorized();
    Fields fields(request, {QStringLiteral("phone"), QStringLiteral("code")});
    if (fields.problem)
        return std::move(*fields.problem);
    const QString phone = fields[QStringLiteral("phone")];
    // An empty optional is unequal to every text, so a number the store cannot give is refused
    // here too. Standing before checkCode, this keeps a mismatched number from using up a code or
    // counting as a guess. It also makes checkPhone needless: the text must equal the account's
    // own number.
    if (m_store.phoneOf(session->userId) != phone)
        return detail(QStringLiteral("手机号与当前账号不符"), Status::BadRequest);
    if (auto problem = checkCode(request, phone, fields[QStringLiteral("code")]))
        return std::move(*problem);
    if (!m_store.deleteAccount(session->userId))
        return serverFault();
    qInfo("[Account] account of %s deleted", qPrintable(maskedPhone(phone)));
    return QHttpServerResponse(Status::NoContent);
}

QHttpServerResponse AccountApi::trackInstall(const QHttpServerRequest &request)
{
    // JSON only: a web page can send a form or plain text anywhere without asking, but not this.
    if (!request.value("Content-Type").trimmed().toLower().startsWith("application/json"))
        return detail(QStringLiteral("请求体必须是 JSON"), Status::UnsupportedMediaType);
    const QString address = request.remoteAddress().toString();
    // Asked before the body is parsed, so a blocked address gets 429 even for a malformed report.
    if (m_installsPerAddress.isBlocked(address))
        return tooMany(QStringLiteral("操作太频繁，请稍后再试"));
    Fields fields(request, {QStringLiteral("device_id"), QStringLiteral("app_version"), QStringLiteral("os_version")});
    if (fields.problem)
        return std::move(*fields.problem);
    for (const auto &[member, maxBytes] : {std::pair {QStringLiteral("device_id"), maxDeviceIdBytes},
                                           std::pair {QStringLiteral("app_version"), maxVersionBytes},
                                           std::pair {QStringLiteral("os_version"), maxVersionBytes}}) {
        if (auto problem = tooLong(member, fields[member], maxBytes))
            return std::move(*problem);
    }
    // Unlike in sendCode, charged before the store is called: repeated reports answered 409 and
    // store failures count as well, while malformed reports refused above do not.
    m_installsPerAddress.record(address);
    // A device reports its installation once; a report never changes a
    // device's record that is already there.
    const std::optional<bool> recorded = m_store.recordInstall(fields[QStringLiteral("device_id")],
                                                               fields[QStringLiteral("app_version")],
                                                               fields[QStringLiteral("os_version")]);
    // Two levels: an empty optional means the store failed, a contained false that the device was
    // already recorded. This test must come first, as the next one reads the value.
    if (!recorded)
        return serverFault();
    if (!*recorded)
        return detail(QStringLiteral("设备已上报"), Status::Conflict);
    return QHttpServerResponse(QJsonObject {{QStringLiteral("success"), true}});
}
