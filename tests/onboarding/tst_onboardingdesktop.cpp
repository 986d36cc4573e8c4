// The onboarding window in a real X11 session: its shape, that it cannot be
// closed, keys pressed through XTest reaching the hot-key pages (which pause
// the dictation hot key meanwhile), the result box taking typed text, the
// end of the guide, and a screenshot of every page and state in
// artifacts/onboarding/ of the build folder.
#include "HeldBus.h"
#include "ItemTree.h"
#include "TestEnvironment.h"
#include "onboarding/HotKeySetupViewModel.h"
#include "onboarding/HotKeyTestViewModel.h"
#include "onboarding/MicTestViewModel.h"
#include "onboarding/OnboardingWindowController.h"
#include "onboarding/PermissionsViewModel.h"
#include "platform/KeyEventSource.h"
#include "platform/fake/FakeAudioBackend.h"
#include "platform/fake/FakePermissions.h"
#include "shared/NotificationCenter.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "shared/TimerSource.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "AwaitTask.h"
#include "XTestInput.h"

// Drives one guide window from the permissions page to its end, checking view models, settings,
// posted notifications and the items drawn. Qt Test runs the slots in declaration order and later
// ones build on earlier ones: page, stored hot key and notification counts carry over, so a slot
// cannot be moved or run by itself. initTestCase sets the controller on fake permissions and audio
// but on the platform's own key source, so a key faked at the X server travels through that source
// into the view models. Counts run on from slot to slot, so checks compare them with a baseline or
// with each other.
class TestOnboardingDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // m_settings, m_permissions and m_audio are handed to m_controller and declared before it.
    // Members are destroyed in reverse order, so all three outlive it.
    std::unique_ptr<Settings> m_settings;
    // A slot writes states here, then refreshes the guide. With held set, a request to enable the
    // accessibility bus stays unanswered until gate is started.
    HeldBus m_permissions;
    FakeAudioBackend m_audio;
    std::unique_ptr<OnboardingWindowController> m_controller;
    // The test's own X connection, separate from the one Qt holds; key() sends through it.
    Display *m_display = nullptr;
    XTestInput m_input;
    // Notification name to number of posts. A name not yet posted has no entry, and posted() reads
    // it as 0.
    QMap<QString, int> m_posted;
    int m_completions = 0;

    // Null until show() has run and again once the guide is finished, so the helpers that go
    // through it work only in between.
    QQuickView *window() { return m_controller->window(); }
    OnboardingViewModel *guide() { return m_controller->viewModel(); }
    // Looks up by objectName at any depth below the root object and gives null when there is none.
    // findChild follows QObject parents, which need not match the visual tree.
    QQuickItem *find(const char *name)
    {
        return window()->rootObject()->findChild<QQuickItem *>(QLatin1String(name));
    }
    int posted(const char *name) { return m_posted.value(QString::fromLatin1(name)); }
    // An absent cap gives an invalid QVariant, which reads as an empty string or false, so a
    // retrying check can wait for a cap to be drawn instead of crashing on a null item.
    QVariant keyCap(const char *name, const char *property)
    {
        QQuickItem *cap = itemNamed(window()->contentItem(), QLatin1String(name));
        return cap ? cap->property(property) : QVariant();
    }

    // Sends one half of a key stroke to the X server, where it counts like one from a keyboard.
    // The server keeps a key down until its release comes, so a press without one would leave the
    // key held for the slots after. XTest wants a key code, which the current keyboard map gives
    // for the keysym.
    void key(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), down, CurrentTime);
        // Xlib buffers requests; without the flush the event could stay in this process while a
        // QTRY loop waits for its effect.
        XFlush(m_display);
    }

    // Takes a dot number, not a page number: dot 3 is page 4, since the set-up page has no dot of
    // its own. x is 0 when the page is in place, so clicks after this hit items at rest. A failed
    // QTRY returns from this helper alone, and the calling slot goes on.
    void goTo(int dot, const char *pageName)
    {
        guide()->flow()->navigateToDot(dot);
        QTRY_VERIFY(find(pageName) && find(pageName)->isVisible() && find(pageName)->x() == 0);
    }

    // Hands the click to the window from inside this process, so it does not pass the X server as
    // key() does.
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        // mouseClick takes a position in the window, so the item's centre is mapped out of its own
        // coordinates first.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    }

    // Rows under the edge of the permissions list show a scroll bar.
    void checkScrollCue()
    {
        QQuickItem *list = find("permissionList");
        // The bar is judged once the list has stopped moving. Whether it is due is worked out from
        // the two heights, so the check holds whatever height the list is given.
        QTRY_VERIFY(!list->property("moving").toBool());
        const bool overflows = list->property("contentHeight").toReal() > list->height();
        QQuickItem *cue = find("permissionListScroll");
        QVERIFY(cue);
        QTRY_COMPARE(cue->isVisible(), overflows);
    }
    // Every text the window shows now.
    static void collectTexts(QQuickItem *item, QStringList &texts)
    {
        // isVisible() is false for an item whose parent is hidden, so the whole branch can be
        // skipped. Opacity does not count: a fully transparent item still contributes its text.
        if (!item->isVisible())
            return;
        // Items without a text property give an invalid QVariant, and the type check passes them
        // over.
        const QVariant text = item->property("text");
        if (text.typeId() == QMetaType::QString && !text.toString().isEmpty())
            texts.append(text.toString());
        for (QQuickItem *child : item->childItems())
            collectTexts(child, texts);
    }
    // One text per line, so a failure message prints the whole window readably and a search for a
    // phrase cannot match across two items.
    QString shownText()
    {
        QStringList texts;
        collectTexts(window()->contentItem(), texts);
        return texts.join(u'\n');
    }
    // Run after an assignment to m_permissions.states and waited for to the end, so the lines that
    // follow see the guide on the new states.
    void refreshPermissions() { awaitTask(guide()->permissions()->refresh()); }

    // Lets animations and images settle, then saves the window.
    void shoot(const QString &name)
    {
        QTest::qWait(600);
        const QImage image = window()->grabWindow();
        QVERIFY(!image.isNull());
        // The device pixel ratio goes into the file name as a percentage, so runs at different
        // scales do not overwrite one another: ratio 1.25 and the name ready give ready-125.png.
        const int scale = qRound(window()->devicePixelRatio() * 100);
        // save() does not create folders, so the path is made first.
        QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
        QVERIFY(image.save(QStringLiteral(PARLINO_ARTIFACT_DIR "/%1-%2.png").arg(name).arg(scale)));
    }

