#include "DebugLogText.h"
#include "ManualTimerSource.h"
#include "shared/NotificationCenter.h"
#include "app/overlay/OverlayWindowController.h"
#include "PillSettle.h"
#include "TestEnvironment.h"
#include "platform/linux/X11OverlayWindowPlatform.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QRasterWindow>
#include <QScreen>
#include <QPointer>
#include <QTest>

#include <atomic>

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

// The whole screen; its device pixel ratio maps our coordinates to its pixels.
QImage grabScreen(const QRect &area = QRect())
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect r = area.isNull() ? screen->geometry() : area;
    return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// The pixel of image (a grab of the screen from origin on) at a point in
// global device-independent coordinates.
QColor pixelAt(const QImage &image, const QPoint &origin, const QPointF &global)
{
    const QPointF local = (global - QPointF(origin)) * image.devicePixelRatio();
    return image.pixelColor(int(local.x()), int(local.y()));
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QByteArray describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toLatin1();
}

// How far a colour is from grey: its largest difference between channels.
int colourfulness(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    return std::max({r, g, b}) - std::min({r, g, b});
}

void click(const QPoint &global)
{
    // XTest counts in the screen's device pixels.
    const QPoint device = QPointF(QPointF(global) * QGuiApplication::primaryScreen()->devicePixelRatio()).toPoint();
    XTestFakeMotionEvent(display(), -1, device.x(), device.y(), CurrentTime);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XFlush(display());
}

} // namespace

// The pill in a real X11 session (Xvfb, no window manager, no compositor), at
// the scaling of the display it is given (100 % or 200 %).
class TestOverlayDesktop : public QObject
{
    Q_OBJECT

    std::unique_ptr<X11OverlayWindowPlatform> m_platform;
    ManualTimerSource m_clock; // states stay until the test moves on
    std::unique_ptr<OverlayWindowController> m_controller;
    TextWindow m_editor;
    const QColor m_editorColour{0x3a, 0x6e, 0xa5};

    QQuickItem *item(const char *objectName)
    {
        return m_controller->window()->rootObject()->findChild<QQuickItem *>(QLatin1String(objectName));
    }
    QPoint globalCenterOf(const char *objectName)
    {
        QQuickItem *found = item(objectName);
        return found ? found->mapToGlobal(QPointF(found->width() / 2, found->height() / 2)).toPoint() : QPoint();
    }
    // The pill's rectangle on the screen, in global coordinates.
    QRect globalPill() const { return m_controller->pillRect().translated(m_controller->frame().topLeft()); }

    bool settle() { return settlePill(*m_controller); }

