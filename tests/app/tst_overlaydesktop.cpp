#include "shared/DebugLog.h"
#include "ManualOverlayClock.h"
#include "app/overlay/OverlayWindowController.h"
#include "TestEnvironment.h"
#include "platform/linux/X11OverlayWindowPlatform.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QRasterWindow>
#include <QScreen>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

Q_DECLARE_METATYPE(OverlayState)

namespace {

// The window of another application that has the keyboard focus and counts
// the clicks that reach it.
class TextWindow : public QRasterWindow
{
public:
    int presses = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(QPoint(), size()), QColor(0x3a, 0x6e, 0xa5));
        p.setPen(Qt::white);
        p.drawText(QRect(QPoint(), size()).adjusted(20, 20, -20, -20), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("文本编辑器"));
    }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

Display *display()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

Window focusedWindow()
{
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display(), &window, &revert);
    return window;
}

void click(const QPoint &global)
{
    XTestFakeMotionEvent(display(), -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XFlush(display());
}

} // namespace

// The pill in a real X11 session (Xvfb, no window manager, no compositor).
class TestOverlayDesktop : public QObject
{
    Q_OBJECT

    std::unique_ptr<X11OverlayWindowPlatform> m_platform;
    ManualOverlayClock m_clock; // states stay until the test moves on
    std::unique_ptr<OverlayWindowController> m_controller;
    TextWindow m_editor;

    QPoint globalCenterOf(const char *objectName)
    {
        auto *item = m_controller->window()->rootObject()->findChild<QQuickItem *>(QLatin1String(objectName));
        return item ? item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
    }

