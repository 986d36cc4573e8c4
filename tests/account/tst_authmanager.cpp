// The account client against the real parlino-service on loopback; the
// keychain is an in-memory fake (tst_libsecretstore covers the real keyring).
#include "account/AuthManager.h"
#include "shared/APIProxy.h"
#include "shared/DebugLog.h"
#include "DebugLogText.h"
#include "account/KeychainHelper.h"
#include "shared/NotificationCenter.h"
#include "shared/PhoneMask.h"
#include "ScriptedHttpServer.h"
#include "ServiceProcess.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "TestEnvironment.h"
#include "platform/fake/FakeSecretStore.h"
#include "platform/linux/NullSecretStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <tuple>

namespace {

const SecretStore::Key tokenItem {QStringLiteral("com.doduzodi.parlinoonline"), QStringLiteral("jwt_token"),
                                  QStringLiteral("ParlinoOnline")};
// Reserved by the service when test scenarios are allowed.
const QString failingPhone = QStringLiteral("19900000500");
const QString renewingPhone = QStringLiteral("19900000001");
const QString redirectedPhone = QStringLiteral("19900000307");

template<typename T>
QCoro::Task<> keepResult(QCoro::Task<T> task, std::optional<T> *result)
{
    result->emplace(co_await std::move(task));
}

// Runs the client's operation to its end in a nested event loop.
template<typename T>
T await(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    QCoro::waitFor(keepResult(std::move(task), &result));
    return std::move(*result);
}

void await(QCoro::Task<> &&task)
{
    QCoro::waitFor(std::move(task));
}

// A stand-in for the service that notes every request it gets ("POST
// /api/auth/send-code") and answers each with an empty 500 and a closed
// connection, or never.
class RequestRecorder : public QObject
{
public:
    enum class Answers { yes, never };

    explicit RequestRecorder(Answers answers = Answers::yes) : m_answers(answers)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QStringList requests() const { return m_requests; }

private:
    // One request per connection: the answer closes it.
    void read(QTcpSocket *socket)
    {
        if (socket->property("answered").toBool())
            return;
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_requests << QString::fromLatin1(requestLine.value(0) + ' ' + requestLine.value(1));
        m_buffers.remove(socket);
        socket->setProperty("answered", true);
        if (m_answers == Answers::yes)
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    QTcpServer m_server;
    Answers m_answers;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QStringList m_requests;
};

} // namespace

class TestAuthManager : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    QTemporaryDir m_dir;
    Settings m_settings {m_dir.filePath(QStringLiteral("settings.conf"))};
    APIProxy m_proxy {m_settings};
    std::shared_ptr<FakeSecretStore> m_keyring;
    int m_nextPhone = 0;

    // A phone number no other test has used (codes are limited per number).
    QString freshPhone() { return QStringLiteral("1380000%1").arg(1000 + m_nextPhone++); }

    std::unique_ptr<AuthManager> client(const QString &base = {}, AuthManagerConfig config = {})
    {
        m_proxy.setServerBase(base.isEmpty() ? m_service.httpBase() : base);
        return std::make_unique<AuthManager>(m_settings, m_proxy, config);
    }

    // A client once it has looked for the stored token.
    std::unique_ptr<AuthManager> restoredClient(const QString &base = {}, AuthManagerConfig config = {})
    {
        auto auth = client(base, config);
        QSignalSpy restored(auth.get(), &AuthManager::loginRestored);
        if (!restored.wait(30000))
            qWarning("the stored login was not restored");
        return auth;
    }

    // The requests a recorder got up to a last one sent now: a request sent
    // earlier would have reached it first.
    QStringList requestsSoFar(AuthManager &auth, const RequestRecorder &recorder)
    {
        std::ignore = await(auth.sendCode(freshPhone()));
        return recorder.requests();
    }

    // The SMS code the service printed on its console for the number.
    QString codeFor(const QString &phone)
    {
        return m_service.waitForLine(QStringLiteral("parlino-service SMS code for ") + maskedPhone(phone) + QStringLiteral(": "));
    }

