// The login window under a window manager (openbox): a drag on its
// background moves it, and after the button is released the window stays
// where it was left while the pointer goes on moving. Real pointer events
// (XTest).
#include "AccountFixture.h"
#include "ManualTimerSource.h"
#include "account/LoginWindowController.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class TestLoginWindowDrag : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;
    ManualTimerSource m_timers;
    std::unique_ptr<LoginWindowController> m_controller;
    Display *m_display = nullptr;

    QQuickView *window() { return m_controller->window(); }

    void moveTo(QPoint point)
    {
        XTestFakeMotionEvent(m_display, -1, point.x(), point.y(), CurrentTime);
        XFlush(m_display);
        QTest::qWait(30);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(m_display, 1, down, CurrentTime);
        XFlush(m_display);
        QTest::qWait(30);
    }
    // The window's top-left in device pixels, as the X server places it.
    QPoint placed()
    {
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(m_display, window()->winId(), DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        return {x, y};
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
        m_controller = std::make_unique<LoginWindowController>(m_fixture.auth(), m_timers);
        m_controller->showWindow();
        QVERIFY(QTest::qWaitForWindowActive(window(), 20000));
    }
    void cleanupTestCase()
    {
        m_controller->close();
        m_controller.reset();
        XCloseDisplay(m_display);
    }

    void dragOnTheBackgroundLetsGo()
    {
        QTest::qWait(500);
        const qreal dpr = window()->devicePixelRatio();
        const QPoint start = placed();
        // A point of the background, left of the fields.
        const QPoint grab = start + QPoint(12, qRound(window()->height() * dpr / 2));
        moveTo(grab);
        button(true);
        for (int step = 1; step <= 10; ++step)
            moveTo(grab + QPoint(8 * step, 6 * step));
        button(false);
        // The window went as far as the pointer did.
        const QPoint left = start + QPoint(80, 60);
        QTRY_COMPARE_WITH_TIMEOUT(placed(), left, 15000);
        for (int step = 1; step <= 10; ++step)
            moveTo(grab + QPoint(80 + 10 * step, 60 + 5 * step));
        QTest::qWait(1000);
        QCOMPARE(placed(), left);
    }
};

QTEST_MAIN(TestLoginWindowDrag)
#include "tst_loginwindow_drag.moc"
