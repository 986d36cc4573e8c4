// The login form's rules against the reference service: which buttons may be
// pressed, the resend countdown (time driven by hand), the service's and the
// network's failures, one request at a time, and a login.
#include "AccountFixture.h"
#include "AwaitTask.h"
#include "ManualTimerSource.h"
#include "TestEnvironment.h"
#include "account/AuthManager.h"
#include "account/KeychainHelper.h"
#include "account/LoginViewModel.h"
#include "platform/fake/FakeSecretStore.h"
#include "platform/linux/NullSecretStore.h"
#include "shared/NotificationCenter.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Drives a LoginViewModel without any window. Requests go to the reference service through the
// fixture's AuthManager and finish in the event loop, so tests wait for isLoading() to drop, while
// the countdown moves only when m_timers is advanced. Each test and data row gets a new form, but
// the fixture and the timers are shared.
class TestLoginViewModel : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;
    // Declared before m_form, so the form, which disarms its timer when destroyed, goes first.
    ManualTimerSource m_timers;
    std::unique_ptr<LoginViewModel> m_form;

    // A code sent to a fresh number through the form; empty on failure.
    QString sendFreshCode()
    {
        // A fresh number for each call, because the service refuses a second code for the same
        // number within a minute.
        m_form->setPhone(m_fixture.freshPhone());
        m_form->sendCode();
        // The QTRY macros leave with a bare return and cannot be used in a function that returns a
        // value. Timeout and error both end in an empty string, which callers check.
        if (!QTest::qWaitFor([&] { return !m_form->isLoading(); }, 20000) || !m_form->errorMessage().isEmpty())
            return {};
        return m_fixture.codeFor(m_form->phone());
    }

