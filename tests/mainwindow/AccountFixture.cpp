/*
 * Gives tests an account client that talks to a real service process, with its secrets held in
 * memory-only fakes. start() comes first: it launches the service, writes its address to the
 * settings and builds the AuthManager the other calls use. Signing in reads the SMS code from the
 * service's own output, and dictate() then speaks to the service's socket directly with the token
 * that sign-in left in the client. The service outlives a change of client or address, so accounts
 * made earlier in a test are still known to it.
 */
#include "AccountFixture.h"

#include "AwaitTask.h"

#include "account/AuthManager.h"
#include "account/KeychainHelper.h"
#include "platform/fake/FakeSecretStore.h"
#include "shared/PhoneMask.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include "../service/WireClient.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

namespace {

// A loopback port with nothing behind it.
QString deadBase()
{
    // Listening without a port number lets the system pick a free one; once the probe is closed, a
    // connection to it is refused at once instead of timing out.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

QJsonObject startMessage()
{
    return {{QStringLiteral("type"), QStringLiteral("start")}, {QStringLiteral("engines"),
                                                                QJsonArray {QStringLiteral("qwen-asr")}}, {QStringLiteral("hot_words_manual"), QJsonArray {}},
            {QStringLiteral("hot_words_auto"), QJsonArray {}}, {QStringLiteral("client_version"),
                                                                QStringLiteral("0.1.0")}, {QStringLiteral("client_protocol_version"), 2}};
}

} // namespace

AccountFixture::AccountFixture() = default;
// Defined here, where AuthManager is a complete type, as destroying the unique_ptr to it requires.
AccountFixture::~AccountFixture() = default;

bool AccountFixture::start()
{
    if (!m_service.start()) {
        m_error = m_service.errorString();
        return false;
    }
    // The address is in the settings before the client is built.
    setReachable(true);
    resetClient();
    return true;
}

// Replaces both secret stores with empty ones before the new AuthManager is made, so it finds no
// token of the previous client. Settings and proxy are carried over.
void AccountFixture::resetClient()
{
    m_keyring = std::make_shared<FakeSecretStore>();
    KeychainHelper::setStores(m_keyring, std::make_shared<FakeSecretStore>());
    // release() gives up ownership first; otherwise the assignment below would delete the old
    // client on the spot.
    if (m_auth)
        m_auth.release()->deleteLater(); // views of the old client may still be on their way out
    m_auth = std::make_unique<AuthManager>(m_settings, m_proxy);
}

QString AccountFixture::freshPhone()
{
    // Adding 1000 keeps the ending at four digits: a counter of 5 gives 13700001005, eleven digits
    // in all.
    return QStringLiteral("1370000%1").arg(1000 + m_nextPhone++);
}

// The service prints the code beside the masked number, so a code must have been requested for
// this phone before the wait can succeed.
QString AccountFixture::codeFor(const QString &phone)
{
    return m_service.waitForLine(QStringLiteral("parlino-service SMS code for ") + maskedPhone(phone) + QStringLiteral(": "));
}

bool AccountFixture::signIn(const QString &phone)
{
    if (!awaitTask(m_auth->sendCode(phone)))
        return false;
    return bool(awaitTask(m_auth->login(phone, codeFor(phone))));
}

// Plain HTTP requests stand in for a second device, leaving m_auth and its stores untouched while
// the service sees another login to the account.
bool AccountFixture::signInElsewhere(const QString &phone, const QString &deviceId, const QString &deviceName)
{
    QNetworkAccessManager network;
    auto post = [&](const QString &path, const QJsonObject &body) {
        QNetworkRequest request(QUrl(m_service.httpBase() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
        // The local loop makes the request synchronous. deleteLater() takes effect only once
        // control is back in an event loop, so the status can still be read after it; without an
        // HTTP answer it reads as 0 and counts as failure.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    if (post(QStringLiteral("/api/auth/send-code"), {{QStringLiteral("phone"), phone}}) != 200)
        return false;
    const QString code = codeFor(phone);
    return post(QStringLiteral("/api/auth/login"),
                {{QStringLiteral("phone"), phone}, {QStringLiteral("code"), code}, {QStringLiteral("device_id"),
                                                                                    deviceId}, {QStringLiteral("device_name"), deviceName}})
        == 200;
}

// Needs a signed-in client. Each dictation has a connection of its own, and the first failure ends
// the run, so after false fewer than count may have been made.
bool AccountFixture::dictate(int count)
{
    const auto token = m_auth->cachedToken();
    if (!token)
        return false;
    for (int i = 0; i < count; ++i) {
        WireClient client(m_service.wsBase() + QStringLiteral("/ws/pipeline?token=") + *token);
        if (!client.waitConnected())
            return false;
        client.sendJson(startMessage());
        if (!client.waitForEvent(QStringLiteral("ready")))
            return false;
        // Three seconds of 16 kHz 16-bit audio: the service counts the time it heard.
        client.sendBinary(QByteArray(96000, '\0'));
        client.sendJson({{QStringLiteral("type"), QStringLiteral("stop")}, {QStringLiteral("duration"), 3.0}});
        // The result echoes the audio received: 3 s × 16000 samples × 2 bytes = 96000. Another
        // length or content of the audio needs another byte count and checksum here.
        if (!client.waitForEvent(QStringLiteral("result: pcm bytes=96000 fnv=7e4bc9c5")))
            return false;
    }
    return true;
}

// The service keeps running either way; only the address the client is given changes, so true
// brings back the same accounts.
void AccountFixture::setReachable(bool reachable)
{
    m_settings.setValue(SettingsKeys::proxyServerBase, reachable ? m_service.httpBase() : deadBase());
}

void AccountFixture::signOut()
{
    // Waits until the logout has finished; its outcome is not passed on.
    awaitTask(m_auth->logout());
}