    // Where this run's screenshots go: one folder per scale.
    QString artifactDir() const
    {
        return QStringLiteral(PARLINO_ARTIFACT_DIR "/%1").arg(qRound(m_controller->window()->devicePixelRatio() * 100));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_platform = std::make_unique<X11OverlayWindowPlatform>();
        m_controller = std::make_unique<OverlayWindowController>(*m_platform, m_clock);
        // The display's Xft.dpi (96 unless the run is at 200 %) sets the scale.
        const int dpi = qEnvironmentVariableIsSet("PARLINO_XFT_DPI") ? qEnvironmentVariableIntValue("PARLINO_XFT_DPI") : 96;
        QCOMPARE(m_controller->window()->devicePixelRatio(), dpi / 96.0);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Under the pill, down to the bottom of the screen.
        m_editor.setGeometry(screen.center().x() - 500, screen.y() + screen.height() - 400, 1000, 400);
        m_editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_editor, 20000));
        m_editor.requestActivate();
        QTRY_COMPARE(focusedWindow(), Window(m_editor.winId()));
    }

    void showingThePillNeverTakesTheFocus()
    {
        m_editor.raise();
        m_editor.requestActivate();
        QTRY_COMPARE(focusedWindow(), Window(m_editor.winId()));
        m_controller->show(OverlayState::noTarget(QStringLiteral("这段文字没有找到输入框")), std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window(), 20000));
        QVERIFY(settle());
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
        QVERIFY(debugLogText().contains(QStringLiteral("[HitTest] HIT point=(")));
    }

    void clicksOnAPillWithoutButtonsPassThrough()
    {
        m_controller->show(OverlayState::recording(), std::nullopt);
        QVERIFY(settle());
        const QPoint pill = globalPill().center();
        const int before = m_editor.presses;
        click(pill);
        QTRY_COMPARE(m_editor.presses, before + 1);
        QCOMPARE(focusedWindow(), Window(m_editor.winId()));
    }

    void withoutACompositorOnlyThePillIsDrawn()
    {
        m_editor.raise();
        m_controller->show(OverlayState::cancelled(), std::nullopt);
        QVERIFY(settle());
        QVERIFY(!m_controller->viewModel()->compositing());
        const QRect pill = globalPill();
        const QImage screen = grabScreen();
        QVERIFY(QDir().mkpath(artifactDir()));
        QVERIFY(screen.save(artifactDir() + QStringLiteral("/without-compositor-whole-screen.png")));
        const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
        // Beside the pill and in its rounded corners: the editor, not a black panel.
        QCOMPARE(pixelAt(screen, origin, QPointF(pill.left() - 20, pill.center().y())), m_editorColour);
        QCOMPARE(pixelAt(screen, origin, QPointF(pill.left() + 1, pill.top() + 1)), m_editorColour);
        QCOMPARE(pixelAt(screen, origin, QPointF(pill.right() - 1, pill.bottom() - 1)), m_editorColour);
        QCOMPARE(pixelAt(screen, origin, QPointF(pill.center().x(), pill.top() - 40)), m_editorColour);
        // On the whole pill, to its far end: its white fill.
        for (const QPointF &on : {QPointF(pill.left() + 19, pill.top() + 4), QPointF(pill.right() - 19, pill.bottom() - 4),
                                  QPointF(pill.right() - 4, pill.center().y())})
            QVERIFY2(pixelAt(screen, origin, on).lightness() > 240, describe(pixelAt(screen, origin, on)).constData());
    }

    // While the pill appears or hides it is drawn into one layer (for the
    // blur): the halo and the shadow must not be cut off at the pill's edge
    // and pop back in once the animation ends.
    void theAnimationLayerKeepsHaloAndShadow()
    {
        m_controller->show(OverlayState::processing(), false);
        QVERIFY(settle());
        m_controller->viewModel()->setCompositing(true); // the whole scene, as a compositor shows it
        const QRect pill = m_controller->pillRect();
        const QList<QPoint> probes{QPoint(pill.center().x(), pill.bottom() + 10), QPoint(pill.left() - 2, pill.center().y()),
                                   QPoint(pill.right() + 2, pill.center().y()), QPoint(pill.center().x(), pill.top() - 2)};
        const QImage steady = m_controller->window()->grabWindow();
        auto alphaAt = [](const QImage &image, const QPoint &p) {
            return qAlpha(image.pixel((QPointF(p) * image.devicePixelRatio()).toPoint()));
        };
        for (const QPoint &p : probes)
            QVERIFY2(alphaAt(steady, p) > 0, "nothing drawn beside the pill");

        // Hiding, slowed down so much that its first frames barely differ.
        QQmlExpression slow(qmlContext(m_controller->window()->rootObject()), m_controller->window()->rootObject(),
                            QStringLiteral("Motion.scale = 5000"));
        slow.evaluate();
        QVERIFY(!slow.hasError());
        m_controller->show(OverlayState::hidden(), std::nullopt);
        QQuickItem *group = item("pillGroup");
        QTRY_VERIFY(group->opacity() < 1);
        const QImage hiding = m_controller->window()->grabWindow();
        const qreal openness = group->opacity();
        QQmlExpression(qmlContext(m_controller->window()->rootObject()), m_controller->window()->rootObject(),
                       QStringLiteral("Motion.scale = 1"))
            .evaluate();
        m_controller->viewModel()->setCompositing(false);
        m_controller->show(OverlayState::processing(), false); // ends the slow animation
        QVERIFY(settle());
        QVERIFY(openness > 0.98); // grabbed at the start of the hide
        for (const QPoint &p : probes) {
            const int before = alphaAt(steady, p), after = alphaAt(hiding, p);
            QVERIFY2(std::abs(before - after) <= 8,
                     qPrintable(QStringLiteral("at (%1, %2): alpha %3 while shown, %4 while hiding")
                                    .arg(p.x()).arg(p.y()).arg(before).arg(after)));
        }
    }

    // Each state shows its own content, and a state change only shows one
    // content and hides another: the content of a state is the same object
    // every time it comes, showing the new state's text.
    void eachStateShowsItsOwnContentEveryTime()
    {
        struct Step {
            OverlayState state;
            const char *part; // the named text that tells the state
            QString text;     // what it reads
        };
        const QList<QList<Step>> rounds{
            {{OverlayState::recording(), "elapsed", QStringLiteral("0:00")},
             {OverlayState::processing(), "statusLabel", QStringLiteral("识别中…")},
             {OverlayState::aiProcessing(), "statusLabel", QString()}, // the label drawn for this show
             {OverlayState::noTarget(QStringLiteral("第一段没有输入框的文字")), "preview", QStringLiteral("第一段没有输入框的文字")},
             {OverlayState::error(QStringLiteral("麦克风不可用")), "errorText", QStringLiteral("麦克风不可用")},
             {OverlayState::cancelled(), "notice", QStringLiteral("已取消")},
             {OverlayState::noSpeech(), "notice", QStringLiteral("小柚好像没听见")},
             {OverlayState::deviceSwitched(QStringLiteral("USB Audio Device")), "notice",
              QStringLiteral("已切换至 USB Audio Device")},
             {OverlayState::hotWordSuggestion(QStringLiteral("Parlino"), QStringLiteral("帕里诺")), "suggestion",
              QStringLiteral("帕里诺→Parlino")}},
            {{OverlayState::hotWordSuggestion(QStringLiteral("热词"), std::nullopt), "suggestion", QStringLiteral("热词")},
             {OverlayState::deviceSwitched(QStringLiteral("内置麦克风")), "notice", QStringLiteral("已切换至 内置麦克风")},
             {OverlayState::noSpeech(), "notice", QStringLiteral("小柚好像没听见")},
             {OverlayState::cancelled(), "notice", QStringLiteral("已取消")},
             {OverlayState::error(QStringLiteral("网络连接失败")), "errorText", QStringLiteral("网络连接失败")},
             {OverlayState::noTarget(QStringLiteral("第二段")), "preview", QStringLiteral("第二段")},
             {OverlayState::aiProcessing(), "statusLabel", QString()},
             {OverlayState::processing(), "statusLabel", QStringLiteral("识别中…")},
             {OverlayState::recording(), "elapsed", QStringLiteral("0:00")}},
        };
        QQuickItem *contents = item("contents");
        QVERIFY(contents);
        QHash<QString, QPointer<QQuickItem>> made; // the content each state showed first
        for (const QList<Step> &round : rounds) {
            for (const Step &step : round) {
                const QByteArray what = step.state.description().toUtf8();
                m_controller->show(step.state, false);
                QVERIFY2(settle(), what.constData());
                QList<QQuickItem *> shown;
                for (QQuickItem *slot : contents->childItems()) {
                    if (slot->isVisible())
                        shown << slot;
                }
                QVERIFY2(shown.size() == 1, QByteArray(what + " shows " + QByteArray::number(shown.size()) + " contents").constData());
                QCOMPARE(shown.first()->opacity(), 1.0);
                QVERIFY2(!shown.first()->childItems().isEmpty(), what.constData());
                QQuickItem *content = shown.first()->childItems().first();
                const QString kind = m_controller->viewModel()->kind();
                if (!made.contains(kind))
                    made.insert(kind, content);
                QVERIFY2(made.value(kind) == content, QByteArray(what + " made a new content").constData());
                auto *part = content->findChild<QQuickItem *>(QLatin1String(step.part));
                QVERIFY2(part && part->isVisible(), what.constData());
                const QString expected = step.text.isNull() ? m_controller->viewModel()->aiProcessingLabel() : step.text;
                QCOMPARE(part->property("text").toString(), expected);
            }
        }
        QCOMPARE(made.size(), 9);
    }

    // A suggestion of 24 Chinese characters makes a pill wider than the
    // smallest compact panel: the panel grows, both buttons stay on it and
    // answer clicks.
    void aLongSuggestionKeepsItsButtonsOnThePanel()
    {
        const QString word = QStringLiteral("语音输入法在会议纪要里把专有名词识别得更加准确了");
        QCOMPARE(word.size(), 24);
        QList<QVariantMap> cancels;
        QObject observer;
        NotificationCenter::shared().observe(QStringLiteral("CancelHotWordSuggestion"), &observer,
                                             [&cancels](const QVariantMap &info) { cancels << info; });
        m_editor.raise();
        m_controller->show(OverlayState::hotWordSuggestion(word, std::nullopt), std::nullopt);
        QVERIFY(settle());
        const qreal pillWidth = m_controller->viewModel()->pillWidth();
        QVERIFY2(pillWidth > 420 - 2 * OverlayWindowController::stripInset, QByteArray::number(pillWidth).constData());
        const QRect frame = m_controller->frame();
        QCOMPARE(frame.width(), int(std::ceil(pillWidth)) + 2 * OverlayWindowController::stripInset);
        QCOMPARE(frame.size(), m_controller->window()->geometry().size());
        for (const char *name : {"addButton", "cancelButton"}) {
            QQuickItem *button = item(name);
            QVERIFY(button);
            const QRectF global(button->mapToGlobal(QPointF(0, 0)), button->size());
            QVERIFY2(QRectF(frame).contains(global), name);
        }
        const int before = m_editor.presses;
        click(globalCenterOf("cancelButton"));
        QTRY_COMPARE(cancels.size(), 1);
        QCOMPARE(m_controller->viewModel()->state().kind(), OverlayState::Kind::hidden);
        QCOMPARE(m_editor.presses, before);
    }

    // Once the pill has hidden, its panel draws nothing while another of the
    // application's windows animates (the main window's mascot blinking), and
    // the next show draws the pill again.
    void aHiddenPillDrawsNoFrame()
    {
        m_controller->show(OverlayState::processing(), false);
        QVERIFY(settle());
        m_controller->show(OverlayState::hidden(), std::nullopt);
        QQuickItem *group = item("pillGroup");
        QTRY_COMPARE(group->opacity(), 0.0);
        m_clock.advance(std::chrono::milliseconds(300));
        QVERIFY(!m_controller->isShowing());

        std::atomic<int> pillFrames{0}, blinkFrames{0};
        const auto count = [](std::atomic<int> &frames) { return [&frames] { ++frames; }; };
        QObject countingPill; // counts while it lives, whatever way the test ends
        QObject::connect(m_controller->window(), &QQuickWindow::frameSwapped, &countingPill, count(pillFrames),
                         Qt::DirectConnection);
        QQuickView blinking;
        blinking.setGeometry(40, 40, 200, 200);
        QQmlComponent scene(blinking.engine());
        scene.setData("import QtQuick\n"
                      "Rectangle { width: 200; height: 200; color: 'white'\n"
                      "  Rectangle { objectName: 'eye'; width: 20; height: 13; radius: 6; color: 'black'; opacity: 0\n"
                      "    SequentialAnimation on opacity { objectName: 'blink'; running: false; loops: 3\n"
                      "      NumberAnimation { to: 1; duration: 150 } NumberAnimation { to: 0; duration: 150 } } } }",
                      QUrl());
        blinking.setContent(QUrl(), &scene, scene.create());
        QObject::connect(&blinking, &QQuickWindow::frameSwapped, &blinking, count(blinkFrames), Qt::DirectConnection);
        blinking.show();
        QVERIFY(QTest::qWaitForWindowExposed(&blinking, 20000));
        auto *blink = blinking.rootObject()->findChild<QObject *>(QStringLiteral("blink"));
        QVERIFY(blink);
        blink->setProperty("running", true);
        QTRY_VERIFY_WITH_TIMEOUT(!blink->property("running").toBool(), 20000);
        QVERIFY2(blinkFrames >= 6, QByteArray::number(blinkFrames.load()).constData());
        QCOMPARE(pillFrames.load(), 0);

        m_controller->show(OverlayState::recording(), false);
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window(), 20000));
        QVERIFY(settle());
        const QRect pill = globalPill();
        const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
        const QColor onPill = pixelAt(grabScreen(), origin, QPointF(pill.right() - 4, pill.center().y()));
        QVERIFY2(onPill.lightness() > 240, describe(onPill).constData());
    }

    void screenshots_data()
    {
        QTest::addColumn<OverlayState>("state");
        QTest::addColumn<bool>("askAI");
        QTest::addColumn<QList<float>>("levels");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QByteArray>("tap"); // a button to press before the shot
        // One pixel that tells the state: its place from the pill's top left,
        // and the colour the screen shows there.
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("tolerance"); // the shimmer sweeps over the pill while the service works
        const QList<float> quiet(8, 0.0f);
        const QColor fill(255, 255, 255);
        // pillTextPrimary at 0.08 over white: the button's capsule; at 0.06: the error badge.
        const QColor button(237, 237, 237), badge(241, 241, 241);
        const QPoint leftEnd(8, 19);
        QTest::newRow("recording") << OverlayState::recording() << false
                                   << QList<float>{0.1f, 0.3f, 0.8f, 0.5f, 0.9f, 0.2f, 0.6f, 0.4f} << 75 << QByteArray()
                                   << leftEnd << fill << 4;
        QTest::newRow("recording-last-seconds") << OverlayState::recording() << false
                                                << QList<float>{0, 0.2f, 0.4f, 0.7f, 0.71f, 0.3f, 0, 0.1f} << 296
                                                << QByteArray() << leftEnd << fill << 4;
        QTest::newRow("recording-askai") << OverlayState::recording() << true
                                         << QList<float>{0.2f, 0.4f, 0.6f, 0.3f, 0.5f, 0.7f, 0.2f, 0.1f} << 12
                                         << QByteArray() << leftEnd << fill << 4;
        QTest::newRow("processing") << OverlayState::processing() << false << quiet << 0 << QByteArray() << leftEnd << fill << 30;
        QTest::newRow("aiprocessing") << OverlayState::aiProcessing() << true << quiet << 0 << QByteArray() << leftEnd
                                      << fill << 30;
        QTest::newRow("notarget") << OverlayState::noTarget(QStringLiteral("今天下午三点在会议室讨论新版本的发布计划"))
                                  << false << quiet << 0 << QByteArray() << QPoint(11, 19) << button << 4;
        QTest::newRow("notwhole") << OverlayState::notWhole(QStringLiteral("𠮷野家的会议纪要只写进去一半"))
                                  << false << quiet << 0 << QByteArray() << QPoint(11, 19) << button << 4;
        QTest::newRow("error") << OverlayState::error(QStringLiteral("网络连接失败，请检查网络设置后再试一次吧好吗"))
                               << false << quiet << 0 << QByteArray() << QPoint(20, 19) << badge << 4;
        QTest::newRow("cancelled") << OverlayState::cancelled() << false << quiet << 0 << QByteArray() << leftEnd << fill << 4;
        QTest::newRow("nospeech") << OverlayState::noSpeech() << false << quiet << 0 << QByteArray() << leftEnd << fill << 4;
        QTest::newRow("deviceswitched") << OverlayState::deviceSwitched(QStringLiteral("USB Audio Device")) << false
                                        << quiet << 0 << QByteArray() << leftEnd << fill << 4;
        QTest::newRow("hotwordsuggestion")
            << OverlayState::hotWordSuggestion(QStringLiteral("Parlino"), QStringLiteral("帕里诺")) << false << quiet << 0
            << QByteArray() << QPoint(11, 19) << button << 4;
        QTest::newRow("hotwordsuggestion-long")
            << OverlayState::hotWordSuggestion(QStringLiteral("语音输入法在会议纪要里把专有名词识别得更加准确了"),
                                               std::nullopt)
            << false << quiet << 0 << QByteArray() << QPoint(11, 19) << button << 4;
        QTest::newRow("hotwordsuggestion-added")
            << OverlayState::hotWordSuggestion(QStringLiteral("Parlino"), QStringLiteral("帕里诺")) << false << quiet << 0
            << QByteArray("addButton") << leftEnd << fill << 4;
        QTest::newRow("notarget-copied") << OverlayState::noTarget(QStringLiteral("今天下午三点开会")) << false << quiet
                                         << 0 << QByteArray("copyButton") << leftEnd << fill << 4;
        // These hide the pill: where it was, the editor shows again.
        QTest::newRow("success-hides-the-pill") << OverlayState::success(QStringLiteral("已输入")) << false << quiet << 0
                                                << QByteArray() << QPoint(22, 19) << m_editorColour << 4;
        QTest::newRow("copied-hides-the-pill") << OverlayState::copied(QStringLiteral("已复制")) << false << quiet << 0
                                               << QByteArray() << QPoint(22, 19) << m_editorColour << 4;
    }
    void screenshots()
    {
        QFETCH(OverlayState, state);
        QFETCH(bool, askAI);
        QFETCH(QList<float>, levels);
        QFETCH(int, seconds);
        QFETCH(QByteArray, tap);
        QFETCH(QPoint, probe);
        QFETCH(QColor, colour);
        QFETCH(int, tolerance);
        m_controller->show(OverlayState::hidden(), std::nullopt);
        m_clock.advance(std::chrono::milliseconds(300));
        QTest::qWait(300);
        m_controller->show(state, askAI);
        m_controller->viewModel()->setAudioLevels(levels);
        m_controller->viewModel()->setRecordingSeconds(seconds);
        const QString dir = artifactDir();
        QVERIFY(QDir().mkpath(dir));
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
        if (!state.showsPill()) {
            // Once the pill has faded the panel is unmapped till the next show.
            m_clock.advance(std::chrono::milliseconds(200));
            QColor seen;
            QTRY_VERIFY2((seen = pixelAt(grabScreen(), origin, globalPill().topLeft() + probe), near(seen, colour, tolerance)),
                         describe(seen).constData());
            QVERIFY(!m_controller->window()->isVisible());
            const QRect where = globalPill().adjusted(-40, -30, 40, 30);
            QVERIFY(grabScreen(where).save(dir + QLatin1Char('/') + name + QStringLiteral("-screen.png")));
            return;
        }
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window(), 20000));
        QVERIFY(settle());
        if (!tap.isEmpty()) {
            click(globalCenterOf(tap.constData()));
            // The button goes with the look it belongs to.
            QTRY_VERIFY(!item(tap.constData())->isVisible());
            QVERIFY(settle());
        }
        QCOMPARE(focusedWindow(), Window(m_editor.winId()));

        // What the X server shows over the editor without a compositor ...
        const QRect pill = globalPill();
        const QImage screen = grabScreen();
        QVERIFY(grabScreen(pill.adjusted(-40, -30, 40, 30)).save(dir + QLatin1Char('/') + name + QStringLiteral("-screen.png")));
        // ... and what the scene draws where a compositor blends it (over a light grey).
        const QRect inWindow = m_controller->pillRect().adjusted(-40, -30, 40, 30);
        m_controller->viewModel()->setCompositing(true);
        const QImage scene = m_controller->window()->grabWindow();
        m_controller->viewModel()->setCompositing(false);
        QVERIFY(!scene.isNull());
        const qreal sceneRatio = scene.devicePixelRatio();
        QImage region = scene.copy(QRectF(QPointF(inWindow.topLeft()) * sceneRatio, QSizeF(inWindow.size()) * sceneRatio)
                                       .toRect());
        region.setDevicePixelRatio(1);
        QImage shot(region.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(QColor(0xe4, 0xe4, 0xea));
        QPainter(&shot).drawImage(QPoint(0, 0), region);
        QVERIFY(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));

        const QColor seen = pixelAt(screen, origin, pill.topLeft() + probe);
        QVERIFY2(near(seen, colour, tolerance), QByteArray(describe(seen) + " is not " + describe(colour)).constData());
        // Every pixel on the pill is grey: its text and symbols are smoothed
        // without colour fringes (between the centres of its round ends, clear
        // of the outline).
        const qreal ratio = screen.devicePixelRatio();
        int darkest = 255, worst = 0;
        for (int y = int((pill.top() + 3) * ratio); y < int((pill.bottom() - 2) * ratio); ++y) {
            for (int x = int((pill.left() + 19) * ratio); x < int((pill.right() - 18) * ratio); ++x) {
                const QRgb c = screen.pixel(x - int(origin.x() * ratio), y - int(origin.y() * ratio));
                worst = std::max(worst, colourfulness(c));
                darkest = std::min(darkest, qGray(c));
            }
        }
        QVERIFY2(darkest < 230, "no text on the pill"); // the check below looked at something
        QVERIFY2(worst <= 6, QByteArray("a colour fringe of " + QByteArray::number(worst)).constData());
    }
};

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QGuiApplication app(argc, argv);
    TestOverlayDesktop tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_overlaydesktop.moc"
