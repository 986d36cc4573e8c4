// The home page's weekly chart in a real window under a window manager
// (openbox): shown at its first size, the page left and come back to, then
// maximized and restored with a double click on the title bar, as a user
// does. At every size the seven bars are evenly spread and the group stays
// centred in its card. Screenshots of the maximized page go to
// artifacts/mainwindow/ of the build folder. Today's times on the page follow
// new figures while the window changes size.
#include "MainWindowEntry.h"
#include "TestEnvironment.h"
#include "mainwindow/MainWindowViewModel.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

#include <algorithm>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "X11Windows.h"
#include "XTestInput.h"

class TestHomeChartDesktop : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;
    std::unique_ptr<MainWindowEntry> m_main;
    XTestInput m_input;

    QQuickView *window() { return m_main->controller->window(); }
    QQuickItem *page()
    {
        QQuickItem *loader = window()->rootObject()->findChild<QQuickItem *>(QStringLiteral("page"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }
    void select(const QString &raw)
    {
        m_main->controller->viewModel()->setSelection(raw);
        QTRY_VERIFY(page() && page()->objectName() == raw + QStringLiteral("Page"));
    }

    static void collect(QQuickItem *root, const QString &name, QList<QQuickItem *> &found)
    {
        if (root->objectName() == name)
            found << root;
        for (QQuickItem *child : root->childItems())
            collect(child, name, found);
    }

    // A double click on the middle of the window's title bar, which openbox
    // answers by maximizing the window or restoring it.
    void doubleClickTitleBar()
    {
        const QRect frame = window()->frameGeometry();
        const int titleHeight = window()->geometry().top() - frame.top();
        QVERIFY2(titleHeight > 4, "the window manager gave the window no title bar");
        const qreal scale = window()->devicePixelRatio();
        const QPoint onTitle = (QPointF(frame.center().x(), frame.top() + titleHeight / 2.0) * scale).toPoint();
        m_input.doubleClick(onTitle);
    }

    // Turns the wheel over the page until the whole chart is on screen.
    void scrollToChart(QQuickItem *chart)
    {
        const auto chartBottom = [&] { return chart->mapToScene(QPointF(0, chart->height())).y(); };
        for (int turn = 0; turn < 40 && chartBottom() > window()->height(); ++turn)
            m_input.wheel(XTestInput::screenPoint(page()), 1);
        QTRY_VERIFY(chartBottom() <= window()->height());
    }

    // The bars' left and right edges in the chart card's coordinates, left to
    // right, once the window has drawn at its current size.
    QList<QPair<qreal, qreal>> barEdges(QQuickItem *chart)
    {
        QList<QQuickItem *> bars;
        collect(chart, QStringLiteral("bar"), bars);
        QList<QPair<qreal, qreal>> edges;
        for (const QQuickItem *bar : bars) {
            const QPointF left = bar->mapToItem(chart, QPointF(0, 0));
            edges.append({left.x(), left.x() + bar->width()});
        }
        std::sort(edges.begin(), edges.end());
        return edges;
    }

    // Seven bars, 32 wide, evenly spread (the same pitch from each bar to the
    // next), the group centred in the card; and the window shows them there.
    void checkChart(const QString &shot)
    {
        QQuickItem *chart = page()->findChild<QQuickItem *>(QStringLiteral("weeklyChart"));
        QVERIFY(chart);
        QTRY_COMPARE(chart->window()->contentItem()->width(), window()->width() * 1.0);
        scrollToChart(chart);
        QTest::qWait(300); // a frame at the new size and place
        const QList<QPair<qreal, qreal>> edges = barEdges(chart);
        QCOMPARE(edges.size(), 7);
        QStringList lefts;
        for (const auto &edge : edges)
            lefts << QString::number(edge.first);
        qInfo().noquote() << shot << "card" << chart->width() << "wide, bars from" << lefts.join(u' ');
        const qreal pitch = edges[1].first - edges[0].first;
        QVERIFY2(pitch >= 32 + 12 - 0.5, qPrintable(QStringLiteral("pitch %1").arg(pitch)));
        for (int i = 0; i < edges.size(); ++i) {
            QCOMPARE(edges[i].second - edges[i].first, 32.0);
            if (i > 0)
                QVERIFY2(qAbs(edges[i].first - edges[i - 1].first - pitch) <= 0.5,
                         qPrintable(QStringLiteral("bar %1 at %2, pitch %3").arg(i).arg(edges[i].first).arg(pitch)));
        }
        const qreal leftGap = edges.first().first;
        const qreal rightGap = chart->width() - edges.last().second;
        QVERIFY2(qAbs(leftGap - rightGap) <= 1.0,
                 qPrintable(QStringLiteral("card %1 wide: %2 left of the bars, %3 right of them")
                                .arg(chart->width()).arg(leftGap).arg(rightGap)));

        // What the screen shows: each bar's own colour at the place measured.
        const QImage image = window()->grabWindow();
        const qreal scale = window()->devicePixelRatio();
        QList<QQuickItem *> bars;
        collect(chart, QStringLiteral("bar"), bars);
        for (const QQuickItem *bar : bars) {
            const QPoint inside = (bar->mapToScene(QPointF(16, bar->height() - 2)) * scale).toPoint();
            const QColor drawn = image.pixelColor(inside);
            const QColor own = bar->property("color").value<QColor>();
            QVERIFY2(qAbs(drawn.red() - own.red()) + qAbs(drawn.green() - own.green()) + qAbs(drawn.blue() - own.blue())
                         < 12,
                     qPrintable(drawn.name() + QLatin1String(" drawn where a bar of ") + own.name() + QLatin1String(" should be")));
        }

        const int percent = qRound(scale * 100);
        QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
        QVERIFY(image.save(QStringLiteral(PARLINO_ARTIFACT_DIR "/%1-%2.png").arg(shot).arg(percent)));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
        m_main = std::make_unique<MainWindowEntry>(m_fixture);
        QVERIFY(m_input.isOpen());
        QVERIFY(m_fixture.signIn(m_fixture.freshPhone()));
        QVERIFY(m_fixture.dictate(3));
    }

    void barsStayCentredWhenMaximized()
    {
        m_main->entry->show();
        QVERIFY(QTest::qWaitForWindowExposed(window(), 20000));
        QCOMPARE(window()->size(), QSize(960, 640));
        QTRY_VERIFY_WITH_TIMEOUT(page() && page()->property("viewModel").value<QObject *>()->property("fetching") == false,
                                 10000);
        checkChart(QStringLiteral("home-chart-first-size"));
        if (QTest::currentTestFailed())
            return;

        // Another page and back: the home page is built again at the first size.
        select(QStringLiteral("history"));
        select(QStringLiteral("home"));
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("viewModel").value<QObject *>()->property("fetching") == false, 10000);

        doubleClickTitleBar();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::states("塔维").contains("_NET_WM_STATE_MAXIMIZED_HORZ"), 10000);
        const QRect available = window()->screen()->availableGeometry();
        QTRY_VERIFY_WITH_TIMEOUT(window()->width() >= available.width() - 20, 10000);
        checkChart(QStringLiteral("home-chart-maximized"));
        if (QTest::currentTestFailed())
            return;

        // Built afresh while maximized.
        select(QStringLiteral("hotWords"));
        select(QStringLiteral("home"));
        checkChart(QStringLiteral("home-chart-maximized-again"));
        if (QTest::currentTestFailed())
            return;

        doubleClickTitleBar();
        QTRY_VERIFY_WITH_TIMEOUT(!X11Windows::states("塔维").contains("_NET_WM_STATE_MAXIMIZED_HORZ"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(window()->size(), QSize(960, 640), 10000);
        checkChart(QStringLiteral("home-chart-restored"));
    }

    // Today's figures changing while the window changes size, as when the
    // statistics arrive just as the user resizes it: the efficiency card
    // shows each new pair of times, and the page is arranged again after
    // each change. Its rows once were a Repeater's over a model rebuilt with
    // every figure, inside a layout; Qt 6.4's layouts then arranged rows the
    // Repeater had already freed, and the window crashed.
    void timesFollowFiguresWhileResizing()
    {
        m_main->entry->show();
        QVERIFY(QTest::qWaitForWindowExposed(window(), 20000));
        select(QStringLiteral("home"));
        QQuickItem *card = page()->findChild<QQuickItem *>(QStringLiteral("efficiencyCard"));
        QVERIFY(card);
        // The minutes shown in the card, found among its items (a Repeater's
        // rows are not its QObject children).
        const auto shown = [card](const QString &name) {
            QList<QQuickItem *> found;
            collect(card, name, found);
            return found.size() == 1 ? found.first() : nullptr;
        };
        const QPointer<QQuickItem> firstVoiceMinutes = shown(QStringLiteral("voiceMinutes"));
        QVERIFY(firstVoiceMinutes);
        QQuickItem *root = window()->rootObject();
        const qreal width = root->width();
        QString voice;
        QString typing;
        for (int round = 0; round < 40; ++round) {
            voice = QStringLiteral("%1 min").arg(round);
            typing = QStringLiteral("%1 min").arg(3 * round + 1);
            card->setProperty("voiceText", voice);
            card->setProperty("typingText", typing);
            // What the event loop does before the next frame: objects let go
            // of with deleteLater are destroyed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The view's resize: the root item takes the new width at once.
            root->setWidth(width - 40 * (round % 3 + 1));
        }
        root->setWidth(width);
        const QQuickItem *voiceMinutes = shown(QStringLiteral("voiceMinutes"));
        const QQuickItem *typingMinutes = shown(QStringLiteral("typingMinutes"));
        QVERIFY(voiceMinutes && typingMinutes);
        QCOMPARE(voiceMinutes, firstVoiceMinutes.data()); // the same rows, given new times
        QCOMPARE(voiceMinutes->property("text").toString(), voice);
        QCOMPARE(typingMinutes->property("text").toString(), typing);
        QVERIFY(shown(QStringLiteral("voiceBar")) && shown(QStringLiteral("typingBar")));
    }

    void cleanupTestCase()
    {
        m_main->entry.reset();
        m_fixture.signOut();
    }
};

// Private folders (the service's accounts, the settings), as PARLINO_TEST_MAIN_IMPL
// makes them, but with the display's own scale: the 200 % run is the desktop's
// scaling setting (Xft.dpi), not a factor forced on Qt.
int main(int argc, char **argv)
{
    TestEnvironment environment;
    QGuiApplication app(argc, argv);
    TestHomeChartDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_homechartdesktop.moc"
