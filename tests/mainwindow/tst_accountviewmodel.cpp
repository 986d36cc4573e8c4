// The account page's logic against the reference service: profile, device
// removal after a confirmation, logout, account deletion with the SMS code
// and its resend countdown.
#include "AccountFixture.h"
#include "ManualTimerSource.h"
#include "TestEnvironment.h"
#include "account/AuthManager.h"
#include "mainwindow/AccountViewModel.h"
#include "shared/NotificationCenter.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// The tests share one service and one client. A test that signs in leaves the client signed out at
// its end, and it takes a fresh phone number so that devices of earlier accounts don't show up in
// its lists.
class TestAccountViewModel : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;

    // Keeps the order of the page's rows, so a comparison with a list checks both the content and
    // the absence of further rows.
    QStringList deviceIds(const AccountViewModel &page)
    {
        QStringList ids;
        for (const AccountDevice &row : page.devices())
            ids << row.deviceId;
        return ids;
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the other tests, so the text from the fixture is the
        // only hint at the cause.
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
    }

    void formatDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The expected day depends on the time zone of the machine: 08:30 UTC on 1 May is still 30
        // April at UTC-10. It is therefore computed, not written out.
        const QDateTime utc(QDate(2024, 5, 1), QTime(8, 30), Qt::UTC);
        const QString local = utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
        QTest::newRow("with fractional seconds") << "2024-05-01T08:30:00.123Z" << local;
        QTest::newRow("without fractional seconds") << "2024-05-01T08:30:00Z" << local;
        // 16:30 at +08:00 is the same instant as 08:30 UTC, so the same local day is expected.
        QTest::newRow("with an offset") << "2024-05-01T16:30:00+08:00" << local;
        // Without a zone nothing is converted, so this expectation is a literal and holds in every
        // time zone.
        QTest::newRow("no T, no zone: first 10 characters") << "2024-05-01 08:30" << "2024-05-01";
        QTest::newRow("shorter than 10") << "yesterday" << "yesterday";
        QTest::newRow("empty") << "" << "";
    }
    void formatDate()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(AccountViewModel::formatDate(text), shown);
    }

    void signedOutShowsNoProfile()
    {
        AccountViewModel page(m_fixture.auth(), TimerSource::system());
        page.appear();
        QCOMPARE(page.phoneText(), QStringLiteral("---"));
        QVERIFY(page.devices().isEmpty());
    }

    void removingADeviceAfterTheConfirmation()
    {
        const QString phone = m_fixture.freshPhone();
        QVERIFY(m_fixture.signIn(phone));
        QVERIFY(m_fixture.signInElsewhere(phone, QStringLiteral("other-device"), QStringLiteral("办公室的电脑")));
        AccountViewModel page(m_fixture.auth(), TimerSource::system());
        QSignalSpy accountChanged(&page, &AccountViewModel::accountChanged);
        page.appear();
        // appear() doesn't wait for the service, so the rows are polled for. The two are this
        // installation and the one signed in elsewhere.
        QTRY_COMPARE_WITH_TIMEOUT(page.devices().size(), 2, 10000);
        QCOMPARE(page.phoneText(), phone);
        const QString own = m_fixture.auth().deviceId();
        QVERIFY(deviceIds(page).contains(QStringLiteral("other-device")));
        for (const AccountDevice &device : page.devices()) {
            // Checked in both directions: the client's own row is marked as current and the other
            // one is not.
            QCOMPARE(device.isCurrent, device.deviceId == own);
            // The page hands out the date already shortened to the day, not the service's
            // timestamp.
            QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(device.lastSeen).hasMatch());
        }

        // Cancelling removes nothing.
        page.askToRemove(QStringLiteral("other-device"));
        QVERIFY(page.showRemoveConfirm());
        page.cancelRemove();
        QVERIFY(!page.showRemoveConfirm());
        page.appear();
        // That nothing happens can't be polled for. The pause gives the reload time to arrive, so
        // a row removed by mistake would be missing from the count below.
        QTest::qWait(300);
        QCOMPARE(page.devices().size(), 2);

        // Confirming removes it; the reload drops the row.
        page.askToRemove(QStringLiteral("other-device"));
        page.confirmRemove();
        // The question closes at once, before the service has answered.
        QVERIFY(!page.showRemoveConfirm());
        QTRY_COMPARE_WITH_TIMEOUT(deviceIds(page), QStringList({own}), 10000);
        m_fixture.signOut();
    }

    void loggingOut()
    {
        QVERIFY(m_fixture.signIn(m_fixture.freshPhone()));
        AccountViewModel page(m_fixture.auth(), TimerSource::system());
        // Made after the sign-in, so that only notifications of the logout are counted.
        QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
        page.logout();
        // The flag is set within logout() itself, before the event loop runs again.
        QVERIFY(page.isLoggingOut());
        QTRY_VERIFY_WITH_TIMEOUT(!page.isLoggingOut(), 10000);
        QVERIFY(!m_fixture.auth().isLoggedIn());
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.first().first().toString(), QStringLiteral("AuthStateChanged"));
        QCOMPARE(page.phoneText(), QStringLiteral("---"));
    }

    void deletionPanelEnablesItsButtons_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("canSend");
        QTest::addColumn<bool>("canConfirm");
        // Sending depends on the phone number alone, while confirming needs a code as well.
        QTest::newRow("11 digits, no code") << "13800001234" << "" << true << false;
        QTest::newRow("11 digits and a code") << "13800001234" << "123456" << true << true;
        QTest::newRow("10 digits") << "1380000123" << "123456" << false << false;
        QTest::newRow("12 digits") << "138000012345" << "123456" << false << false;
        // Each emoji takes two UTF-16 code units, so a check on QString::size() would see 22 and
        // refuse. The row also shows that a code of one character is enough to confirm.
        QTest::newRow("11 emoji (22 code units)") << QString(QStringLiteral("😀")).repeated(11) << "1" << true << true;
    }
    void deletionPanelEnablesItsButtons()
    {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(bool, canSend);
        QFETCH(bool, canConfirm);
        AccountViewModel page(m_fixture.auth(), TimerSource::system());
        page.openDeletePanel();
        page.setDeletePhone(phone);
        page.setDeleteCode(code);
        QCOMPARE(page.canSendCode(), canSend);
        QCOMPARE(page.canConfirmDelete(), canConfirm);
        // No code was requested, so the label shows no countdown even where sending is disabled.
        QCOMPARE(page.sendCodeLabel(), QStringLiteral("发送验证码"));
    }

    void inputsAreBounded()
    {
        AccountViewModel page(m_fixture.auth(), TimerSource::system());
        // Both setters cut the text down to maxInputLength instead of refusing it, which would
        // leave the field empty.
        page.setDeletePhone(QString(10000, QLatin1Char('1')));
        page.setDeleteCode(QString(10000, QLatin1Char('2')));
        QCOMPARE(page.deletePhone().size(), AccountViewModel::maxInputLength);
        QCOMPARE(page.deleteCode().size(), AccountViewModel::maxInputLength);
    }

    void theResendCountdown()
    {
        const QString phone = m_fixture.freshPhone();
        QVERIFY(m_fixture.signIn(phone));
        // The countdown runs on this source and moves only with advance(), so the minute passes
        // without waiting. The requests to the service still take real time, hence the polling
        // below.
        ManualTimerSource timers;
        AccountViewModel page(m_fixture.auth(), timers);
        page.openDeletePanel();
        page.setDeletePhone(phone);
        page.sendDeleteCode();
        // The count appears only once the service has accepted the request, not at the press of
        // the button.
        QTRY_COMPARE_WITH_TIMEOUT(page.deleteCountdown(), 60, 10000);
        QVERIFY(!m_fixture.codeFor(phone).isEmpty());
        // The number still has 11 digits, so it is the countdown that blocks sending.
        QVERIFY(!page.canSendCode());
        QCOMPARE(page.sendCodeLabel(), QStringLiteral("60s"));
        timers.advance(1s);
        QCOMPARE(page.sendCodeLabel(), QStringLiteral("59s"));

        // Closing and opening the panel again keeps the count running, so a
        // new code can be asked for once the minute is over.
        page.closeDeletePanel();
        page.openDeletePanel();
        // Reopening clears the typed number although the countdown goes on.
        QVERIFY(page.deletePhone().isEmpty());
        // An empty number would block sending by itself. With a valid one typed in again, the next
        // check says something about the countdown.
        page.setDeletePhone(phone);
        QVERIFY(!page.canSendCode());
        // Together with the second above this makes 60, the end of the countdown.
        timers.advance(59s);
        QCOMPARE(page.sendCodeLabel(), QStringLiteral("发送验证码"));
        QVERIFY(page.canSendCode());
        m_fixture.signOut();
    }

    void aRefusedCodeRequestShowsItsReason()
    {
        const QString phone = m_fixture.freshPhone();
        QVERIFY(m_fixture.signIn(phone));
        // Takes up the one code the service grants within the minute, so that the second page
        // below is refused.
        AccountViewModel first(m_fixture.auth(), TimerSource::system());
        first.openDeletePanel();
        first.setDeletePhone(phone);
        first.sendDeleteCode();
        QTRY_VERIFY_WITH_TIMEOUT(first.deleteCountdown() > 0, 10000);
        QVERIFY(!m_fixture.codeFor(phone).isEmpty());

        // A page built anew has no countdown; the service refuses a second code within the minute.
        AccountViewModel page(m_fixture.auth(), TimerSource::system());
        page.openDeletePanel();
        page.setDeletePhone(phone);
        page.sendDeleteCode();
        QTRY_COMPARE_WITH_TIMEOUT(page.deleteError(), QStringLiteral("操作太频繁，请稍后再试"), 10000);
        // A refused request starts no countdown, so the button stays usable for another try.
        QCOMPARE(page.deleteCountdown(), 0);
        QVERIFY(page.canSendCode());
        // Opening the panel again starts clean.
        page.closeDeletePanel();
        page.openDeletePanel();
        QVERIFY(page.deleteError().isEmpty());
        QVERIFY(page.deletePhone().isEmpty());
        m_fixture.signOut();
    }

    void deletingTheAccount()
    {
        const QString phone = m_fixture.freshPhone();
        QVERIFY(m_fixture.signIn(phone));
        AccountViewModel page(m_fixture.auth(), TimerSource::system());
        page.openDeletePanel();
        page.setDeletePhone(phone);
        page.sendDeleteCode();
        // A running countdown shows that the request was accepted, so the code can be read from
        // the service's output.
        QTRY_VERIFY_WITH_TIMEOUT(page.deleteCountdown() > 0, 10000);
        const QString code = m_fixture.codeFor(phone);
        QVERIFY(!code.isEmpty());

        // A wrong code: the error shows and the buttons come back.
        page.setDeleteCode(code == QLatin1String("111111") ? QStringLiteral("222222") : QStringLiteral("111111"));
        page.confirmDeleteAccount();
        QVERIFY(page.isDeleting());
        // Phone and code are both filled in, so it is the running deletion that disables the two
        // buttons.
        QVERIFY(!page.canConfirmDelete());
        QVERIFY(!page.canSendCode());
        QTRY_VERIFY_WITH_TIMEOUT(!page.isDeleting(), 10000);
        QVERIFY(!page.deleteError().isEmpty());
        QVERIFY(page.canConfirmDelete());
        // After a failure the panel stays open and the account stays signed in, so another code
        // can be tried at once.
        QVERIFY(page.showDeleteAccount());
        QVERIFY(m_fixture.auth().isLoggedIn());

        // The right code deletes the account and signs out.
        QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
        page.setDeleteCode(code);
        page.confirmDeleteAccount();
        // The error of the first attempt goes as soon as the second one starts.
        QVERIFY(page.deleteError().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!m_fixture.auth().isLoggedIn(), 10000);
        // Polled, as the notification may come after the moment isLoggedIn() turns false.
        QTRY_COMPARE(posted.count(), 1);
        QCOMPARE(posted.first().first().toString(), QStringLiteral("AuthStateChanged"));
        QVERIFY(page.isDeleting()); // until the window goes
        QVERIFY(page.deleteError().isEmpty());

        // The account is gone: signing in again makes a new one without the old devices.
        QVERIFY(m_fixture.signIn(phone));
        AccountViewModel again(m_fixture.auth(), TimerSource::system());
        // The devices are there without a call of appear(), as the sign-in has already brought
        // them. A single row means that nothing of the deleted account came back.
        QCOMPARE(again.devices().size(), 1);
        m_fixture.signOut();
    }
};

PARLINO_TEST_GUILESS_MAIN(TestAccountViewModel)
#include "tst_accountviewmodel.moc"