private slots:
    void initTestCase()
    {
        // XTest events go to the X server. Under another platform plugin the window would not
        // receive them, so a failure here skips the slots.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings.ini")));
        // 54 is the code of right Super, the key the test page asks for first.
        m_settings->registerDefaults({{SettingsKeys::hotKeyType, QStringLiteral("modifier")}, {SettingsKeys::hotKeyCode, 54},
                                      {SettingsKeys::hotKeyModifiers, 0}});
        // Starts as finished, so that a false after show() proves that showing the guide reset it.
        m_settings->setValue(SettingsKeys::onboardingCompleted, true);
        // The very long name tries the layout of a row, and six devices are more than the list
        // shows at once, so it has to scroll.
        m_audio.devices = {
            {1, QStringLiteral("内置麦克风"), QStringLiteral("builtin"), false, true},
            {2, QStringLiteral("USB 会议全向麦克风阵列（带回声消除与降噪功能的超长设备名称）Model X-2000"), QStringLiteral("usb")},
            {3, QStringLiteral("Bluetooth Headset"), QStringLiteral("bt")},
            {4, QStringLiteral("HDMI 显示器麦克风"), QStringLiteral("hdmi")},
            {5, QStringLiteral("网络摄像头麦克风"), QStringLiteral("webcam")},
            {6, QStringLiteral("虚拟麦克风"), QStringLiteral("virtual")},
        };
        m_audio.defaultDevice = 1;
        // Counting starts before the controller exists, so none of its posts is missed. The
        // callbacks outlive their turn of the loop, hence key is captured by value.
        for (const char *name : {"HotKeyPauseRequested", "HotKeyResumeRequested", "HotKeyConfigChanged",
                                 "OnboardingReadyForRecording"}) {
            const QString key = QString::fromLatin1(name);
            NotificationCenter::shared().observe(key, this, [this, key](const QVariantMap &) { ++m_posted[key]; });
        }
        // Requests for the bus are not held back until permissionStates asks for it.
        m_permissions.held = false;
        m_controller = std::make_unique<OnboardingWindowController>(OnboardingWindowController::Services{
            *m_settings, m_permissions, m_audio, KeyEventSource::create(), TimerSource::system()});
        m_controller->onCompleted = [this] { ++m_completions; };
    }
    void cleanupTestCase() { XCloseDisplay(m_display); }

    void aFixedWindowWithoutTitleBar()
    {
        // No window is built before show().
        QVERIFY(!m_controller->window());
        m_controller->show();
        QVERIFY(QTest::qWaitForWindowExposed(window(), 20000));
        // QML that fails to load leaves its errors here and no usable items, so this is asked
        // before anything is looked up.
        QVERIFY(window()->errors().isEmpty());
        QVERIFY(window()->flags() & Qt::FramelessWindowHint);
        // Its designed size where the screen has room, else shrunk whole
        // (200 % on 1920×1080, 1024×600), inside the screen's free area.
        const QRect available = window()->screen()->availableGeometry();
        const double scale = window()->contentItem()->scale();
        // In a free area of 1024×600 the height decides: 600 / 630 is about 0.952, less than 1.0
        // and 1024 / 468. The width is then 468 × 0.952, about 445.7, which int() cuts to 445.
        QCOMPARE(scale, std::min({1.0, available.width() / 468.0, available.height() / 630.0}));
        QCOMPARE(window()->size(), QSize(int(468 * scale), int(630 * scale)));
        // An equal minimum and maximum leave the window manager nothing to resize.
        QCOMPARE(window()->minimumSize(), window()->size());
        QCOMPARE(window()->maximumSize(), window()->size());
        // Retried because the window manager may still move the window after it is exposed.
        QTRY_VERIFY2(available.contains(window()->geometry()),
                     qPrintable(QStringLiteral("window %1,%2 %3x%4 on %5x%6")
                                    .arg(window()->x()).arg(window()->y()).arg(window()->width())
                                    .arg(window()->height()).arg(available.width()).arg(available.height())));
        // The page's title and the dots below are in the window.
        const QRectF shown(QPointF(0, 0), window()->size());
        for (const char *name : {"pageDots", "permissionsPage"}) {
            QQuickItem *item = find(name);
            QVERIFY(item);
            // The rectangle is drawn in by one unit on each side, so rounding at a fractional
            // scale does not count as sticking out.
            QVERIFY2(shown.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(1, 1, -1, -1)),
                     name);
        }
        shoot(QStringLiteral("window-fit-%1x%2").arg(available.width()).arg(available.height()));
        // A guide quit half-way is offered again.
        QCOMPARE(m_settings->value(SettingsKeys::onboardingCompleted), QVariant(false));
        QVERIFY(find("permissionsPage"));
    }

    // QWindow::close() gives false when the close event is refused. The wait lets a hide or
    // deletion that was merely queued take effect before the window is checked.
    void closeRequestsAreRefused()
    {
        QVERIFY(!window()->close());
        QTest::qWait(200);
        QVERIFY(window()->isVisible());
        QVERIFY(m_controller->window());
    }

    // Sets one combination of states after another and checks which card or row it opens. The
    // values are, in order, microphone, key events, accessibility bus, screen capture and Wayland;
    // those left out take their defaults. It ends with the first four granted, which
    // microphonePage needs to click on.
    void permissionStates()
    {
        m_permissions.states = {};
        refreshPermissions();
        shoot(QStringLiteral("permissions-missing"));
        // With nothing granted accessibility is a plain row; in the states below, which have the
        // microphone, it opens as a card.
        QVERIFY(find("axRow")->isVisible());
        QVERIFY(!find("axCard")->isVisible());
        // A click while required permissions are missing must not turn the page. The short wait
        // gives a wrong turn time to happen.
        click(find("continueButton"));
        QTest::qWait(100);
        QCOMPARE(guide()->flow()->currentPage(), 0);

        // The accessibility card draws the switch this application turns on
        // itself, not a settings pane of another system.
        m_permissions.states = {true, true, false, false};
        // Set before the click, so that the request to turn the bus on is refused.
        m_permissions.busCanBeEnabled = false;
        refreshPermissions();
        QTRY_VERIFY(find("axCard")->isVisible());
        QVERIFY2(!shownText().contains(QStringLiteral("打开开关即可")), qPrintable(shownText()));
        QVERIFY(find("axSwitch") && find("axSwitch")->isVisible());
        QVERIFY(!find("axSwitch")->property("on").toBool());
        QCOMPARE(find("axCard")->findChild<QQuickItem *>(QStringLiteral("actionCaption"))->property("text").toString(),
                 QStringLiteral("由塔维为本机开启，无需在系统设置中操作"));
        shoot(QStringLiteral("permissions-accessibility-card"));
        checkScrollCue();

        // The session refuses: the card says so, and what helps instead.
        const int asked = m_permissions.busRequests;
        m_input.click(find("axSwitch"));
        QTRY_COMPARE(m_permissions.busRequests, asked + 1);
        // Kept and read again after the second click, so the card must go on using this same item
        // from the refusal to the enabling.
        QQuickItem *caption = find("axCard")->findChild<QQuickItem *>(QStringLiteral("actionCaption"));
        QTRY_COMPARE(caption->property("text").toString(), QStringLiteral("未能开启"));
        QVERIFY(!find("axSwitch")->property("on").toBool());
        QVERIFY2(shownText().contains(QStringLiteral("at-spi2-core")), qPrintable(shownText()));
        QVERIFY2(!shownText().contains(QStringLiteral("点击即可开启")), qPrintable(shownText()));
        shoot(QStringLiteral("permissions-accessibility-refused"));
        checkScrollCue();

        // The session agrees: the switch turns while it answers, then the
        // card gives way to the granted row.
        m_permissions.busCanBeEnabled = true;
        // Holds the answer back; otherwise the card could give way before the turned switch and
        // its caption are seen.
        m_permissions.held = true;
        m_input.click(find("axSwitch"));
        QTRY_VERIFY(find("axSwitch")->property("on").toBool());
        QCOMPARE(caption->property("text").toString(), QStringLiteral("正在开启…"));
        QVERIFY2(!shownText().contains(QStringLiteral("无法自动开启")), qPrintable(shownText()));
        shoot(QStringLiteral("permissions-accessibility-enabling"));
        // Releases the held request. Now the bus may count as on and the card close.
        m_permissions.held = false;
        m_permissions.gate.start(0);
        QTRY_VERIFY(m_permissions.states.accessibilityBus);
        QTRY_VERIFY(find("axRow")->isVisible());
        QCOMPARE(find("axRow")->property("granted").toBool(), true);
        QVERIFY(!find("axCard")->isVisible());

        // Key events are missing while the bus is there, so the accessibility card opens again,
        // this time without its action panel.
        m_permissions.states = {true, false, true, false};
        refreshPermissions();
        // Outside an X11 session nothing here can switch it on: only the hint.
        QVERIFY(find("axCard")->isVisible());
        QVERIFY(!find("axCard")->findChild<QQuickItem *>(QStringLiteral("actionPanel"))->isVisible());
        shoot(QStringLiteral("permissions-no-x11"));
        checkScrollCue();

        // A Wayland session is not served: a sentence says so, and the button
        // lets the user on instead of waiting for what never comes.
        m_permissions.states = {true, false, true, false, true};
        refreshPermissions();
        QTRY_VERIFY2(shownText().contains(QStringLiteral("当前是 Wayland 会话，塔维不支持")), qPrintable(shownText()));
        QCOMPARE(find("continueButton")->property("title").toString(), QStringLiteral("知道了，进入塔维"));
        QVERIFY(find("continueButton")->property("isEnabled").toBool());
        shoot(QStringLiteral("permissions-wayland"));

        // The screen card asks through our own dialog. The two required
        // permissions are there: the button looks as it works.
        m_permissions.states = {true, true, true, false};
        refreshPermissions();
        QTRY_VERIFY(find("screenCard")->isVisible());
        QCOMPARE(find("continueButton")->property("title").toString(), QStringLiteral("下一步"));
        QVERIFY(find("continueButton")->property("isEnabled").toBool());
        QVERIFY2(!shownText().contains(QStringLiteral("打开开关即可")), qPrintable(shownText()));
        shoot(QStringLiteral("permissions-screen-card"));
        checkScrollCue();

        m_input.click(find("screenButton"));
        QTRY_VERIFY(find("consentDialog")->isVisible());
        shoot(QStringLiteral("permissions-screen-consent"));
        m_input.click(find("allowScreen"));
        QTRY_VERIFY(!find("consentDialog")->isVisible());
        // Not retried: the grant must be in place by the time the dialog has gone, and the granted
        // row follows it.
        QVERIFY(m_permissions.states.screenCapture);
        QTRY_VERIFY(find("screenRow")->isVisible());
        shoot(QStringLiteral("permissions-granted"));
    }

    // Enters by the continue button, which the grants left by permissionStates keep enabled. The
    // page must begin listening without a further click.
    void microphonePage()
    {
        click(find("continueButton"));
        QTRY_COMPARE(guide()->flow()->currentPage(), 1);
        QTRY_VERIFY(find("micPage") && find("micPage")->x() == 0);
        QTRY_VERIFY(guide()->micTest()->listening());
        shoot(QStringLiteral("mic-silent"));
        // The level is fed straight to the view model, so the speaking picture needs no sound from
        // the fake backend.
        guide()->micTest()->applyLevel(0.8f);
        shoot(QStringLiteral("mic-speaking"));
        click(find("deviceToggle"));
        // The list fades in; its height and place are measured once it is opaque.
        QTRY_COMPARE(find("deviceList")->opacity(), 1.0);
        // Six devices: four rows show, the list scrolls, the waveform stays clear.
        QVERIFY(find("deviceList")->height() < 4 * 45);
        QQuickItem *cue = find("deviceListScroll");
        QVERIFY(cue && cue->isVisible());
        // Top edge of the list against bottom edge of the waveform, both in scene coordinates so
        // that their parents do not matter.
        QVERIFY(find("deviceList")->mapToScene({0, 0}).y() > find("waveform")->mapToScene({0, find("waveform")->height()}).y());
        shoot(QStringLiteral("mic-devices"));
    }

    // Entering the test page pauses the dictation hot key, and the pause stays open for as long as
    // the page listens, so no resume may come yet. Right Super then has to light the page, and its
    // left twin must not.
    void hotKeyTestListensThroughXInput()
    {
        const int pauses = posted("HotKeyPauseRequested");
        const int resumes = posted("HotKeyResumeRequested");
        goTo(2, "shortcutPage");
        QCOMPARE(posted("HotKeyPauseRequested"), pauses + 1);
        QCOMPARE(posted("HotKeyResumeRequested"), resumes);
        shoot(QStringLiteral("hotkey-test"));
        // The picture is a PC keyboard: the key lifted out is right Super, beside right Alt.
        QCOMPARE(keyCap("key54", "label").toString(), QStringLiteral("Super"));
        QCOMPARE(keyCap("key54", "isTarget").toBool(), true);
        QCOMPARE(keyCap("key61", "label").toString(), QStringLiteral("Alt"));
        key(XK_Super_R, true);
        // The press comes back through the X server and the event loop, so the state is waited for
        // rather than read at once.
        QTRY_VERIFY_WITH_TIMEOUT(guide()->hotKeyTest()->isPressed(), 10000);
        shoot(QStringLiteral("hotkey-test-pressed"));
        key(XK_Super_R, false);
        QTRY_VERIFY_WITH_TIMEOUT(!guide()->hotKeyTest()->isPressed(), 10000);
        key(XK_Super_L, true); // the other Super key
        // When this works nothing changes, so there is no condition to wait on, just a time in
        // which a wrong match would show.
        QTest::qWait(300);
        QVERIFY(!guide()->hotKeyTest()->isPressed());
        key(XK_Super_L, false);
    }

    // Leaves the set-up page first by the back link and then by saving. In between, each new
    // stroke replaces the captured one, and the last, Shift+Super+K, is what gets stored.
    void setupCapturesAndSaves()
    {
        // The set-up page has no dots: its back link returns to the test without saving.
        const int unchanged = posted("HotKeyConfigChanged");
        click(find("switchKey"));
        QTRY_VERIFY(find("setupPage") && find("setupPage")->x() == 0);
        click(find("backButton"));
        QTRY_VERIFY(find("shortcutPage") && find("shortcutPage")->x() == 0);
        QCOMPARE(posted("HotKeyConfigChanged"), unchanged);

        click(find("switchKey"));
        QTRY_VERIFY(find("setupPage") && find("setupPage")->x() == 0);
        QTRY_VERIFY(!find("pageDots")->isVisible());
        shoot(QStringLiteral("hotkey-setup-empty"));
        // Nothing is captured yet, so there is nothing to save.
        QVERIFY(!guide()->hotKeySetup()->canSave());

        // Modifiers go down before the key and come up after it. The capture is compared after the
        // releases, so it must outlast them.
        key(XK_Control_L, true);
        key(XK_c, true);
        key(XK_c, false);
        key(XK_Control_L, false);
        QTRY_COMPARE_WITH_TIMEOUT(guide()->hotKeySetup()->capturedKeys(), (QStringList{QStringLiteral("Ctrl"),
                                                                                       QStringLiteral("C")}), 10000);
        // Ctrl+C earns a warning; Shift+Super+K below must have none.
        QVERIFY(!guide()->hotKeySetup()->warning().isEmpty());
        shoot(QStringLiteral("hotkey-setup-warning"));

        // Four modifiers and Space make five entries, the longest capture taken here.
        key(XK_Control_L, true);
        key(XK_Alt_L, true);
        key(XK_Shift_L, true);
        key(XK_Super_L, true);
        key(XK_space, true);
        key(XK_space, false);
        key(XK_Super_L, false);
        key(XK_Shift_L, false);
        key(XK_Alt_L, false);
        key(XK_Control_L, false);
        QTRY_COMPARE_WITH_TIMEOUT(guide()->hotKeySetup()->capturedKeys().size(), 5, 10000);
        shoot(QStringLiteral("hotkey-setup-long"));

        key(XK_Shift_L, true);
        key(XK_Super_L, true);
        key(XK_k, true);
        key(XK_k, false);
        key(XK_Super_L, false);
        key(XK_Shift_L, false);
        QTRY_COMPARE_WITH_TIMEOUT(guide()->hotKeySetup()->capturedKeys(), (QStringList{QStringLiteral("Shift"),
                                                                                       QStringLiteral("Super"),
                                                                                       QStringLiteral("K")}), 10000);
        QVERIFY(guide()->hotKeySetup()->warning().isEmpty());
        shoot(QStringLiteral("hotkey-setup-captured"));

        // Several strokes were captured, but the change must be posted once, for the save.
        const int changes = posted("HotKeyConfigChanged");
        click(find("saveButton"));
        QTRY_VERIFY(find("shortcutPage") && find("shortcutPage")->x() == 0);
        QCOMPARE(posted("HotKeyConfigChanged"), changes + 1);
        // A combination is stored under three settings: the type combo, the code of K and a number
        // for its modifiers.
        QCOMPARE(m_settings->stringValue(SettingsKeys::hotKeyType), QStringLiteral("combo"));
        QCOMPARE(m_settings->intValue(SettingsKeys::hotKeyCode), 40);
        QCOMPARE(m_settings->intValue(SettingsKeys::hotKeyModifiers), 0x120000);
        // The test page now tests the new key.
        QCOMPARE(guide()->hotKeyTest()->targetCode(), 40);
        key(XK_Shift_L, true);
        key(XK_Super_L, true);
        key(XK_k, true);
        QTRY_VERIFY_WITH_TIMEOUT(guide()->hotKeyTest()->isPressed(), 10000);
        shoot(QStringLiteral("hotkey-test-combination"));
        QVERIFY(guide()->hotKeyTest()->isPressed()); // held, it stays lit
        key(XK_k, false);
        key(XK_Super_L, false);
        key(XK_Shift_L, false);
        QTRY_VERIFY_WITH_TIMEOUT(!guide()->hotKeyTest()->isPressed(), 10000);
        // One pause for the test page, one for the set-up page, one for the test page again.
        QCOMPARE(posted("HotKeyPauseRequested") - posted("HotKeyResumeRequested"), 1);
    }

    // The Ask AI key (right Alt) pressed for dictation: refused with its
    // reason and not saved; another key is.
    void setupRefusesTheAskAIKey()
    {
        click(find("switchKey"));
        QTRY_VERIFY(find("setupPage") && find("setupPage")->x() == 0);
        const int changes = posted("HotKeyConfigChanged");
        // Read before the attempt, so the comparison below does not depend on which key an earlier
        // slot saved.
        const QVariant stored = m_settings->value(SettingsKeys::hotKeyCode);
        key(XK_Alt_R, true);
        key(XK_Alt_R, false);
        QTRY_COMPARE_WITH_TIMEOUT(guide()->hotKeySetup()->capturedKeys(), QStringList {QStringLiteral("右 Alt")}, 10000);
        const QString refusal = QStringLiteral("右 Alt 已是问 AI 的快捷键，两个快捷键不能相同，请换一个键。");
        QCOMPARE(guide()->hotKeySetup()->warning(), refusal);
        QCOMPARE(find("warning")->property("text").toString(), refusal);
        QVERIFY(!find("saveButton")->property("isEnabled").toBool());
        shoot(QStringLiteral("hotkey-setup-askai-key"));
        // The button already reports itself disabled; the click proves that it also does nothing.
        click(find("saveButton"));
        QTest::qWait(300);
        QVERIFY(find("setupPage")->isVisible());
        QCOMPARE(posted("HotKeyConfigChanged"), changes);
        QCOMPARE(m_settings->value(SettingsKeys::hotKeyCode), stored);

        // A new capture clears the refusal. It is not saved here: the back link leaves the page,
        // so the stored key stays as it was.
        key(XK_Control_R, true);
        key(XK_Control_R, false);
        QTRY_COMPARE_WITH_TIMEOUT(guide()->hotKeySetup()->capturedKeys(), QStringList {QStringLiteral("右 Ctrl")}, 10000);
        QVERIFY(guide()->hotKeySetup()->warning().isEmpty());
        QVERIFY(find("saveButton")->property("isEnabled").toBool());
        click(find("backButton"));
        QTRY_VERIFY(find("shortcutPage") && find("shortcutPage")->x() == 0);
        QCOMPARE(posted("HotKeyConfigChanged"), changes);
    }

    // Where no tray menu offers 退出, the guide does, and its close request
    // (Alt+F4) quits too; where one does, neither.
    void quitWhereNoTrayOffersIt()
    {
        // Local to this slot and captured by reference below, so the callback has to be taken back
        // with offerQuit({}) before the slot ends.
        int quits = 0;
        QVERIFY(!find("quitButton")->isVisible());
        m_controller->offerQuit([&quits] { ++quits; });
        QTRY_VERIFY(find("quitButton")->isVisible());
        shoot(QStringLiteral("guide-quit"));
        m_input.click(find("quitButton"));
        QTRY_COMPARE(quits, 1);
        // close() still gives false and the window stays; the request runs the quit callback
        // instead, which brings the count to 2.
        QVERIFY(!window()->close());
        QTRY_COMPARE(quits, 2);
        m_controller->offerQuit({});
        QTRY_VERIFY(!find("quitButton")->isVisible());
        // With the callback gone a close request is refused without further effect, as in
        // closeRequestsAreRefused.
        QVERIFY(!window()->close());
        QTest::qWait(200);
        QCOMPARE(quits, 2);
        QVERIFY(window()->isVisible());
    }

    // Keys outside the letter block read as the desktop names them, on the
    // set-up tile, in the test page's pill and on the drawn keyboard, which
    // lifts out a key it does not draw and lights it while pressed.
    void keysByTheDesktopsNames()
    {
        click(find("switchKey"));
        QTRY_VERIFY(find("setupPage") && find("setupPage")->x() == 0);
        // Pairs of keysym and expected name. Each tap replaces the capture before it, so two
        // neighbours must not share a name, or the wait would pass on the old capture.
        const QList<std::pair<KeySym, QString>> keys {
            {XK_Insert, QStringLiteral("Insert")}, {XK_Menu, QStringLiteral("Menu")}, {XK_Pause,
                                                                                       QStringLiteral("Pause")}, {XK_Scroll_Lock, QStringLiteral("Scroll Lock")},
            {XK_Num_Lock, QStringLiteral("Num Lock")}, {XK_KP_1, QStringLiteral("KP 1")}, {XK_KP_Add,
                                                                                           QStringLiteral("KP Add")}, {XK_Delete, QStringLiteral("Delete")},
            {XK_Home, QStringLiteral("Home")}, {XK_Page_Down, QStringLiteral("Page Down")}, {XK_grave,
                                                                                             QStringLiteral("`")}, {XF86XK_AudioMute, QStringLiteral("Mute")},
            {XF86XK_AudioRaiseVolume, QStringLiteral("Volume Up")},
            // Keys without a name of ours: the keyboard map's (X keysym) name.
            {XF86XK_Calculator, QStringLiteral("XF86Calculator")}, {XK_Help, QStringLiteral("Help")},
            {XK_Henkan_Mode, QStringLiteral("Henkan_Mode")},
        };
        for (const auto &[sym, name] : keys) {
            m_input.tap(sym);
            QTRY_COMPARE_WITH_TIMEOUT(guide()->hotKeySetup()->capturedKeys(), QStringList {name}, 10000);
            // The name in the view model is not enough; the window must show it too.
            QVERIFY2(shownText().contains(name), qPrintable(shownText()));
        }
        shoot(QStringLiteral("hotkey-setup-volume"));
        m_input.tap(XK_Num_Lock); // back as it was

        // A key of the keyboard map's name alone, on the test page and the drawn keyboard.
        m_input.tap(XF86XK_Calculator);
        QTRY_COMPARE_WITH_TIMEOUT(guide()->hotKeySetup()->capturedKeys(), QStringList {QStringLiteral("XF86Calculator")},
                                  10000);
        QVERIFY(guide()->hotKeySetup()->canSave());
        shoot(QStringLiteral("hotkey-setup-calculator"));
        click(find("saveButton"));
        QTRY_VERIFY(find("shortcutPage") && find("shortcutPage")->x() == 0);
        QCOMPARE(guide()->hotKeyTest()->name(), QStringLiteral("XF86Calculator"));
        QVERIFY(shownText().contains(QStringLiteral("XF86Calculator")));
        // The code is not written into the test, so the cap's name is built from the one in use;
        // code 40 would give key40.
        const QByteArray calculator = "key" + QByteArray::number(guide()->hotKeyTest()->targetCode());
        QTRY_COMPARE(keyCap(calculator.constData(), "label").toString(), QStringLiteral("XF86Calculator"));
        shoot(QStringLiteral("hotkey-test-calculator"));
        click(find("switchKey"));
        QTRY_VERIFY(find("setupPage") && find("setupPage")->x() == 0);
        // Control is held around the tap, so the two arrive as one combination.
        m_input.press(XK_Control_L, true);
        m_input.tap(XK_Insert);
        m_input.press(XK_Control_L, false);
        QTRY_COMPARE_WITH_TIMEOUT(guide()->hotKeySetup()->capturedKeys(), (QStringList {QStringLiteral("Ctrl"),
                                                                                        QStringLiteral("Insert")}), 10000);
        shoot(QStringLiteral("hotkey-setup-insert"));
        click(find("saveButton"));
        QTRY_VERIFY(find("shortcutPage") && find("shortcutPage")->x() == 0);
        QCOMPARE(guide()->hotKeyTest()->name(), QStringLiteral("Ctrl+Insert"));
        QVERIFY(shownText().contains(QStringLiteral("Ctrl+Insert")));
        const QByteArray cap = "key" + QByteArray::number(guide()->hotKeyTest()->targetCode());
        QTRY_COMPARE(keyCap(cap.constData(), "label").toString(), QStringLiteral("Insert"));
        QVERIFY(keyCap(cap.constData(), "isTarget").toBool());
        // Press and release are sent apart, so the lit cap can be checked and shot in between.
        m_input.press(XK_Control_L, true);
        m_input.press(XK_Insert, true);
        QTRY_VERIFY_WITH_TIMEOUT(keyCap(cap.constData(), "isPressed").toBool(), 10000);
        shoot(QStringLiteral("hotkey-test-insert"));
        m_input.press(XK_Insert, false);
        m_input.press(XK_Control_L, false);
        QTRY_VERIFY_WITH_TIMEOUT(!keyCap(cap.constData(), "isPressed").toBool(), 10000);
    }

    void usageGuideTakesDictatedText()
    {
        const int ready = posted("OnboardingReadyForRecording");
        click(find("continueButton"));
        QTRY_VERIFY(find("usagePage") && find("usagePage")->x() == 0);
        QCOMPARE(posted("OnboardingReadyForRecording"), ready + 1);
        // Leaving the test page posted the resume still owed, and the usage guide does not pause,
        // so the totals meet and the dictation hot key is live here.
        QCOMPARE(posted("HotKeyPauseRequested"), posted("HotKeyResumeRequested"));
        shoot(QStringLiteral("usage-combination"));
        QQuickItem *box = find("resultBox");
        QTRY_VERIFY(box->hasActiveFocus());
        // What the accessibility bus shows of it: an editable text, named.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("识别结果"));
        QVERIFY(accessible->state().focused);
        // These letters come from the X server, so they reach the box only if the window holds the
        // keyboard focus there, not just inside Qt.
        key(XK_h, true);
        key(XK_h, false);
        key(XK_i, true);
        key(XK_i, false);
        QTRY_COMPARE_WITH_TIMEOUT(box->property("text").toString(), QStringLiteral("hi"), 10000);
        // Text in the box puts the demonstration away.
        QVERIFY(!find("demonstration")->isVisible());
        // The paste fall-back of a dictation: the clipboard and Ctrl+V.
        const QString dictated = QStringLiteral("今天下午三点在三楼会议室开会，请大家提前准备好本季度的销售数据和下季度的市场计划，"
                                                "会后我们再一起讨论新产品发布的具体时间安排以及各部门需要配合的工作事项。");
        // The application fills its own clipboard, and the paste keys come from outside. The text
        // has to land behind the hi already typed.
        QGuiApplication::clipboard()->setText(dictated);
        key(XK_Control_L, true);
        key(XK_v, true);
        key(XK_v, false);
        key(XK_Control_L, false);
        QTRY_COMPARE_WITH_TIMEOUT(box->property("text").toString(), QStringLiteral("hi") + dictated, 10000);
        shoot(QStringLiteral("usage-long-result"));

        // Puts the single key back by writing the settings directly, without a visit to the set-up
        // page.
        m_settings->setValue(SettingsKeys::hotKeyType, QStringLiteral("modifier"));
        m_settings->setValue(SettingsKeys::hotKeyCode, 54);
        goTo(4, "readyPage");
        // Leaving the page and coming back enters it anew, which posts OnboardingReadyForRecording
        // a second time, hence ready + 2.
        goTo(3, "usagePage");
        QCOMPARE(posted("OnboardingReadyForRecording"), ready + 2);
        QTest::qWait(2000); // the demonstration has typed everything
        shoot(QStringLiteral("usage-demo"));
    }

    // Has to stay the last slot: finishing the guide takes its window away.
    void readyPageEndsTheGuide()
    {
        goTo(4, "readyPage");
        QQuickItem *mascot = find("mascot");
        QTRY_VERIFY(mascot->property("playing").toBool());
        shoot(QStringLiteral("ready"));
        // A loop with a frame that cannot be loaded stands still on its first.
        mascot->setProperty("frameCount", 25);
        QTRY_VERIFY(mascot->property("frameMissing").toBool());
        QVERIFY(!mascot->property("playing").toBool());
        // The frames of the loop before stay until the scene lets them go.
        const auto shownFrames = [mascot] {
            QStringList shown;
            for (QQuickItem *frame : mascot->childItems()) {
                if (frame->isVisible() && frame->property("source").isValid())
                    shown << frame->property("source").toUrl().fileName();
            }
            return shown;
        };
        QTRY_COMPARE(shownFrames(), QStringList {QStringLiteral("frame-00.svg")});
        // QPointer turns null when the view is deleted. The controller drops its window at once,
        // while the deletion may come later through the event loop, so the first is checked
        // directly and the second waited for.
        QPointer<QQuickView> shown = window();
        click(find("finishButton"));
        QTRY_COMPARE(m_completions, 1);
        QCOMPARE(m_settings->value(SettingsKeys::onboardingCompleted), QVariant(true));
        QVERIFY(!m_controller->window());
        QTRY_VERIFY(!shown);
        // Over the whole run each pause has had its resume, so the finished guide leaves the
        // dictation hot key on.
        QCOMPARE(posted("HotKeyPauseRequested"), posted("HotKeyResumeRequested"));
    }
};

// QTEST_MAIN creates an application object with GUI support, which the window and the clipboard
// need.
QTEST_MAIN(TestOnboardingDesktop)
#include "tst_onboardingdesktop.moc"
