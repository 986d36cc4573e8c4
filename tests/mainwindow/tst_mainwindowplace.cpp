// The main window under a window manager comes back where it was after its
// close button, again and again: kept hidden (reopened within minutes) and
// built anew (after the kept window was dropped). Its place is read from the
// X server, not from Qt.
#include "MainWindowEntry.h"
#include "TestEnvironment.h"
#include "mainwindow/MainWindowController.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

// Last: Xlib defines macros that clash with the names above.
#include "X11Windows.h"
#include "XTestInput.h"

namespace {

// Where the window's client area is on the screen, in the screen's pixels.
QPoint placeOnScreen(const QWindow *window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, ::Window(window->winId()), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XCloseDisplay(display);
    return {x, y};
}

} // namespace

class TestMainWindowPlace : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;
    std::unique_ptr<MainWindowEntry> m_main;
    XTestInput m_input;

    QQuickView *window() { return m_main->controller->window(); }

    void showAndSettle()
    {
        m_main->entry->show();
        QVERIFY(QTest::qWaitForWindowExposed(window(), 20000));
        // The window manager has framed it.
        QTRY_VERIFY_WITH_TIMEOUT(window()->frameMargins().top() > 0, 20000);
    }

    // Closes the window with the window manager's close, as its close button does.
    void closeByUser()
    {
        QPointer<QQuickView> shown = window();
        QVERIFY(X11Windows::close("塔维"));
        QTRY_VERIFY_WITH_TIMEOUT(!shown || !shown->isVisible(), 15000);
        // The entry drops or keeps it one turn later.
        QTest::qWait(100);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
        QVERIFY(m_input.isOpen());
        m_main = std::make_unique<MainWindowEntry>(m_fixture);
        showAndSettle();
        // Moved by its title bar off the centre, where the user wants it.
        const QRect frame = window()->frameGeometry();
        const qreal ratio = window()->devicePixelRatio();
        const QPoint grip(frame.center().x(), frame.top() + window()->frameMargins().top() / 2);
        const QPoint from = window()->framePosition();
        m_input.drag(grip * ratio, (grip + QPoint(-113, -57)) * ratio);
        QTRY_VERIFY_WITH_TIMEOUT(window()->framePosition().x() < from.x() - 50, 20000);
        QTest::qWait(300);
    }

    void comesBackWhereItWas_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept hidden") << true;
        QTest::newRow("built anew") << false;
    }
    void comesBackWhereItWas()
    {
        QFETCH(bool, kept);
        m_main->controller->setKeepAfterRelease(kept ? MainWindowController::defaultKeepAfterRelease
                                                     : std::chrono::milliseconds(0));
        const QPoint place = placeOnScreen(window());
        const QSize size = window()->size();
        for (int round = 1; round <= 6; ++round) {
            const QQuickView *before = window();
            closeByUser();
            QCOMPARE(window() == before, kept);
            showAndSettle();
            QTRY_COMPARE_WITH_TIMEOUT(placeOnScreen(window()), place, 5000);
            QCOMPARE(window()->size(), size);
        }
    }
};

PARLINO_TEST_MAIN_IMPL(TestMainWindowPlace, QGuiApplication)
#include "tst_mainwindowplace.moc"
