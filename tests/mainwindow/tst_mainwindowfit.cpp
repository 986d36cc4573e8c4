// The main window under a window manager on a screen smaller than its
// preferred size (a laptop at 200 %): it opens, and comes back after its
// close button, with its frame and title bar inside the screen's free area,
// and its title bar moves it. Screenshots of the screen go to
// artifacts/mainwindow/ of the build folder.
#include "ItemTree.h"
#include "MainWindowEntry.h"
#include "TestEnvironment.h"
#include "mainwindow/MainWindowController.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

// Last: Xlib defines macros that clash with the names above.
#include "X11Windows.h"
#include "XTestInput.h"

class TestMainWindowFit : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;
    std::unique_ptr<MainWindowEntry> m_main;
    XTestInput m_input;

    QQuickView *window() { return m_main->controller->window(); }
    QRect available() { return window()->screen()->availableGeometry(); }
    // The frame the window manager drew round the window, title bar included, inside the free area.
    bool fits()
    {
        return window()->frameMargins().top() > 0 && available().contains(window()->frameGeometry());
    }

    void shoot(const QString &name)
    {
        QTest::qWait(500);
        const QImage image = window()->screen()->grabWindow(0).toImage();
        QVERIFY(!image.isNull());
        const int scale = qRound(window()->devicePixelRatio() * 100);
        QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
        QVERIFY(image.save(QStringLiteral(PARLINO_ARTIFACT_DIR "/fit-%1-%2.png").arg(name).arg(scale)));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
        m_main = std::make_unique<MainWindowEntry>(m_fixture);
        QVERIFY(m_input.isOpen());
        // A screen with less room than the window's preferred size.
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QVERIFY(screen.width() < MainWindowController::minimumWidth || screen.height() < MainWindowController::minimumHeight);
    }

    void opensInsideTheScreen()
    {
        m_main->entry->show();
        QVERIFY(QTest::qWaitForWindowExposed(window(), 20000));
        QTRY_VERIFY2_WITH_TIMEOUT(fits(), qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                                                         .arg(window()->frameGeometry().x())
                                                         .arg(window()->frameGeometry().y())
                                                         .arg(window()->frameGeometry().width())
                                                         .arg(window()->frameGeometry().height())
                                                         .arg(available().width())
                                                         .arg(available().height())),
                                  20000);
        QVERIFY(window()->minimumSize().height() <= available().height());
        // The sidebar's tip card is whole inside the window, or left out where it has no room.
        QQuickItem *tips = itemNamed(window()->contentItem(), QStringLiteral("tips"));
        QVERIFY(tips);
        QQuickItem *navigation = itemNamed(window()->contentItem(), QStringLiteral("navigation"));
        const QRectF tipsShown = tips->mapRectToScene(QRectF(0, 0, tips->width(), tips->height()));
        const QRectF navigationShown = navigation->mapRectToScene(QRectF(0, 0, navigation->width(), navigation->height()));
        QVERIFY2(!tips->isVisible()
                     || (QRectF(QPointF(0, 0), window()->size()).contains(tipsShown)
                         && tipsShown.top() >= navigationShown.bottom()),
                 qPrintable(QStringLiteral("tips %1..%2 in %3").arg(tipsShown.top()).arg(tipsShown.bottom())
                                .arg(window()->height())));
        shoot(QStringLiteral("first"));
    }

    // Dragged by its title bar half off the screen and closed, it comes back
    // inside the screen at the size it had.
    void titleBarMovesItAndItComesBackInside()
    {
        const QRect frame = window()->frameGeometry();
        const qreal ratio = window()->devicePixelRatio();
        const QPoint grip(frame.center().x(), frame.top() + window()->frameMargins().top() / 2);
        const QPoint shift(available().width() / 3, available().height() / 3);
        m_input.drag(grip * ratio, (grip + shift) * ratio);
        QTRY_VERIFY_WITH_TIMEOUT(window()->framePosition().x() > frame.x() + shift.x() / 2, 20000);
        QVERIFY(!available().contains(window()->frameGeometry()));
        const QSize size = window()->size();

        QPointer<QQuickView> shown = window();
        QVERIFY(X11Windows::close("塔维"));
        QTRY_VERIFY_WITH_TIMEOUT(!shown, 15000);
        m_main->entry->show();
        QVERIFY(QTest::qWaitForWindowExposed(window(), 20000));
        QTRY_VERIFY_WITH_TIMEOUT(fits(), 20000);
        QCOMPARE(window()->size(), size);
        shoot(QStringLiteral("restored"));
    }
};

PARLINO_TEST_MAIN_IMPL(TestMainWindowFit, QGuiApplication)
#include "tst_mainwindowfit.moc"
