/*
 * Checks how the overlay's controller shows states, times them, places its window and answers its
 * buttons. Each test builds a Fixture, calls show on the controller and then reads the results
 * from three places: the view model, the fake platform and the list of posted notifications. Time
 * passes only when a test advances the manual clock, so the limits can be checked to the
 * millisecond without waiting. What must hold throughout is that each show replaces the timers of
 * the state before it.
 */
#include "shared/DebugLog.h"
#include "DebugLogText.h"
#include "ManualTimerSource.h"
#include "shared/NotificationCenter.h"
#include "app/overlay/OverlayWindowController.h"
#include "TestEnvironment.h"
#include "platform/fake/FakeOverlayWindowPlatform.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQuickView>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(OverlayState)

namespace {
using Screen = OverlayWindowPlatform::ScreenArea;
}

// The controller with a fake windowing system and a clock the test moves.
class TestOverlayWindowController : public QObject
{
    Q_OBJECT

    struct Fixture {
        // Platform and clock are handed to the controller, so both stand above it: they are built
        // before it and destroyed after it.
        FakeOverlayWindowPlatform platform;
        ManualTimerSource clock;
        std::unique_ptr<OverlayWindowController> controller;
        // One entry for each notification, in the order they came, written as name:word/wrong. A
        // suggestion of 甲 without a wrong form gives "AddHotWordSuggestion:甲".
        QStringList posted;
        QObject observer;

        Fixture()
        {
            controller = std::make_unique<OverlayWindowController>(platform, clock);
            // Both outcomes go into the same list, so a test sees their order and also notices one
            // that should not have been posted.
            for (const char *name : {"AddHotWordSuggestion", "CancelHotWordSuggestion"}) {
                const QString n = QString::fromLatin1(name);
                NotificationCenter::shared().observe(n, &observer, [this, n](const QVariantMap &info) {
                    // Each part is added only if its key is in the data, so a missing wrong form
                    // leaves no slash behind.
                    posted << n + (info.contains(QStringLiteral("word")) ? QStringLiteral(":") + info.value(QStringLiteral("word")).toString() : QString())
                            + (info.contains(QStringLiteral("wrong")) ? QStringLiteral("/") + info.value(QStringLiteral("wrong")).toString() : QString());
                });
            }
        }
        OverlayViewModel &model() { return *controller->viewModel(); }
        // The window may count as visible in Qt while the platform shows nothing of it, so both
        // must agree.
        bool onScreen() const { return controller->window()->isVisible() && !platform.showsNothing; }
    };

private slots:
    // Rows with a time are notices that hide on their own. The rows with -1 are states of ongoing
    // work, which must last until another show replaces them.
    void noticesEndByThemselves_data()
    {
        QTest::addColumn<OverlayState>("state");
        QTest::addColumn<int>("shownMs"); // -1: stays until the next show
        QTest::newRow("error stays 3 s") << OverlayState::error(QStringLiteral("网络错误")) << 3000;
        QTest::newRow("cancelled stays 1 s") << OverlayState::cancelled() << 1000;
        QTest::newRow("no speech stays 1.5 s") << OverlayState::noSpeech() << 1500;
        QTest::newRow("device switched stays 2 s") << OverlayState::deviceSwitched(QStringLiteral("USB Mic")) << 2000;
        QTest::newRow("no target stays 8 s") << OverlayState::noTarget(QStringLiteral("text")) << 8000;
        QTest::newRow("suggestion stays 8 s") << OverlayState::hotWordSuggestion(QStringLiteral("词"), std::nullopt) << 8000;
        QTest::newRow("recording stays") << OverlayState::recording() << -1;
        QTest::newRow("processing stays") << OverlayState::processing() << -1;
        QTest::newRow("AI processing stays") << OverlayState::aiProcessing() << -1;
    }
    void noticesEndByThemselves()
    {
        QFETCH(OverlayState, state);
        QFETCH(int, shownMs);
        Fixture f;
        f.controller->show(state, std::nullopt);
        QVERIFY(f.onScreen());
        // A state without a limit is watched for 600000 ms, which is ten minutes.
        const int until = shownMs < 0 ? 600000 : shownMs;
        // Stops one millisecond short of the limit: an error must still be there at 2999 ms and be
        // gone at 3000.
        f.clock.advance(std::chrono::milliseconds(until - 1));
        QCOMPARE(f.model().state(), state);
        f.clock.advance(1ms);
        if (shownMs < 0) {
            QCOMPARE(f.model().state(), state);
            QVERIFY(f.onScreen());
            return;
        }
        QCOMPARE(f.model().state(), OverlayState::hidden());
        QVERIFY(f.onScreen()); // the pill fades out first
        // The model is hidden at once, but the window stays up for another 200 ms. Taking it away
        // together with the state would cut the fade off.
        f.clock.advance(200ms);
        QVERIFY(!f.onScreen());
    }

