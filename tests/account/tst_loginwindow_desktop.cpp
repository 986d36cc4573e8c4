// The login window in a real X11 session against the reference service: one
// fixed window, a login typed and clicked through it, what the close button
// and the owner's close do, and a screenshot of every state (at the
// display's scale) in artifacts/login/ of the build folder.
#include "AccountFixture.h"
#include "ManualTimerSource.h"
#include "TestEnvironment.h"
#include "account/AuthManager.h"
#include "account/LoginViewModel.h"
#include "account/LoginWindowController.h"
#include "shared/SettingsKeys.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// Last: Xlib defines macros that clash with the names above.
#include "XTestInput.h"

using namespace std::chrono_literals;

namespace {

// An account service stand-in on loopback: it answers every request with a
// refusal whose explanation is long, or, while holding, never answers.
class StandInService
{
public:
    StandInService()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (!holding)
                        answer(socket);
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    bool holding = false;
    static inline const QString explanation = QStringLiteral(
        "短信通道繁忙，本次验证码未能发出。请确认手机号码填写正确、手机信号良好且未拦截运营商短信，"
        "稍等几分钟后再次获取；如果多次失败，请通过官方网站的帮助中心联系客服人员处理此问题。");

private:
    static void answer(QTcpSocket *socket)
    {
        const QByteArray body = "{\"detail\":\"" + explanation.toUtf8() + "\"}";
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nConnection: close\r\n"
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};

} // namespace

class TestLoginWindowDesktop : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;
    ManualTimerSource m_timers;
    StandInService m_standIn;
    std::unique_ptr<LoginWindowController> m_controller;
    XTestInput m_input;

    QQuickView *window() { return m_controller->window(); }
    LoginViewModel *form() { return m_controller->viewModel(); }
    QQuickItem *find(const char *name)
    {
        return window()->rootObject()->findChild<QQuickItem *>(QLatin1String(name));
    }

    void show()
    {
        m_controller->showWindow();
        QVERIFY(QTest::qWaitForWindowActive(window(), 20000));
        QVERIFY(window()->errors().isEmpty());
    }