    // Asks for a code and signs in with it.
    void signIn(AuthManager &auth, const QString &phone)
    {
        const auto sent = await(auth.sendCode(phone));
        QVERIFY2(sent, qPrintable(sent ? QString() : sent.error().description()));
        const auto login = await(auth.login(phone, codeFor(phone)));
        QVERIFY2(login, qPrintable(login ? QString() : login.error().description()));
    }

    // Signs the same account in from another installation, whose identifier is given.
    void signInElsewhere(const QString &phone, const QString &deviceId)
    {
        QTemporaryDir dir;
        Settings elsewhere(dir.filePath(QStringLiteral("settings.conf")));
        elsewhere.setValue(SettingsKeys::authDeviceId, deviceId);
        KeychainHelper::setStores(std::make_shared<FakeSecretStore>(), std::make_shared<NullSecretStore>());
        APIProxy proxy(elsewhere);
        proxy.setServerBase(m_service.httpBase());
        AuthManager other(elsewhere, proxy);
        signIn(other, phone);
        KeychainHelper::setStores(m_keyring, std::make_shared<NullSecretStore>());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    }

    void init()
    {
        m_keyring = std::make_shared<FakeSecretStore>();
        KeychainHelper::setStores(m_keyring, std::make_shared<NullSecretStore>());
        QFile::remove(DebugLog::filePath());
    }

    // Keychain calls that outlived their time limit end before the next test
    // installs its own keyring.
    void cleanup() { KeychainHelper::worker().waitForDone(); }

    // What the user sees for each kind of answer of the service.
    void answers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("shown"); // the error's text; empty: success