    // Success and copied take the panel away just as hidden does. They differ in the Ask AI look,
    // which hidden clears and the other two leave for the next show.
    void hidingStatesTakeThePanelOffAfterTheFade_data()
    {
        QTest::addColumn<OverlayState>("state");
        QTest::addColumn<bool>("askAIAfter");
        QTest::newRow("hidden clears the Ask AI look") << OverlayState::hidden() << false;
        QTest::newRow("success keeps the Ask AI look") << OverlayState::success(QStringLiteral("好")) << true;
        QTest::newRow("copied keeps the Ask AI look") << OverlayState::copied(QStringLiteral("好")) << true;
    }
    void hidingStatesTakeThePanelOffAfterTheFade()
    {
        QFETCH(OverlayState, state);
        QFETCH(bool, askAIAfter);
        Fixture f;
        f.controller->show(OverlayState::recording(), true);
        // The level and the two seconds that follow give the model values other than zero, so that
        // the resets checked below have something to clear.
        f.model().pushAudioLevel(0.8f);
        f.clock.advance(2000ms);
        f.controller->show(state, std::nullopt);
        // Levels and seconds are cleared as soon as the state is shown, before the fade has run.
        QCOMPARE(f.model().audioLevels(), QList<float>(8, 0.0f));
        QCOMPARE(f.model().recordingSeconds(), 0);
        QCOMPARE(f.model().isAskAIMode(), askAIAfter);
        f.clock.advance(199ms);
        QVERIFY(f.onScreen());
        f.clock.advance(1ms);
        QVERIFY(!f.onScreen());
        // Passing no flag keeps the present look, so this show reveals whether the hide itself had
        // cleared it.
        f.controller->show(OverlayState::processing(), std::nullopt);
        QCOMPARE(f.model().isAskAIMode(), askAIAfter);
    }

    // The flag has three values: true and false set the look, and no value keeps it as it was. The
    // hidden state overrules the flag, so even true ends with the look cleared.
    void askAIFlag_data()
    {
        QTest::addColumn<std::optional<bool>>("first");
        QTest::addColumn<OverlayState>("next");
        QTest::addColumn<std::optional<bool>>("nextFlag");
        QTest::addColumn<bool>("askAI");
        QTest::newRow("no flag keeps the Ask AI look")
            << std::optional<bool>(true) << OverlayState::processing() << std::optional<bool>() << true;
        QTest::newRow("false clears it") << std::optional<bool>(true) << OverlayState::processing()
                                         << std::optional<bool>(false) << false;
        QTest::newRow("hidden with true still clears it")
            << std::optional<bool>(true) << OverlayState::hidden() << std::optional<bool>(true) << false;
    }
    void askAIFlag()
    {
        QFETCH(std::optional<bool>, first);
        QFETCH(OverlayState, next);
        QFETCH(std::optional<bool>, nextFlag);
        QFETCH(bool, askAI);
        Fixture f;
        f.controller->show(OverlayState::recording(), first);
        f.controller->show(next, nextFlag);
        QCOMPARE(f.model().isAskAIMode(), askAI);
    }