    void click(const char *name)
    {
        QQuickItem *item = find(name);
        QVERIFY(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    }

    // Key presses carrying text, as a keyboard or an input method sends them.
    void typeText(const QString &text)
    {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    void type(const char *field, const QString &text)
    {
        click(field);
        QTRY_VERIFY(find(field)->findChild<QQuickItem *>(QStringLiteral("input"))->hasActiveFocus());
        typeText(text);
        // On a loaded machine the text can reach the field a while after the keys.
        QTRY_COMPARE_WITH_TIMEOUT(find(field)->property("text").toString(), text.left(LoginViewModel::maxInputLength),
                                  15000);
    }

    bool typingIn(const char *field) { return find(field)->findChild<QQuickItem *>(QStringLiteral("input"))->hasActiveFocus(); }

    void tap(KeySym sym)
    {
        m_input.tap(sym);
        QTest::qWait(30);
    }

    QString sendLabel() { return find("sendButton")->property("text").toString(); }

    // Lets the window settle, then saves it as <name>-<scale>.png.
    void shoot(const QString &name)
    {
        QTest::qWait(400);
        const QImage image = window()->grabWindow();
        QVERIFY(!image.isNull());
        const int scale = qRound(window()->devicePixelRatio() * 100);
        QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
        QVERIFY(image.save(QStringLiteral(PARLINO_ARTIFACT_DIR "/%1-%2.png").arg(name).arg(scale)));
    }

    void useService(const QString &base) { m_fixture.settings().setValue(SettingsKeys::proxyServerBase, base); }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
        // The application's icon, which stands in for a missing logo.
        QPixmap icon(64, 64);
        icon.fill(QColor(0x3a, 0x7b, 0xd5));
        QGuiApplication::setWindowIcon(QIcon(icon));
        QVERIFY(m_input.isOpen());
    }

    void init()
    {
        m_standIn.holding = false;
        m_fixture.resetClient();
        m_fixture.setReachable(true);
        m_controller = std::make_unique<LoginWindowController>(m_fixture.auth(), m_timers);
    }
    void cleanup()
    {
        m_controller->close();
        m_controller.reset();
    }

    void oneFixedWindowInTheMiddle()
    {
        show();
        QQuickView *shown = window();
        QCOMPARE(shown->title(), QStringLiteral("塔维"));
        QCOMPARE(shown->size(), QSize(480, 640));
        QCOMPARE(shown->minimumSize(), QSize(480, 640));
        QCOMPARE(shown->maximumSize(), QSize(480, 640));
        // Its frame centred, a title bar's height taken for it before the window manager drew one.
        const QPoint middle = shown->screen()->availableGeometry().center();
        QVERIFY((shown->geometry().center() - middle).manhattanLength() <= 40);
        m_controller->showWindow();
        QCOMPARE(window(), shown);

        // An empty form: both buttons disabled, the login button grey.
        QCOMPARE(sendLabel(), QStringLiteral("获取"));
        QVERIFY(!find("sendButton")->isEnabled());
        QVERIFY(!find("loginButton")->isEnabled());
        QCOMPARE(find("loginButton")->property("color").value<QColor>(), QColor::fromRgbF(0.9f, 0.9f, 0.9f));
        QVERIFY(!find("errorLine")->isVisible());
        QVERIFY(find("logoOutline")->isVisible());
        QTRY_COMPARE(find("logoImage")->property("status").toInt(), 1); // Image.Ready
        shoot(QStringLiteral("empty"));
    }

    // On a screen with less room than the form (1024×600, 200 % on
    // 1920×1080) the window shrinks whole: its frame (title bar and close
    // button) and the terms line at the form's foot stay inside the
    // screen's free area, and the form still takes clicks and keys.
    void fitsTheScreen()
    {
        show();
        QQuickView *shown = window();
        const QRect available = shown->screen()->availableGeometry();
        const double scale = shown->contentItem()->scale();
        QVERIFY(scale <= 1);
        QCOMPARE(shown->size(), QSize(int(480 * scale), int(640 * scale)));
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(shown->frameGeometry()),
                                  qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                                                 .arg(shown->frameGeometry().x()).arg(shown->frameGeometry().y())
                                                 .arg(shown->frameGeometry().width()).arg(shown->frameGeometry().height())
                                                 .arg(available.width()).arg(available.height())),
                                  20000);
        QQuickItem *terms = find("terms");
        QVERIFY(QRectF(QPointF(0, 0), shown->size())
                    .contains(terms->mapRectToScene(QRectF(0, 0, terms->width(), terms->height()))));
        click("phoneField");
        typeText(QStringLiteral("13912345678"));
        QTRY_VERIFY(find("sendButton")->isEnabled());
        QTest::qWait(500);
        const QImage screen = shown->screen()->grabWindow(0).toImage();
        QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
        QVERIFY(screen.save(QStringLiteral(PARLINO_ARTIFACT_DIR "/fit-%1x%2-%3.png")
                                .arg(available.width()).arg(available.height())
                                .arg(qRound(shown->devicePixelRatio() * 100))));
    }

    void aLoginThroughTheWindow()
    {
        show();
        const QString phone = m_fixture.freshPhone();
        type("phoneField", phone.left(10));
        QVERIFY(!find("sendButton")->isEnabled());
        typeText(phone.right(1));
        QTRY_COMPARE_WITH_TIMEOUT(form()->phone(), phone, 15000);
        QVERIFY(find("sendButton")->isEnabled());

        // Tab leads from the phone field to the code field and on to the send
        // button, which Space presses.
        tap(XK_Tab);
        QTRY_VERIFY(typingIn("codeField"));
        tap(XK_Tab);
        QTRY_VERIFY(find("sendButton")->hasActiveFocus());
        shoot(QStringLiteral("send-focused"));
        tap(XK_space);
        QTRY_COMPARE_WITH_TIMEOUT(sendLabel(), QStringLiteral("60s"), 20000);
        QVERIFY(!find("sendButton")->isEnabled());
        // The code field has the keyboard focus: the code is typed straight in.
        QTRY_VERIFY(typingIn("codeField"));
        m_timers.advance(1s);
        QCOMPARE(sendLabel(), QStringLiteral("59s"));
        shoot(QStringLiteral("code-sent"));

        // Return submits only once the login button is enabled.
        tap(XK_Return);
        QVERIFY(!form()->isLoading());
        QVERIFY(!m_fixture.auth().isLoggedIn());
        typeText(m_fixture.codeFor(phone));
        QTRY_VERIFY_WITH_TIMEOUT(find("loginButton")->isEnabled(), 15000);
        QCOMPARE(find("loginButton")->property("color").value<QColor>(), QColor(Qt::black));
        // While counting down, the send button is passed over.
        tap(XK_Tab);
        QTRY_VERIFY(find("loginButton")->hasActiveFocus());
        shoot(QStringLiteral("login-focused"));
        m_input.press(XK_Shift_L, true);
        tap(XK_Tab);
        m_input.press(XK_Shift_L, false);
        QTRY_VERIFY(typingIn("codeField"));
        tap(XK_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_fixture.auth().isLoggedIn(), 20000);
        QTRY_VERIFY(!form()->isLoading());
        // The window stays until the owner closes it.
        QVERIFY(window()->isVisible());
    }

    void whileLoggingIn()
    {
        show();
        type("phoneField", m_fixture.freshPhone());
        type("codeField", QStringLiteral("123456"));
        useService(m_standIn.base());
        m_standIn.holding = true;
        click("loginButton");
        QTRY_VERIFY(find("busyIndicator")->isVisible());
        QVERIFY(!find("loginButton")->isEnabled());
        QVERIFY(!find("sendButton")->isEnabled());
        QCOMPARE(find("loginButton")->property("color").value<QColor>(), QColor(Qt::black));
        // The indicator is white on the black button.
        QQuickItem *busy = find("busyIndicator");
        const qreal ratio = window()->devicePixelRatio();
        const QRectF area = busy->mapRectToScene(QRectF(0, 0, busy->width(), busy->height()));
        QTRY_VERIFY([&] {
            const QImage image = window()->grabWindow();
            for (int y = int(area.top() * ratio); y < int(area.bottom() * ratio); ++y)
                for (int x = int(area.left() * ratio); x < int(area.right() * ratio); ++x)
                    if (image.pixelColor(x, y).lightness() > 200)
                        return true;
            return false;
        }());
        shoot(QStringLiteral("logging-in"));
        m_standIn.holding = false;
        m_controller->close(); // the answer that comes later finds no form
    }

    void aWrongCodeShowsTheError()
    {
        show();
        type("phoneField", m_fixture.freshPhone());
        click("sendButton");
        QTRY_COMPARE_WITH_TIMEOUT(sendLabel(), QStringLiteral("60s"), 20000);
        const qreal gapWithout = find("loginButton")->y() - (find("codeField")->y() + find("codeField")->height());
        QCOMPARE(gapWithout, 36.0);
        QTRY_VERIFY(typingIn("codeField")); // the window moves the focus there once the code is out
        typeText(QStringLiteral("000000") == m_fixture.codeFor(form()->phone())
                                       ? QStringLiteral("111111") : QStringLiteral("000000"));
        QTRY_VERIFY_WITH_TIMEOUT(find("loginButton")->isEnabled(), 15000);
        click("loginButton");
        QTRY_VERIFY_WITH_TIMEOUT(find("errorLine")->isVisible(), 20000);
        QCOMPARE(find("errorLine")->property("text").toString(), QStringLiteral("验证码错误"));
        QTRY_COMPARE(find("loginButton")->y() - (find("errorLine")->y() + find("errorLine")->height()), 14.0);
        QCOMPARE(sendLabel(), QStringLiteral("60s")); // the countdown goes on
        shoot(QStringLiteral("error"));
    }

    void longTexts()
    {
        show();
        useService(m_standIn.base());
        type("phoneField", QStringLiteral("13800138000一二三四五六七八九十abcdefghijklmnopqrstuvwxyz0123456789"));
        QVERIFY(!find("sendButton")->isEnabled());
        form()->setPhone(QStringLiteral("一二三四五六七八九十百")); // 11 characters: may send
        click("sendButton");
        QTRY_VERIFY_WITH_TIMEOUT(find("errorLine")->isVisible(), 20000);
        QCOMPARE(form()->errorMessage(), StandInService::explanation);
        type("codeField", QStringLiteral("验证码验证码验证码验证码验证码验证码验证码验证码验证码"));
        // The error line wraps within the form and leaves room for the terms.
        QQuickItem *error = find("errorLine");
        QVERIFY(error->property("lineCount").toInt() >= 2);
        QVERIFY(error->mapToScene(QPointF(error->width(), 0)).x() <= 440);
        QQuickItem *button = find("loginButton");
        QVERIFY(button->mapToScene(QPointF(0, button->height())).y() < find("terms")->y());
        form()->setPhone(QStringLiteral("13800138000一二三四五六七八九十abcdefghijklmnopqrstuvwxyz0123456789"));
        shoot(QStringLiteral("long-texts"));
    }

    void closeButtonKeepsTheFormTheOwnersCloseEmptiesIt()
    {
        show();
        type("phoneField", QStringLiteral("13800138000"));
        QQuickView *first = window();
        first->close(); // the user's close button
        QTRY_VERIFY(!first->isVisible());
        show();
        QCOMPARE(window(), first);
        QCOMPARE(form()->phone(), QStringLiteral("13800138000"));

        m_controller->close();
        QVERIFY(!window());
        show();
        QCOMPARE(form()->phone(), QString());
    }

    // Keys typed as soon as the window appears, and again when it comes
    // back after its close button, land in the phone number.
    void typingAtOnceFillsThePhoneNumber()
    {
        show();
        QTRY_VERIFY(typingIn("phoneField"));
        m_input.type(QStringLiteral("1380013"));
        QTRY_COMPARE_WITH_TIMEOUT(form()->phone(), QStringLiteral("1380013"), 15000);
        shoot(QStringLiteral("typed-at-once"));
        m_input.click(find("codeField"));
        QTRY_VERIFY(typingIn("codeField"));
        window()->close();
        QTRY_VERIFY(!window()->isVisible());
        show();
        QTRY_VERIFY(typingIn("phoneField"));
        m_input.type(QStringLiteral("8000"));
        QTRY_COMPARE_WITH_TIMEOUT(form()->phone(), QStringLiteral("13800138000"), 15000);
        QCOMPARE(form()->code(), QString());
        // Brought forward while open, it keeps the field the user is in.
        m_input.click(find("codeField"));
        QTRY_VERIFY(typingIn("codeField"));
        show();
        QVERIFY(typingIn("codeField"));
    }

    // A window the user closed during the countdown offers a new code once
    // the minute is over.
    void theCountdownGoesOnWhileTheWindowIsClosed()
    {
        show();
        type("phoneField", m_fixture.freshPhone());
        click("sendButton");
        QTRY_COMPARE_WITH_TIMEOUT(sendLabel(), QStringLiteral("60s"), 20000);
        window()->close();
        QTRY_VERIFY(!window()->isVisible());
        m_timers.advance(60s);
        show();
        QCOMPARE(sendLabel(), QStringLiteral("获取"));
        QVERIFY(find("sendButton")->isEnabled());
    }

    void theApplicationIconStandsInForAMissingLogo()
    {
        QTemporaryDir empty;
        m_controller = std::make_unique<LoginWindowController>(m_fixture.auth(), m_timers, empty.path());
        show();
        QVERIFY(!find("logoOutline")->isVisible());
        QTRY_COMPARE(find("logoImage")->property("status").toInt(), 1); // Image.Ready
        shoot(QStringLiteral("no-logo"));
    }
};

PARLINO_TEST_MAIN_IMPL(TestLoginWindowDesktop, QGuiApplication)
#include "tst_loginwindow_desktop.moc"