    void settle() { QTest::qWait(700); } // show animation, content fade and width spring

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_platform = std::make_unique<X11OverlayWindowPlatform>();
        m_controller = std::make_unique<OverlayWindowController>(*m_platform, m_clock);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        m_editor.setGeometry(screen.center().x() - 500, screen.bottom() - 400, 1000, 380);
        m_editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_editor));
        m_editor.requestActivate();
        QTRY_COMPARE(focusedWindow(), Window(m_editor.winId()));
    }

    void showingThePillNeverTakesTheFocus()
    {
        m_editor.raise();
        m_editor.requestActivate();
        QTRY_COMPARE(focusedWindow(), Window(m_editor.winId()));
        m_controller->show(OverlayState::noTarget(QStringLiteral("这段文字没有找到输入框")), std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window()));
        settle();
        QCOMPARE(focusedWindow(), Window(m_editor.winId()));
        QCOMPARE(QGuiApplication::focusWindow(), &m_editor);

        // Beside the pill, inside the panel: the click reaches the editor.
        const QRect frame = m_controller->frame();
        const int before = m_editor.presses;
        click(QPoint(frame.x() + 4, frame.y() + frame.height() / 2));
        QTRY_COMPARE(m_editor.presses, before + 1);

        // On the copy button: the pill answers, the focus stays.
        const QPoint copy = globalCenterOf("copyButton");
        QVERIFY(!copy.isNull());
        QGuiApplication::clipboard()->clear();
        click(copy);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("这段文字没有找到输入框"));
        QCOMPARE(m_editor.presses, before + 1);
        QTest::qWait(100);
        QCOMPARE(focusedWindow(), Window(m_editor.winId()));
        QCOMPARE(QGuiApplication::focusWindow(), &m_editor);
        QFile log(DebugLog::filePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("[HitTest] HIT point=(")));
    }

    void clicksOnAPillWithoutButtonsPassThrough()
    {
        m_controller->show(OverlayState::recording(), std::nullopt);
        settle();
        const QPoint pill = m_controller->frame().topLeft() + m_controller->pillRect().center();
        const int before = m_editor.presses;
        click(pill);
        QTRY_COMPARE(m_editor.presses, before + 1);
        QCOMPARE(focusedWindow(), Window(m_editor.winId()));
    }

    void withoutACompositorOnlyThePillIsDrawn()
    {
        m_editor.raise();
        m_controller->show(OverlayState::cancelled(), std::nullopt);
        settle();
        QVERIFY(!m_controller->viewModel()->compositing());
        const QRect pill = m_controller->pillRect().translated(m_controller->frame().topLeft());
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QColor editor(0x3a, 0x6e, 0xa5);
        // Beside the pill and in its rounded corner: the editor, not a black panel.
        QCOMPARE(screen.pixelColor(pill.left() - 20, pill.center().y()), editor);
        QCOMPARE(screen.pixelColor(pill.left() + 1, pill.top() + 1), editor);
        QCOMPARE(screen.pixelColor(pill.center().x(), pill.top() - 40), editor);
        // On the pill: its white fill.
        QVERIFY(screen.pixelColor(pill.left() + 19, pill.top() + 4).lightness() > 240);
    }

    void screenshots_data()
    {
        QTest::addColumn<OverlayState>("state");
        QTest::addColumn<bool>("askAI");
        QTest::addColumn<QList<float>>("levels");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QByteArray>("tap"); // a button to press before the shot
        const QList<float> quiet(8, 0.0f);
        QTest::newRow("recording") << OverlayState::recording() << false
                                   << QList<float>{0.1f, 0.3f, 0.8f, 0.5f, 0.9f, 0.2f, 0.6f, 0.4f} << 75 << QByteArray();
        QTest::newRow("recording-last-seconds") << OverlayState::recording() << false
                                                << QList<float>{0, 0.2f, 0.4f, 0.7f, 0.71f, 0.3f, 0, 0.1f} << 296 << QByteArray();
        QTest::newRow("recording-askai") << OverlayState::recording() << true
                                         << QList<float>{0.2f, 0.4f, 0.6f, 0.3f, 0.5f, 0.7f, 0.2f, 0.1f} << 12 << QByteArray();
        QTest::newRow("processing") << OverlayState::processing() << false << quiet << 0 << QByteArray();
        QTest::newRow("aiprocessing") << OverlayState::aiProcessing() << true << quiet << 0 << QByteArray();
        QTest::newRow("notarget") << OverlayState::noTarget(QStringLiteral("今天下午三点在会议室讨论新版本的发布计划"))
                                  << false << quiet << 0 << QByteArray();
        QTest::newRow("error") << OverlayState::error(QStringLiteral("网络连接失败，请检查网络设置后再试一次吧好吗"))
                               << false << quiet << 0 << QByteArray();
        QTest::newRow("cancelled") << OverlayState::cancelled() << false << quiet << 0 << QByteArray();
        QTest::newRow("nospeech") << OverlayState::noSpeech() << false << quiet << 0 << QByteArray();
        QTest::newRow("deviceswitched") << OverlayState::deviceSwitched(QStringLiteral("USB Audio Device"))
                                        << false << quiet << 0 << QByteArray();
        QTest::newRow("hotwordsuggestion")
            << OverlayState::hotWordSuggestion(QStringLiteral("Parlino"), QStringLiteral("帕里诺")) << false << quiet << 0 << QByteArray();
        QTest::newRow("hotwordsuggestion-added")
            << OverlayState::hotWordSuggestion(QStringLiteral("Parlino"), QStringLiteral("帕里诺")) << false << quiet << 0
            << QByteArray("addButton");
        QTest::newRow("notarget-copied") << OverlayState::noTarget(QStringLiteral("今天下午三点开会")) << false << quiet << 0
                                         << QByteArray("copyButton");
        QTest::newRow("success-hides-the-pill") << OverlayState::success(QStringLiteral("已输入")) << false << quiet << 0
                                                << QByteArray();
        QTest::newRow("copied-hides-the-pill") << OverlayState::copied(QStringLiteral("已复制")) << false << quiet << 0
                                               << QByteArray();
    }
    void screenshots()
    {
        QFETCH(OverlayState, state);
        QFETCH(bool, askAI);
        QFETCH(QList<float>, levels);
        QFETCH(int, seconds);
        QFETCH(QByteArray, tap);
        m_controller->show(OverlayState::hidden(), std::nullopt);
        m_clock.advance(std::chrono::milliseconds(300));
        QTest::qWait(300);
        m_controller->show(state, askAI);
        m_controller->viewModel()->setAudioLevels(levels);
        m_controller->viewModel()->setRecordingSeconds(seconds);
        const QString dir = QStringLiteral(PARLINO_ARTIFACT_DIR);
        QVERIFY(QDir().mkpath(dir));
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        if (!state.showsPill()) {
            // The panel leaves the screen once the pill has faded.
            m_clock.advance(std::chrono::milliseconds(200));
            QTRY_VERIFY(!m_controller->window()->isVisible());
            const QRect where = m_controller->pillRect().adjusted(-40, -30, 40, 30).translated(m_controller->frame().topLeft());
            QVERIFY(QGuiApplication::primaryScreen()
                        ->grabWindow(0, where.x(), where.y(), where.width(), where.height())
                        .save(dir + QLatin1Char('/') + name + QStringLiteral("-screen.png")));
            return;
        }
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window()));
        settle();
        if (!tap.isEmpty()) {
            click(globalCenterOf(tap.constData()));
            settle();
        }
        QCOMPARE(focusedWindow(), Window(m_editor.winId()));

        const QRect around = m_controller->pillRect().adjusted(-40, -30, 40, 30);
        // What the X server shows over the editor without a compositor ...
        const QRect global = around.translated(m_controller->frame().topLeft());
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), global.width(),
                                                                            global.height());
        QVERIFY(screen.save(dir + QLatin1Char('/') + name + QStringLiteral("-screen.png")));
        // ... and what the scene draws where a compositor blends it (over a light grey).
        m_controller->viewModel()->setCompositing(true);
        const QImage scene = m_controller->window()->grabWindow();
        m_controller->viewModel()->setCompositing(false);
        QVERIFY(!scene.isNull());
        QImage shot(around.size() * scene.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(QColor(0xe4, 0xe4, 0xea));
        QPainter(&shot).drawImage(QPoint(0, 0), scene, QRect(around.topLeft() * scene.devicePixelRatio(), shot.size()));
        QVERIFY(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "No X display: skipped\n");
        return 77;
    }
    TestEnvironment environment;
    QGuiApplication app(argc, argv);
    TestOverlayDesktop tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_overlaydesktop.moc"