    // Seconds are whole ones, so 3500 ms count as 3. A second recording starts again from zero,
    // and its timer must take the place of the first.
    void recordingCountsSecondsWithOneTimer()
    {
        Fixture f;
        f.controller->show(OverlayState::recording(), false);
        f.clock.advance(3500ms);
        QCOMPARE(f.model().recordingSeconds(), 3);
        f.controller->show(OverlayState::recording(), false);
        QCOMPARE(f.model().recordingSeconds(), 0);
        // Were the first timer still running, it would tick 500 ms and 1500 ms from here and the
        // count after two seconds would be 4 instead of 2.
        QCOMPARE(f.clock.armedCount(), 1);
        f.clock.advance(2000ms);
        QCOMPARE(f.model().recordingSeconds(), 2);
        f.controller->show(OverlayState::processing(), std::nullopt);
        // Leaving the recording stops the count but keeps its value, so five more seconds change
        // nothing.
        f.clock.advance(5000ms);
        QCOMPARE(f.model().recordingSeconds(), 2);
    }

    // The error would end after 3000 ms, and 2000 of them have passed when processing replaces it.
    // The remaining second runs out inside the long advance below, where it must not hide the new
    // state.
    void anEarlierTimeOutNeverEndsALaterState()
    {
        Fixture f;
        f.controller->show(OverlayState::error(QStringLiteral("错")), std::nullopt);
        f.clock.advance(2000ms);
        f.controller->show(OverlayState::processing(), std::nullopt);
        f.clock.advance(10000ms);
        QCOMPARE(f.model().state(), OverlayState::processing());
        QVERIFY(f.onScreen());
    }

    void aiProcessingPicksALabelFromTheTable()
    {
        Fixture f;
        // Which label comes is left open, so the test repeats the show and asks only that the
        // label be one from the table.
        for (int i = 0; i < 20; ++i) {
            f.controller->show(OverlayState::aiProcessing(), true);
            QVERIFY(OverlayViewModel::aiProcessingLabels().contains(f.model().aiProcessingLabel()));
        }
    }

    // Follows a press on the copy button from the click to the empty screen. The press replaces
    // the notice's limit of 8 s: it comes after 3 s, the state ends one second later and the
    // window goes after the fade.
    void copyPutsTheWholeTextOnTheClipboardAndHides()
    {
        Fixture f;
        // Thirty characters are more than the 20 the pill displays, so a copy taken from the shown
        // text would fail the comparison.
        const QString text = QString(30, QChar(0x5b57));
        f.controller->show(OverlayState::noTarget(text), std::nullopt);
        QVERIFY(f.controller->isInteractive());
        f.clock.advance(3000ms);
        f.model().noTargetCopy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        // After the press the pill offers nothing more to click, so it gives up its input region
        // although it can still be seen.
        QVERIFY(!f.controller->isInteractive());
        QCOMPARE(f.platform.inputRegion, QRect());
        QCOMPARE(f.model().state(), OverlayState::noTarget(text)); // the pill shows its copied look
        f.clock.advance(1000ms);
        QCOMPARE(f.model().state(), OverlayState::hidden());
        f.clock.advance(200ms);
        QVERIFY(!f.onScreen());
        QVERIFY(debugLogText().contains(QStringLiteral("[Overlay] 复制按钮被点击")));
    }

    // The recording replaces a notice that had a text to copy. A late press must not fetch that
    // earlier text.
    void copyOutsideTheNoTargetStateDoesNothing()
    {
        Fixture f;
        // Puts a known text on the clipboard, so that an unwanted copy can be told from no copy.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        f.controller->show(OverlayState::noTarget(QStringLiteral("text")), std::nullopt);
        f.controller->show(OverlayState::recording(), std::nullopt);
        f.model().noTargetCopy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(f.model().state(), OverlayState::recording());
    }

    // A late press answers no suggestion: the pill has moved on.
    void answersOutsideASuggestionDoNothing()
    {
        // Neither answer may hide the recording or post the pair of the suggestion it replaced.
        Fixture f;
        f.controller->show(OverlayState::hotWordSuggestion(QStringLiteral("热词"), QString(QStringLiteral("热次"))), std::nullopt);
        f.controller->show(OverlayState::recording(), std::nullopt);
        f.model().hotWordAdd();
        f.model().hotWordCancel();
        QCOMPARE(f.model().state(), OverlayState::recording());
        QVERIFY(f.posted.isEmpty());
    }