private slots:
    void initTestCase() { QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString())); }

    void init()
    {
        // A test that failed midway may have left the service unreachable, so this is undone
        // before the client is reset and the form is built on it.
        m_fixture.setReachable(true);
        m_fixture.resetClient();
        m_form = std::make_unique<LoginViewModel>(m_fixture.auth(), m_timers);
    }
    void cleanup() { m_form.reset(); }

    void buttonsFollowThePhoneAndCode_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("canSendCode");
        QTest::addColumn<bool>("canLogin");

        // The phone is complete at exactly 11 characters as a reader counts them, whatever they
        // are. An emoji takes two UTF-16 code units, so 11 of them have size 22 and still pass,
        // and so do 11 pairs of a letter and its combining accent. Logging in needs a complete
        // phone and a code that is not empty.
        QTest::newRow("empty") << "" << "" << false << false;
        QTest::newRow("10 digits") << "1380013800" << "123456" << false << false;
        QTest::newRow("12 digits") << "138001380001" << "123456" << false << false;
        QTest::newRow("11 digits, no code") << "13800138000" << "" << true << false;
        QTest::newRow("11 digits, a code") << "13800138000" << "1" << true << true;
        QTest::newRow("11 letters") << "abcdefghijk" << "x" << true << true;
        QTest::newRow("11 with spaces inside") << "138 0013 80" << "code" << true << true;
        QTest::newRow("a leading space makes 12") << " 13800138000" << "1" << false << false;
        QTest::newRow("11 emoji (22 code units)") << QString(QStringLiteral("😀")).repeated(11) << "1" << true << true;
        QTest::newRow("11 accented letters (22 code units)") << QString(QStringLiteral("e\u0301")).repeated(11) << "1" << true << true;
        QTest::newRow("11 Han characters") << "一二三四五六七八九十百" << "码" << true << true;
        QTest::newRow("a space is a code") << "13800138000" << " " << true << true;
    }
    void buttonsFollowThePhoneAndCode()
    {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        m_form->setPhone(phone);
        m_form->setCode(code);
        QCOMPARE(m_form->phone(), phone); // kept as typed
        QCOMPARE(m_form->code(), code);
        QFETCH(bool, canSendCode);
        QFETCH(bool, canLogin);
        QCOMPARE(m_form->canSendCode(), canSendCode);
        QCOMPARE(m_form->canLogin(), canLogin);
        // No code was sent in these rows, so the label shows its resting text even where the
        // button is disabled.
        QCOMPARE(m_form->sendCodeLabel(), QStringLiteral("获取"));
    }

    void fieldsAreBounded()
    {
        m_form->setPhone(QString(100000, QLatin1Char('1')));
        m_form->setCode(QString(100000, QLatin1Char('2')));
        QCOMPARE(m_form->phone().size(), LoginViewModel::maxInputLength);
        QCOMPARE(m_form->code().size(), LoginViewModel::maxInputLength);
        // The shortened text must not happen to count as a complete number.
        QVERIFY(!m_form->canSendCode());
    }

    // Seconds after a code was sent, and what the send button shows then.
    void aSentCodeCountsDown_data()
    {
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("countdown");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("canSendCode");
        QTest::addColumn<int>("timersLeft");
        // The countdown is 60 minus the seconds passed: after 59 seconds 60 - 59 = 1 is left and
        // the label is "1s". At 60 it reaches 0 and the button is free again, but the timer is
        // still armed. It is gone after one more second.
        QTest::newRow("at once") << 0 << 60 << "60s" << false << 1;
        QTest::newRow("one second") << 1 << 59 << "59s" << false << 1;
        QTest::newRow("59 seconds") << 59 << 1 << "1s" << false << 1;
        QTest::newRow("60 seconds") << 60 << 0 << "获取" << true << 1;
        QTest::newRow("61 seconds: the timer stopped itself") << 61 << 0 << "获取" << true << 0;
    }
    void aSentCodeCountsDown()
    {
        QFETCH(int, after);
        QFETCH(int, countdown);
        QFETCH(QString, label);
        QFETCH(bool, canSendCode);
        QFETCH(int, timersLeft);
        // Set up before the code is sent, as the signal comes during that step and would be missed
        // later.
        QSignalSpy focus(m_form.get(), &LoginViewModel::codeFieldFocusRequested);
        QVERIFY(!sendFreshCode().isEmpty());
        QCOMPARE(focus.size(), 1);
        // Runs the ticks that fall into this span without real waiting.
        m_timers.advance(std::chrono::seconds(after));
        QCOMPARE(m_form->countdown(), countdown);
        QCOMPARE(m_form->sendCodeLabel(), label);
        QCOMPARE(m_form->canSendCode(), canSendCode);
        QCOMPARE(m_timers.armedCount(), timersLeft);
        // Destroying the form in the middle of a countdown must not leave a timer behind that
        // would fire into a dead object.
        m_form.reset();
        QCOMPARE(m_timers.armedCount(), 0);
    }

    // What each failure shows, and what survives it: the fields, a running
    // countdown; the form is never left busy.
    void failuresShowInTheErrorLine_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("shown"); // empty: the network's own text, whatever it is
        QTest::addColumn<int>("countdown"); // after the failure
        // Login rows keep 60 because their code was sent first and the manual time stands still. A
        // failed send starts no countdown, hence 0.
        QTest::newRow("wrong code") << "login with a wrong code" << "验证码错误" << 60;
        QTest::newRow("429: second code within a minute") << "send a second code" << "操作太频繁，请稍后再试" << 0;
        QTest::newRow("network down on sending") << "send, service unreachable" << "" << 0;
        QTest::newRow("network down on login") << "login, service unreachable" << "" << 60;
    }
    void failuresShowInTheErrorLine()
    {
        QFETCH(QString, action);
        QFETCH(QString, shown);
        QFETCH(int, countdown);
        // The action's wording selects the steps: the prefix "login" and the words "unreachable"
        // and "second" are searched for, so they must survive a rewording of the rows. "send a
        // second code", for example, takes the else branch and asks for a first code there.
        if (action.startsWith(QLatin1String("login"))) {
            QVERIFY(!sendFreshCode().isEmpty());
            m_form->setCode(QStringLiteral("abc")); // never a code of the service
            // Cut off only now, because the code before it has to go out normally.
            if (action.contains(QLatin1String("unreachable")))
                m_fixture.setReachable(false);
            m_form->login();
        } else {
            m_form->setPhone(m_fixture.freshPhone());
            // The first code is requested past the form, so the form has no countdown and still
            // lets the user press. It is the service that refuses.
            if (action.contains(QLatin1String("second")))
                QVERIFY(awaitTask(m_fixture.auth().sendCode(m_form->phone()))); // another form asked first
            else
                m_fixture.setReachable(false);
            m_form->sendCode();
        }
        // Checked before the event loop runs again: the form has to be busy as soon as the call
        // returns.
        QVERIFY(m_form->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isLoading(), 20000);

        if (shown.isEmpty())
            QVERIFY(!m_form->errorMessage().isEmpty());
        else
            QCOMPARE(m_form->errorMessage(), shown);
        QCOMPARE(m_form->countdown(), countdown);
        // The phone is complete in each row, so only a running countdown can hold the button back.
        QCOMPARE(m_form->canSendCode(), countdown == 0);
        QVERIFY(isCompletePhoneNumber(m_form->phone())); // the fields keep their text
        QCOMPARE(m_form->code(), action.startsWith(QLatin1String("login")) ? QStringLiteral("abc") : QString());
        QVERIFY(!m_fixture.auth().isLoggedIn());
        if (countdown > 0) { // a running countdown goes on
            m_timers.advance(1s);
            QCOMPARE(m_form->countdown(), countdown - 1);
        }
        // The next attempt clears the line at once.
        m_fixture.setReachable(true);
        // The send rows have no code yet, and login() needs one to start.
        m_form->setCode(QStringLiteral("abc"));
        m_form->login();
        QCOMPARE(m_form->errorMessage(), QString());
        // Lets the request finish, so that none is still under way when cleanup() destroys the
        // form.
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isLoading(), 20000);
    }

    void oneRequestAtATime()
    {
        m_form->setPhone(m_fixture.freshPhone());
        // With a code present, login() below can be refused only because a request is running, not
        // because a field is empty.
        m_form->setCode(QStringLiteral("123456"));
        m_form->sendCode();
        QVERIFY(m_form->isLoading());
        QVERIFY(!m_form->canSendCode());
        m_form->login(); // ignored while the code is requested
        m_form->sendCode();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isLoading(), 20000);
        // The empty line proves that both extra calls were dropped: a login with this made-up code
        // or a second request for the same number would have left an error.
        QCOMPARE(m_form->errorMessage(), QString());
        QVERIFY(!m_fixture.auth().isLoggedIn());

        m_form->setCode(m_fixture.codeFor(m_form->phone()));
        m_form->login();
        QVERIFY(m_form->isLoading());
        // Two reasons hold here, the running request and the countdown of the code just sent.
        QVERIFY(!m_form->canSendCode());
        QVERIFY(m_form->canLogin()); // the button itself is disabled through isLoading
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isLoading(), 20000);
    }

    void aLoginSignsInAndAnnounces()
    {
        // The notification center is shared by the whole process, so the spy starts here and sees
        // only what is posted from now on.
        QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
        const QString code = sendFreshCode();
        QVERIFY(!code.isEmpty());
        m_form->setCode(code);
        m_form->login();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isLoading(), 20000);
        QCOMPARE(m_form->errorMessage(), QString());
        QVERIFY(m_fixture.auth().isLoggedIn());
        QCOMPARE(m_fixture.auth().currentUser()->phone, std::optional<QString>(m_form->phone()));
        // Searches all posts instead of expecting a single one, and waits, since the announcement
        // may come after the form has stopped loading.
        QTRY_VERIFY(std::any_of(posted.cbegin(), posted.cend(), [](const QList<QVariant> &args) {
            return args.first().toString() == QLatin1String("AuthStateChanged");
        }));
        // The form stays as it was; the start-up routing closes the window.
        QCOMPARE(m_form->code(), code);
        QCOMPARE(m_form->countdown(), 60);
    }

    // The keyring is asked before a code goes out: a locked one is told on
    // the form and no code is sent; with none at all the code goes, and the
    // form says the login will last this run only.
    void keyringProblemsShowBeforeTheCode_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("countdown"); // 60: the code went out
        // Both rows put a text in the error line, so the countdown is what tells them apart: 0
        // means that nothing was sent, 60 that the code went out despite the message.
        QTest::newRow("locked") << int(SecretStore::Status::locked) << "解锁“登录”密钥环" << 0;
        QTest::newRow("no keyring") << int(SecretStore::Status::unavailable) << "本次登录只在应用退出前有效" << 60;
    }

    void keyringProblemsShowBeforeTheCode()
    {
        QFETCH(int, status);
        QFETCH(QString, shown);
        QFETCH(int, countdown);
        auto keyring = std::make_shared<FakeSecretStore>();
        // The data column holds the status as an int, which is turned back into the enum here.
        keyring->failWrites(SecretStore::Status(status));
        KeychainHelper::setStores(keyring, std::make_shared<NullSecretStore>());
        // The stores are set for the whole process, so the guard puts working fakes back even when
        // a check below fails. Later tests would otherwise meet the failing keyring.
        auto restore = qScopeGuard(
            [] { KeychainHelper::setStores(std::make_shared<FakeSecretStore>(), std::make_shared<FakeSecretStore>()); });
        m_form->setPhone(m_fixture.freshPhone());
        m_form->sendCode();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isLoading(), 20000);
        // Only the telling part of the message is fixed, so the words around it may change.
        QVERIFY2(m_form->errorMessage().contains(shown), qPrintable(m_form->errorMessage()));
        QCOMPARE(m_form->countdown(), countdown);
    }
};

PARLINO_TEST_MAIN_IMPL(TestLoginViewModel, QCoreApplication)
#include "tst_loginviewmodel.moc"