        QTest::newRow("200: code sent") << "send code" << QString();
        QTest::newRow("200: base with a trailing slash") << "send code, base ending in /" << QString();
        QTest::newRow("204: other device signed out") << "remove other device" << QString();
        QTest::newRow("401: signed-out token") << "remove device with a revoked token" << "登录已过期，请重新登录";
        QTest::newRow("409: removing this device") << "remove this device" << "冲突";
        QTest::newRow("429: second code within a minute") << "send code twice" << "操作太频繁，请稍后再试";
        QTest::newRow("400 with detail: wrong code") << "login with a wrong code" << "验证码错误";
        QTest::newRow("422 with a list: phone too long") << "send code to a 25-digit number" << "最多 20 个字符";
        QTest::newRow("500 with an empty body") << "send code to the failing number" << "HTTP 500";
    }

    void answers()
    {
        QFETCH(QString, action);
        QFETCH(QString, shown);
        auto auth = client();
        const QString phone = freshPhone();
        std::optional<AccountError> error;
        auto keep = [&error](const auto &result) {
            if (!result)
                error = result.error();
        };

        if (action == QLatin1String("send code")) {
            keep(await(auth->sendCode(phone)));
        } else if (action == QLatin1String("send code, base ending in /")) {
            keep(await(client(m_service.httpBase() + QStringLiteral("/"))->sendCode(phone)));
        } else if (action == QLatin1String("send code twice")) {
            keep(await(auth->sendCode(phone)));
            QVERIFY(!error);
            keep(await(auth->sendCode(phone)));
        } else if (action == QLatin1String("send code to a 25-digit number")) {
            keep(await(auth->sendCode(QStringLiteral("1380000000000000000000000"))));
        } else if (action == QLatin1String("send code to the failing number")) {
            keep(await(auth->sendCode(failingPhone)));
        } else if (action == QLatin1String("login with a wrong code")) {
            keep(await(auth->sendCode(phone)));
            const QString code = codeFor(phone);
            keep(await(auth->login(phone, code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"))));
        } else {
            signIn(*auth, phone);
            const QString own = auth->deviceId();
            if (action == QLatin1String("remove this device")) {
                error = await(auth->removeDevice(own));
            } else if (action == QLatin1String("remove other device")) {
                signInElsewhere(phone, QStringLiteral("other-device"));
                error = await(auth->removeDevice(QStringLiteral("other-device")));
            } else {
                const std::optional<QString> token = auth->cachedToken();
                auto second = client();
                signIn(*second, phone); // same installation: this token replaces the first
                await(second->logout());
                QVERIFY(token);
                // The first client still holds its token, which the service has revoked.
                error = await(auth->removeDevice(QStringLiteral("x")));
            }
        }
        QCOMPARE(error ? error->localizedDescription() : QString(), shown);
    }

    void loginPublishesStoresAndAnnounces()
    {
        auto auth = client();
        QSignalSpy announced(&NotificationCenter::shared(), &NotificationCenter::posted);
        const QString phone = freshPhone();
        signIn(*auth, phone);

        QVERIFY(auth->isLoggedIn());
        QCOMPARE(auth->currentUser()->phone, std::optional<QString>(phone));
        QCOMPARE(auth->devices().size(), 1);
        QCOMPARE(auth->devices().first().deviceId, auth->deviceId());
        QVERIFY(auth->devices().first().isCurrent);
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.first().first().toString(), QStringLiteral("AuthStateChanged"));
        QCOMPARE(m_keyring->item(tokenItem), auth->cachedToken()->toUtf8());

        // The log names the number masked, and never the token or the code.
        const QString log = debugLogText();
        QVERIFY2(log.contains(QStringLiteral("[Auth] 登录成功: ") + maskedPhone(phone)), qPrintable(log));
        QVERIFY(!log.contains(phone));
        QVERIFY(!log.contains(*auth->cachedToken()));
    }

    // A locked keyring is found before a code is spent: the user unlocks it
    // and asks again.
    void lockedKeyringIsToldBeforeTheCodeGoes()
    {
        m_keyring->failWrites(SecretStore::Status::locked);
        auto auth = restoredClient();
        const QString phone = freshPhone();
        const auto refused = await(auth->sendCode(phone));
        QVERIFY(!refused);
        QVERIFY(refused.error().keychainError());
        QVERIFY(refused.error().localizedDescription().contains(QStringLiteral("解锁“登录”密钥环")));

        m_keyring->failWrites(SecretStore::Status::ok); // unlocked
        signIn(*auth, phone);
        QVERIFY(auth->isLoggedIn());
        QCOMPARE(m_keyring->item(tokenItem), auth->cachedToken()->toUtf8());
    }

    // A token the keyring cannot take (none at all, or one that does not
    // answer in time) holds for the rest of the run: the code is not spent
    // for nothing, and the user is told.
    void loginWhoseTokenCannotBeStoredHoldsForTheRun_data()
    {
        QTest::addColumn<bool>("answers"); // false: the keyring does not answer in time
        QTest::addColumn<bool>("toldBeforeTheCode");
        QTest::newRow("no keyring") << true << true;
        QTest::newRow("keyring that does not answer") << false << false;
    }

    void loginWhoseTokenCannotBeStoredHoldsForTheRun()
    {
        QFETCH(bool, answers);
        QFETCH(bool, toldBeforeTheCode);
        AuthManagerConfig config;
        if (answers) {
            m_keyring->failWrites(SecretStore::Status::unavailable);
        } else {
            config.keychainTimeout = std::chrono::milliseconds(100);
            m_keyring->setWriteDelay(1500);
        }
        auto auth = restoredClient({}, config);
        QSignalSpy announced(&NotificationCenter::shared(), &NotificationCenter::posted);
        QSignalSpy notStored(auth.get(), &AuthManager::tokenNotStored);
        const QString phone = freshPhone();
        QVERIFY(await(auth->sendCode(phone)));
        QCOMPARE(!auth->keyringProblem().isEmpty(), toldBeforeTheCode);
        const auto login = await(auth->login(phone, codeFor(phone)));
        QVERIFY2(login, qPrintable(login ? QString() : login.error().description()));
        QVERIFY(auth->isLoggedIn());
        QVERIFY(auth->cachedToken());
        QCOMPARE(notStored.count(), 1);
        QCOMPARE(announced.count(), 1);
        if (answers)
            QVERIFY(!m_keyring->contains(tokenItem));
        await(auth->refreshProfile()); // the kept token works
        QVERIFY(auth->isLoggedIn());
    }

    void startWithStoredToken_data()
    {
        QTest::addColumn<bool>("revoked");
        QTest::newRow("valid token: logged in, profile loaded") << false;
        QTest::newRow("revoked token: logged out quietly, token deleted") << true;
    }

    void startWithStoredToken()
    {
        QFETCH(bool, revoked);
        const QString phone = freshPhone();
        {
            auto first = client();
            signIn(*first, phone);
            if (revoked) {
                const QByteArray token = m_keyring->item(tokenItem);
                await(first->logout());
                QTRY_VERIFY(!m_keyring->contains(tokenItem));
                m_keyring->setItem(tokenItem, token);
            }
        }
        QSignalSpy announced(&NotificationCenter::shared(), &NotificationCenter::posted);
        auto auth = restoredClient();
        QVERIFY(auth->isLoggedIn()); // before the profile answers
        if (revoked) {
            QTRY_VERIFY(!auth->isLoggedIn());
            QTRY_VERIFY(!m_keyring->contains(tokenItem));
            QVERIFY(!auth->cachedToken());
            QVERIFY(debugLogText().contains(QStringLiteral("[Auth] 刷新失败: 登录已过期，请重新登录")));
        } else {
            QTRY_VERIFY(auth->currentUser().has_value());
            QCOMPARE(auth->currentUser()->phone, std::optional<QString>(phone));
            QVERIFY(auth->isLoggedIn());
        }
        QCOMPARE(announced.count(), 0);
    }

    void startWithoutTokenSendsNothing()
    {
        RequestRecorder service;
        auto auth = restoredClient(service.base());
        QVERIFY(!auth->isLoggedIn());
        QVERIFY(!auth->cachedToken());
        QVERIFY(m_keyring->calls().filter(QStringLiteral("write")).isEmpty());
        QCOMPARE(requestsSoFar(*auth, service), QStringList {QStringLiteral("POST /api/auth/send-code")});
    }

    // Start-up neither waits for the keychain nor makes a keychain call on
    // the main thread: the token is read on the keychain's own thread once
    // the event loop runs.
    void storedTokenIsReadOffTheMainThread()
    {
        m_keyring->setItem(tokenItem, "token-of-an-earlier-run");
        RequestRecorder service;
        auto auth = client(service.base());
        QVERIFY(m_keyring->calls().isEmpty());
        QVERIFY(!auth->isLoginRestored());

        QSignalSpy restored(auth.get(), &AuthManager::loginRestored);
        QVERIFY(restored.wait());
        QVERIFY(auth->isLoginRestored());
        QVERIFY(auth->isLoggedIn());
        QCOMPARE(auth->cachedToken(), std::optional<QString>(QStringLiteral("token-of-an-earlier-run")));
        const QList<QThread *> threads = m_keyring->callingThreads();
        QVERIFY(!threads.isEmpty());
        QVERIFY(!threads.contains(QThread::currentThread()));
    }

    // A keychain that does not answer holds the start up no longer than the
    // time limit, and the client stays logged out.
    void unansweredKeychainAtStartLeavesLoggedOut()
    {
        AuthManagerConfig config;
        config.keychainTimeout = std::chrono::milliseconds(100);
        m_keyring->setItem(tokenItem, "token");
        m_keyring->setReadDelay(1500);
        auto auth = restoredClient({}, config);
        QVERIFY(!auth->isLoggedIn());
        QVERIFY(debugLogText().contains(QStringLiteral(
            "[Auth] 读取登录信息失败: operationFailed(read, Secret Service, failed: no answer within 100 ms)")));
    }

    // A request still on its way when its client goes ends its coroutine.
    void pendingRequestEndsWhenItsClientGoes()
    {
        RequestRecorder silent(RequestRecorder::Answers::never);
        auto auth = restoredClient(silent.base());
        QCoro::Task<Expected<SendCodeResponse, AccountError>> sending = auth->sendCode(freshPhone());
        QTRY_VERIFY2(silent.requests().size() == 1, qPrintable(silent.requests().join(QStringLiteral(", "))));
        QVERIFY(!sending.isReady());

        auth.reset();
        QTRY_VERIFY(sending.isReady());
        const auto sent = await(std::move(sending));
        QVERIFY(!sent);
        QVERIFY(sent.error().networkError());
    }

    void renewedTokenReplacesTheOld_data()
    {
        QTest::addColumn<bool>("keyringWorks");
        QTest::newRow("renewed token kept and used") << true;
        QTest::newRow("renewed token that cannot be stored is dropped") << false;
    }

    void renewedTokenReplacesTheOld()
    {
        QFETCH(bool, keyringWorks);
        auto auth = client();
        signIn(*auth, renewingPhone);
        const QString old = *auth->cachedToken();
        if (!keyringWorks)
            m_keyring->failWrites(SecretStore::Status::failed);
        await(auth->refreshProfile());

        if (keyringWorks) {
            QVERIFY(*auth->cachedToken() != old);
            QCOMPARE(m_keyring->item(tokenItem), auth->cachedToken()->toUtf8());
            QVERIFY(debugLogText().contains(QStringLiteral("[Auth] token 已自动续期")));
            await(auth->fetchHomeStats());
            QVERIFY(auth->homeStats().has_value());
        } else {
            QCOMPARE(*auth->cachedToken(), old);
            QVERIFY(debugLogText().contains(QStringLiteral("[Auth] token 续期保存失败，继续使用旧 token: ")));
        }
        QVERIFY(auth->isLoggedIn());
    }

    // A profile answer that arrives while the user signs out must not sign
    // them in again or put the token back into the keychain.
    void lateProfileAfterSignOutIsDropped_data()
    {
        QTest::addColumn<bool>("deleteAccount");
        QTest::newRow("logout") << false;
        QTest::newRow("account deletion") << true;
    }

    void lateProfileAfterSignOutIsDropped()
    {
        QFETCH(bool, deleteAccount);
        auto auth = client();
        signIn(*auth, renewingPhone);
        QString deletionCode;
        if (deleteAccount) {
            QVERIFY(await(auth->sendCode(renewingPhone)));
            deletionCode = codeFor(renewingPhone);
        }
        // The renewal's keychain write is slow, so the profile finishes last.
        m_keyring->setWriteDelay(300);
        m_keyring->clearCalls();
        QCoro::Task<> refresh = auth->refreshProfile();
        QTRY_VERIFY(!m_keyring->calls().isEmpty()); // the answer is in; its new token is being written
        if (deleteAccount)
            QVERIFY(!await(auth->deleteAccount(renewingPhone, deletionCode)));
        else
            await(auth->logout());
        QCoro::waitFor(refresh);

        QVERIFY(!auth->isLoggedIn());
        QVERIFY(!auth->currentUser());
        QVERIFY(!auth->cachedToken());
        QTRY_VERIFY(!m_keyring->contains(tokenItem));
    }

    // Identifiers are the service's to choose: one with a slash, a space and
    // a question mark still names exactly that device.
    void removesDeviceWhateverItsIdentifier()
    {
        auto auth = client();
        const QString phone = freshPhone();
        signIn(*auth, phone);
        const QString odd = QStringLiteral("desk/top ?#1");
        signInElsewhere(phone, odd);
        await(auth->refreshProfile());
        QCOMPARE(auth->devices().size(), 2);

        const std::optional<AccountError> error = await(auth->removeDevice(odd));
        QVERIFY2(!error, qPrintable(error ? error->description() : QString()));
        QCOMPARE(auth->devices().size(), 1); // reloaded after the removal
        QCOMPARE(auth->devices().first().deviceId, auth->deviceId());
    }

    // The token goes only to the service's own origin, never along a redirect.
    void redirectToAnotherHostIsNotFollowed()
    {
        auto auth = client();
        signIn(*auth, redirectedPhone);
        const std::optional<UserInfo> before = auth->currentUser();
        QFile::remove(DebugLog::filePath());
        await(auth->refreshProfile());
        QVERIFY2(debugLogText().contains(QStringLiteral("[Auth] 刷新失败: HTTP 307")), qPrintable(debugLogText()));
        QVERIFY(auth->isLoggedIn());
        QCOMPARE(auth->currentUser(), before);
    }

    // Failures of the transport read as plain Chinese sentences. An answer
    // that never ends is cut off at a bound instead of filling the memory
    // while the transfer limit, kept alive by the bytes, never fires; one
    // sent a byte at a time ends at the request's overall limit.
    void networkFailures_data()
    {
        QTest::addColumn<QString>("service"); // "refused", "unknown host", "silent", "endless", "trickle"
        QTest::addColumn<QString>("shown");
        QTest::newRow("connection refused") << "refused" << "无法连接到服务器，请稍后重试";
        QTest::newRow("host not found") << "unknown host" << "找不到服务器，请检查网络连接";
        QTest::newRow("no answer within the limit") << "silent" << "连接超时，请检查网络后重试";
        QTest::newRow("endless answer") << "endless" << "网络连接失败，请检查网络后重试";
        QTest::newRow("a byte at a time") << "trickle" << "连接超时，请检查网络后重试";
    }

    void networkFailures()
    {
        QFETCH(QString, service);
        QFETCH(QString, shown);
        ScriptedHttpServer server([service](const ScriptedHttpServer::Request &) {
            if (service == QLatin1String("trickle")) // a good answer, 12 s long
                return ScriptedHttpServer::trickle(ScriptedHttpServer::reply(200, QByteArray(R"({"success":true})").leftJustified(48)), 250);
            return service == QLatin1String("silent") ? ScriptedHttpServer::silence() : ScriptedHttpServer::endless();
        });
        const QString base = service == QLatin1String("refused")        ? QStringLiteral("http://127.0.0.1:1")
                             : service == QLatin1String("unknown host") ? QStringLiteral("https://service.example.invalid")
                                                                        : QString::fromLatin1(server.base());
        AuthManagerConfig config;
        if (service == QLatin1String("silent")) // the other rows end on their own, however slow the machine
            config.requestTimeout = std::chrono::milliseconds(500);
        if (service == QLatin1String("trickle")) // far longer than the pauses between the bytes
            config.requestTimeout = std::chrono::milliseconds(2000);
        auto auth = client(base, config);
        const auto result = await(auth->sendCode(freshPhone()));
        QVERIFY(!result);
        QVERIFY(result.error().networkError());
        QCOMPARE(result.error().localizedDescription(), shown);
    }

    // The service's error text is shown as the service wrote it (line breaks
    // and all), only bounded in length; the log escapes it.
    void serviceTextIsShownAsItIs_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown"); // empty: the 900 KiB one, cut
        QTest::newRow("detail with a line break")
            << QByteArray(R"({"detail": "错误\n[12:00:00] [Auth] 登录成功: 138****0000"})")
            << QStringLiteral("错误\n[12:00:00] [Auth] 登录成功: 138****0000");
        QTest::newRow("validation message with a line break")
            << QByteArray(R"({"detail": [{"msg": "bad\r\n[12:00:00] [Auth] 已登出"}]})")
            << QStringLiteral("bad\r\n[12:00:00] [Auth] 已登出");
        QTest::newRow("detail of 900 KiB") << "{\"detail\": \"" + QByteArray(900 * 1024, 'x') + "\"}" << QString();
    }

    void serviceTextIsShownAsItIs()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        ScriptedHttpServer server([body](const ScriptedHttpServer::Request &) {
            return ScriptedHttpServer::reply(400, body);
        });
        auto auth = client(QString::fromLatin1(server.base()));
        const auto result = await(auth->sendCode(freshPhone()));
        QVERIFY(!result);
        const QString text = result.error().localizedDescription();
        if (shown.isEmpty()) {
            QCOMPARE(text.size(), AuthManager::shownServiceTextChars + 1);
            QVERIFY(text.endsWith(QStringLiteral("x…")));
        } else {
            QCOMPARE(text, shown);
        }
    }

    // The same text in the log: one line, a few hundred characters.
    void serviceTextIsOneBoundedLineInTheLog()
    {
        const QString logged = DebugLog::loggable(QStringLiteral("错误\n[12:00:00] [Auth] 已登出") + QString(900, u'x'),
                                                  DebugLog::serviceTextChars);
        QVERIFY(!logged.contains(u'\n'));
        QVERIFY(logged.startsWith(QStringLiteral("错误\\u000a[12:00:00]")));
        QCOMPARE(logged.size(), DebugLog::serviceTextChars + 1 + 5);
    }

    // The phone number, the code and the token never cross a network in the
    // clear: plain http only to a loopback address, https to any host.
    void plainHttpOnlyToLoopback_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("http to another address") << "http://192.0.2.1:9" << false;
        QTest::newRow("http to a host name") << "http://service.example.invalid" << false;
        QTest::newRow("https to a host name") << "https://service.example.invalid" << true;
        QTest::newRow("http to localhost") << "http://localhost:1" << true;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:1" << true;
        QTest::newRow("http to ::1") << "http://[::1]:1" << true;
    }

    void plainHttpOnlyToLoopback()
    {
        QFETCH(QString, base);
        QFETCH(bool, allowed);
        auto auth = client(base);
        const auto result = await(auth->sendCode(freshPhone()));
        QVERIFY(!result);
        const bool refused = result.error().authError() && result.error().authError()->kind() == AuthError::Kind::invalidURL;
        QCOMPARE(refused, !allowed);
    }

    void logoutWhileServiceUnreachableSignsOutLocally()
    {
        auto auth = client();
        signIn(*auth, freshPhone());
        QTcpServer closed; // a port on which nothing answers any more
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString deadBase = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        auto offline = restoredClient(deadBase);
        QVERIFY(offline->isLoggedIn()); // it read the stored token
        QSignalSpy announced(&NotificationCenter::shared(), &NotificationCenter::posted);

        await(offline->logout());
        QVERIFY(!offline->isLoggedIn());
        QVERIFY(!offline->cachedToken());
        QTRY_VERIFY(!m_keyring->contains(tokenItem));
        QCOMPARE(announced.count(), 1);
        QVERIFY(debugLogText().contains(QStringLiteral("[Auth] 已登出")));
    }

    void withoutTokenNothingIsSent()
    {
        RequestRecorder service;
        auto auth = restoredClient(service.base());
        const std::optional<AccountError> removal = await(auth->removeDevice(QStringLiteral("d")));
        const std::optional<AccountError> deletion = await(auth->deleteAccount(freshPhone(), QStringLiteral("1")));
        QVERIFY(removal && removal->isUnauthorized());
        QVERIFY(deletion && deletion->isUnauthorized());
        await(auth->fetchHomeStats());
        QVERIFY(!auth->homeStats());
        await(auth->refreshProfile());
        QVERIFY(!auth->isLoggedIn());
        await(auth->logout());
        QCOMPARE(requestsSoFar(*auth, service), QStringList {QStringLiteral("POST /api/auth/send-code")});
    }

    // Identifiers that no URL path can carry: URL normalization drops "."
    // and climbs up with "..", so such a request would remove another path.
    // They are refused before anything is sent.
    void unaddressableIdentifiersAreRefused_data()
    {
        QTest::addColumn<QString>("deviceId");
        QTest::newRow("empty") << QString();
        QTest::newRow("a dot") << QStringLiteral(".");
        QTest::newRow("two dots") << QStringLiteral("..");
    }

    void unaddressableIdentifiersAreRefused()
    {
        QFETCH(QString, deviceId);
        m_keyring->setItem(tokenItem, "token");
        RequestRecorder service;
        auto auth = restoredClient(service.base());
        QVERIFY(auth->cachedToken());
        const std::optional<AccountError> removal = await(auth->removeDevice(deviceId));
        QVERIFY(removal && removal->authError());
        QCOMPARE(removal->authError()->kind(), AuthError::Kind::invalidURL);
        QVERIFY(requestsSoFar(*auth, service).filter(QStringLiteral("DELETE")).isEmpty());
    }

    void deviceIdentifierIsCreatedOnceAndKept()
    {
        m_settings.setValue(SettingsKeys::authDeviceId, QString());
        auto auth = client();
        const QString id = auth->deviceId();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(id).hasMatch());
        QCOMPARE(auth->deviceId(), id);
        QCOMPARE(m_settings.stringValue(SettingsKeys::authDeviceId), id);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestAuthManager)
#include "tst_authmanager.moc"