    // Each row names what the user does, the notifications expected and the time until the state
    // is hidden. Adding leaves the pill up for a second, cancelling does not, and doing nothing
    // ends at the limit of 8 s.
    void suggestionOutcomes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("posted");
        QTest::addColumn<int>("hiddenAfterMs");
        // Each answer names the pair it answers, so the observer never takes another pair from the queue.
        QTest::newRow("add posts the pair once, then hides after 1 s") << "add" << QStringList{QStringLiteral("AddHotWordSuggestion:热词/热次")}
                                                                        << 1000;
        QTest::newRow("cancel posts a cancel and hides at once") << "cancel" << QStringList{QStringLiteral("CancelHotWordSuggestion:热词/热次")}
                                                                 << 0;
        QTest::newRow("time-out counts as a cancel") << "wait" << QStringList{QStringLiteral("CancelHotWordSuggestion:热词/热次")} << 8000;
    }
    void suggestionOutcomes()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, posted);
        QFETCH(int, hiddenAfterMs);
        Fixture f;
        f.controller->show(OverlayState::hotWordSuggestion(QStringLiteral("热词"), QString(QStringLiteral("热次"))), std::nullopt);
        QVERIFY(f.controller->isInteractive());
        // The action "wait" matches neither branch, so the suggestion is left to time out.
        if (action == QStringLiteral("add"))
            f.model().hotWordAdd();
        else if (action == QStringLiteral("cancel"))
            f.model().hotWordCancel();
        // For a cancel no time may pass, so the state must already be hidden below. In the other
        // rows the suggestion must still be up before the clock moves.
        if (hiddenAfterMs > 0) {
            QVERIFY(f.model().state().kind() == OverlayState::Kind::hotWordSuggestion);
            f.clock.advance(std::chrono::milliseconds(hiddenAfterMs));
        }
        QCOMPARE(f.model().state(), OverlayState::hidden());
        // Runs well past the limit of 8 s. If an answer left that timer running, a second
        // notification would turn up in the list.
        f.clock.advance(20000ms);
        QCOMPARE(f.posted, posted);
    }

    // Adding 甲 starts a hide due in 1000 ms. 乙 is shown before that, so it must survive that
    // moment and get its own full 8 s.
    void aFollowingSuggestionCancelsThePendingHide()
    {
        Fixture f;
        f.controller->show(OverlayState::hotWordSuggestion(QStringLiteral("甲"), std::nullopt), std::nullopt);
        f.model().hotWordAdd();
        f.controller->show(OverlayState::hotWordSuggestion(QStringLiteral("乙"), std::nullopt), std::nullopt);
        f.clock.advance(7999ms);
        QCOMPARE(f.model().state(), OverlayState::hotWordSuggestion(QStringLiteral("乙"), std::nullopt));
        QVERIFY(f.controller->isInteractive());
        // The last millisecond ends the second suggestion, which posts a cancel for 乙 and leaves
        // the answer to 甲 as it was.
        f.clock.advance(1ms);
        QCOMPARE(f.posted, (QStringList{QStringLiteral("AddHotWordSuggestion:甲"), QStringLiteral("CancelHotWordSuggestion:乙")}));
    }

    // The strip is centred across the whole screen but hangs on the bottom of the usable area. In
    // the first row x is (1920 - 420) / 2 = 750. The usable area ends at 1040, the pill ends 12
    // higher at 1028, the strip reaches 20 below the pill to 1048, and 78 less gives y = 970.
    void placement_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QRect>("strip");
        QTest::newRow("screen at the origin with a bottom panel")
            << Screen{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)} << QRect(750, 970, 420, 78);
        // The origin of the screen must be added on both axes, and y may start below zero: the
        // area ends at -300 + 1024 = 724, so the strip starts at 724 + 8 - 78 = 654.
        QTest::newRow("screen right of and above the origin")
            << Screen{QRect(1920, -300, 1280, 1024), QRect(1920, -300, 1280, 1024)} << QRect(2350, 654, 420, 78);
        QTest::newRow("screen below another one, with a dock")
            << Screen{QRect(0, 1080, 1600, 900), QRect(0, 1080, 1600, 860)} << QRect(590, 1870, 420, 78);
    }
    void placement()
    {
        QFETCH(Screen, screen);
        QFETCH(QRect, strip);
        Fixture f;
        f.platform.screen = screen;
        // With and without buttons, the panel is the same strip around the
        // pill: the pill 12 above the usable area's bottom, centred on the screen.
        for (const OverlayState &state : {OverlayState::recording(), OverlayState::noTarget(QStringLiteral("文字"))}) {
            f.controller->show(state, std::nullopt);
            QCOMPARE(f.controller->frame(), strip);
            QCOMPARE(f.controller->window()->geometry(), strip);
            // Tells the QML side how far the pill sits above the lower edge of the strip. It must
            // agree with pillRect, or clicks and drawing would drift apart.
            QCOMPARE(f.model().pillBottomInset(), 20.0);
            const int usableBottom = screen.available.y() + screen.available.height();
            // QRect::bottom() names the last row inside the rectangle, so one is added to get the
            // edge.
            QCOMPARE(f.controller->frame().y() + f.controller->pillRect().bottom() + 1, usableBottom - 12);
            QCOMPARE(f.controller->frame().x() + f.controller->pillRect().center().x(), screen.frame.center().x());
        }
    }

    // The panel is as wide as the pill, rounded up, plus 20 on each side, and at least 420. A pill
    // of 380 needs just 420, one of 381 needs 421, and 454.3 rounds up to 455 and needs 495.
    void theStripMakesRoomForALongPill_data()
    {
        QTest::addColumn<qreal>("pillWidth");
        QTest::addColumn<int>("panelWidth");
        QTest::newRow("a short pill keeps the smallest panel") << 200.0 << 420;
        QTest::newRow("a pill that just fits") << 380.0 << 420;
        QTest::newRow("one point more") << 381.0 << 421;
        QTest::newRow("a suggestion of 24 Chinese characters") << 454.0 << 494;
        QTest::newRow("a fractional width rounds up") << 454.3 << 495;
    }
    void theStripMakesRoomForALongPill()
    {
        QFETCH(qreal, pillWidth);
        QFETCH(int, panelWidth);
        Fixture f;
        const Screen screen = *f.platform.screen;
        f.controller->show(OverlayState::hotWordSuggestion(QStringLiteral("热词"), std::nullopt), std::nullopt);
        // Taken before the pill grows, as the height on the screen that the wider panel has to
        // keep.
        const int pillBottom = f.controller->frame().y() + f.controller->pillRect().bottom() + 1;
        f.model().setPillWidth(pillWidth);
        // Setting the width on the model is enough to resize the panel and its window; no further
        // show is needed.
        const QRect frame = f.controller->frame();
        QCOMPARE(frame.width(), panelWidth);
        QCOMPARE(frame.height(), 78);
        QCOMPARE(f.controller->window()->geometry(), frame);
        // Centred on the screen as before, the pill's bottom where it was,
        // and room for the halo and shadow on both sides.
        QVERIFY(qAbs(frame.x() + f.controller->pillRect().center().x() - screen.frame.center().x()) <= 1);
        // Only the width may change. A panel that moved up or down while growing would make the
        // pill jump.
        QCOMPARE(frame.y() + f.controller->pillRect().bottom() + 1, pillBottom);
        QVERIFY(f.controller->pillRect().left() >= 20);
        // QRect::right() is the last column inside the rectangle, hence the extra one taken off to
        // get the free space beside it.
        QVERIFY(frame.width() - f.controller->pillRect().right() - 1 >= 20);
        // The input region is given in the window's own coordinates, so it must fit in a rectangle
        // that starts at zero.
        QVERIFY(QRect(QPoint(), frame.size()).contains(f.platform.inputRegion));

        // Back to a short pill: back to the smallest panel.
        f.model().setPillWidth(120);
        // The panel shrinks again too: 120 + 40 is below the smallest width, so 420 applies.
        QCOMPARE(f.controller->frame().width(), 420);
        // A pill without buttons has the same strip.
        f.controller->show(OverlayState::recording(), std::nullopt);
        f.model().setPillWidth(pillWidth);
        QCOMPARE(f.controller->frame().width(), panelWidth);
    }

    // The input region decides which part of the window catches clicks, and an empty one lets none
    // in. It is set when a state with buttons is shown, follows the width of the pill, and is
    // emptied again by a state without buttons.
    void onlyThePillTakesClicksWhileItOffersButtons()
    {
        Fixture f;
        f.controller->show(OverlayState::processing(), std::nullopt);
        QCOMPARE(f.platform.inputRegion, QRect());
        f.controller->show(OverlayState::noTarget(QStringLiteral("文字")), std::nullopt);
        f.model().setPillWidth(200);
        // 420 wide: the pill of 200 sits at 110...310, 20 above the bottom.
        QCOMPARE(f.controller->pillRect(), QRect(110, 20, 200, 38));
        // The region is the pill grown by 8 on each side: 110 - 8 = 102 and 20 - 8 = 12 for the
        // corner, 200 + 16 = 216 and 38 + 16 = 54 for the size.
        QCOMPARE(f.platform.inputRegion, QRect(102, 12, 216, 54));
        f.controller->show(OverlayState::error(QStringLiteral("错")), std::nullopt);
        QCOMPARE(f.platform.inputRegion, QRect());
    }

    // Without a compositor the area around the pill cannot be transparent, so the window is cut to
    // the pill's capsule. The cut has to follow the width of the pill and be lifted once a
    // compositor runs.
    void withoutACompositorTheWindowIsClippedToThePill()
    {
        Fixture f;
        // Set before the first show, so that the panel starts out without one.
        f.platform.compositor = false;
        f.controller->show(OverlayState::processing(), std::nullopt);
        QVERIFY(!f.model().compositing());
        f.model().setPillWidth(120);
        // The capsule is the pill's rectangle in the window, with no margin, unlike the input
        // region.
        QCOMPARE(f.platform.visibleCapsule, f.controller->pillRect());
        QCOMPARE(f.platform.visibleCapsule.size(), QSize(120, 38));

        f.platform.compositor = true; // a compositor starts
        // Shown again after the change, and from this show on the model must report compositing
        // and the old capsule must be gone.
        f.controller->show(OverlayState::recording(), std::nullopt);
        QVERIFY(f.model().compositing());
        QCOMPARE(f.platform.visibleCapsule, QRect());

        // A second fixture, because the record of calls in the first already holds capsules from
        // the time without a compositor.
        Fixture composited;
        composited.controller->show(OverlayState::processing(), std::nullopt);
        QVERIFY(composited.model().compositing());
        // The whole window shows, transparent around the pill: no capsule.
        QCOMPARE(composited.platform.calls.filter(QStringLiteral("setVisibleCapsule")),
                 QStringList{QStringLiteral("setVisibleCapsule(0,0 0x0)")});
        QVERIFY(!composited.platform.showsNothing);
    }

    // With no screen to measure, the controller cannot work out a place. It then keeps the last
    // frame and inset and still shows the new state, so the notice is not lost.
    void withoutAScreenThePanelKeepsItsPlace()
    {
        Fixture f;
        f.controller->show(OverlayState::recording(), std::nullopt);
        const QRect before = f.controller->frame();
        const qreal inset = f.model().pillBottomInset();
        // Empties the optional, so the platform reports no screen from here on. The frame to
        // compare with was read before.
        f.platform.screen.reset();
        f.controller->show(OverlayState::noTarget(QStringLiteral("文字")), std::nullopt);
        QCOMPARE(f.controller->frame(), before);
        QCOMPARE(f.model().pillBottomInset(), inset);
        QVERIFY(f.onScreen());
    }

    // The platform may refuse a click region. The controller must then leave a line in the log,
    // and the test searches for its exact words, so the two have to be changed together.
    void aRefusedRegionIsLogged()
    {
        Fixture f;
        f.platform.failRegions = true;
        f.controller->show(OverlayState::noTarget(QStringLiteral("文字")), std::nullopt);
        QVERIFY(debugLogText().contains(QStringLiteral("[Overlay] 无法设置浮窗的点击区域")));
    }
};

// Runs under QGuiApplication, because the tests use the clipboard and real window objects.
PARLINO_TEST_MAIN_IMPL(TestOverlayWindowController, QGuiApplication)
#include "tst_overlaywindowcontroller.moc"
