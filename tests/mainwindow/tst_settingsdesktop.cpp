// The settings page in a real X11 session: hot-key capture with keys pressed
// through XTest, what reaches our own window while capturing, and
// screenshots of every section and state (at the display's scale) in
// artifacts/mainwindow/ of the build folder.
#include "../update/UpdateTestSupport.h"
#include "AccountFixture.h"
#include "FakeUpdateReadiness.h"
#include "ItemTree.h"
#include "LibraryFixture.h"
#include "SettingsPageFixture.h"
#include "TestEnvironment.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/MainWindowViewModel.h"
#include "mainwindow/SettingsViewModel.h"
#include "platform/KeyEventSource.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/linux/UserPrefixInstallation.h"
#include "shared/NotificationCenter.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "shared/TimerSource.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpServer>
#include <QTest>

// Last: Xlib defines macros that clash with the names above.
#include "XTestInput.h"
#include <X11/XF86keysym.h>

namespace {

// Remembers the key presses that reach a window.
class KeySpy : public QObject
{
public:
    // Qt key codes in order of arrival, kept for the life of the spy, so a check at the end of a
    // test covers each capture made since the filter was installed.
    QList<int> presses;

protected:
    // Returning false passes each event on, so the window behaves as it would without the spy.
    // Text fields still receive what is recorded here.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            presses << static_cast<QKeyEvent *>(event)->key();
        return false;
    }
};

} // namespace

// The tests run in the order they are declared and share one window, one settings store and one
// controller, so each starts from what the ones before it left behind. The hot key taken in
// dangerousComboAlert, for example, is still expected in leavingThePageEndsTheCapture. A test
// added or moved must keep that chain intact. The fixtures are built in initTestCase, because
// their addresses and keys are known only at run time.
class TestSettingsDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The update service's address: another service than the account's.
    Settings m_updateSettings {m_dir.filePath(QStringLiteral("update-address.ini"))};
    // Members are initialised in declaration order: the directory first, then the settings file
    // inside it, then this proxy over those settings. Reordering them would use a member before it
    // exists.
    APIProxy m_updateAddress {m_updateSettings};
    AccountFixture m_account;
    ServiceProcess m_updates;
    // Empty until initTestCase has made the key. publish() dereferences it without asking, so it
    // may be called only from the tests that run afterwards.
    std::optional<TestKey> m_key;
    // Feeds the sidebar only. The update button on the settings page works with the real
    // UpdateManager in m_page, so updateStates does not touch this one.
    FakeUpdateReadiness m_sidebarUpdate;
    std::unique_ptr<SettingsPageFixture> m_page;
    std::unique_ptr<LibraryFixture> m_library;
    // Built with services taken from m_page and m_library and with references to the members
    // above, so it has to go before them.
    std::unique_ptr<MainWindowController> m_controller;
    XTestInput m_input;
    // Counts HotKeyConfigChanged notifications over the whole run and is never reset. Tests
    // remember the value and compare the difference, which also shows a change that was posted
    // twice.
    int m_hotKeyPosts = 0;

    QQuickView *window() { return m_controller->window(); }
    // Gives the item currently loaded into the object named "page", or null while nothing is
    // loaded. The item is replaced when the selection changes, so a pointer from before
    // openSettings() must not be used after it.
    QQuickItem *page()
    {
        return window()->rootObject()->findChild<QQuickItem *>(QStringLiteral("page"))->property("item").value<QQuickItem *>();
    }
    // Null while another page is selected, because the cast fails on a different model. The model
    // goes away with the page, so it is asked for afresh instead of being stored.
    SettingsViewModel *model() { return qobject_cast<SettingsViewModel *>(m_controller->viewModel()->pageModel()); }
    // Null when no object of that name and type exists. findChild also filters by type, so menus
    // and alerts, which are popups and not items, are looked up with T = QObject.
    template<typename T = QQuickItem>
    T *find(const QString &name) { return window()->rootObject()->findChild<T *>(name); }

    void press(KeySym sym, bool down) { m_input.press(sym, down); }
    void tap(KeySym sym) { m_input.tap(sym); }

    // Leaves a freshly made settings page on the screen. Tests that change the presence fixture
    // call this afterwards, so that the page is built with the new values.
    void openSettings()
    {
        // By way of home, because selecting the section that is already shown would change nothing
        // and the old page would stay.
        m_controller->viewModel()->setSelection(QStringLiteral("home"));
        m_controller->viewModel()->setSelection(QStringLiteral("advanced"));
        // page() is null while the new page is loading, and may still be the old one for a moment.
        // The object name tells them apart.
        QTRY_VERIFY_WITH_TIMEOUT(page() && page()->objectName() == QStringLiteral("advancedPage"), 15000);
        QVERIFY(model());
    }

    // Scrolls the page so that the item's top is near the window's top.
    void scrollTo(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item, qPrintable(name));
        QQuickItem *flick = page();
        // Measured against the scrolled content, not the window, so the result is the same
        // wherever the page is scrolled at the moment.
        const qreal y = item->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
        // The furthest the page can scroll, and 0 when everything fits. Without the lower limit of
        // 0, qBound below would get a maximum smaller than its minimum. With 2000 of content in a
        // page 640 high it is 1360: an item at 1500 asks for 1476 and gets 1360, one at 10 asks
        // for -14 and gets 0.
        const qreal most = qMax(0.0, flick->property("contentHeight").toDouble() - flick->height());
        flick->setProperty("contentY", qBound(0.0, y - 24, most));
    }

    // The default wait lets animations and layout finish. With settleMs 0 the event loop is not
    // run before the grab, which is what the passing states in updateStates need: they could be
    // over after a wait.
    void shoot(const QString &name, int settleMs = 500)
    {
        if (settleMs > 0)
            QTest::qWait(settleMs);
        const QImage image = window()->grabWindow();
        QVERIFY(!image.isNull());
        // The scale in percent is part of the file name, so runs at different scales do not
        // overwrite each other: a ratio of 1.25 gives settings-top-125.png, a ratio of 2 gives
        // settings-top-200.png.
        const int scale = qRound(window()->devicePixelRatio() * 100);
        QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
        QVERIFY(image.save(QStringLiteral(PARLINO_ARTIFACT_DIR "/settings-%1-%2.png").arg(name).arg(scale)));
    }

    // The folder handed to the service as --updates-dir. What publish() writes here is what the
    // service offers.
    QString updatesFolder() const { return m_dir.filePath(QStringLiteral("updates")); }

    // A signed release of version in the service's update folder.
    void publish(const QString &version)
    {
        // The archive is written first, then signed, and the manifest comes last, since it carries
        // the signature of the finished archive. Each version has an archive of its own name,
        // while latest.json is replaced.
        const QString archive = updatesFolder() + QStringLiteral("/ParlinoOnline-%1.tar.gz").arg(version);
        QVERIFY(writeTarGz(archive, {{"./", TestEntry::Kind::folder, {}, false},
                                     {"./bin/", TestEntry::Kind::folder, {}, false},
                                     {"./bin/parlinoonline", TestEntry::Kind::file, "#!new build\n", true}}));
        QString error;
        // The version goes into the signing together with the archive, so it has to be the same
        // string as in the manifest below.
        const QByteArray signature = signFile(*m_key, archive, version, &error);
        QVERIFY2(!signature.isEmpty(), qPrintable(error));
        // The url is the bare file name, not a path on this disk.
        const QJsonObject manifest {{QStringLiteral("version"), version},
                                    {QStringLiteral("url"), QFileInfo(archive).fileName()},
                                    {QStringLiteral("notes"), QStringLiteral("修复若干问题")},
                                    {QStringLiteral("signature"), QString::fromUtf8(signature)}};
        // Truncate drops the manifest of the version published before. The file is flushed and
        // closed when it goes out of scope, so the manifest is complete once publish() has
        // returned.
        QFile file(updatesFolder() + QStringLiteral("/latest.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(manifest).toJson());
    }

private slots:
    void initTestCase()
    {
        // The keys and clicks are sent through the X server. On another platform plugin the window
        // would not be an X client and would receive none of them.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_account.start(), qPrintable(m_account.errorString()));
        QString error;
        m_key = makeKey(m_dir.path(), QStringLiteral("release"), &error);
        QVERIFY2(m_key, qPrintable(error));
        QVERIFY(QDir().mkpath(updatesFolder()));
        // A second service process beside the account's, with a data folder of its own. The
        // updates folder has to exist already, hence the mkpath before it.
        QVERIFY2(m_updates.start({QStringLiteral("--updates-dir"), updatesFolder(), QStringLiteral("--data-dir"),
                                  m_dir.filePath(QStringLiteral("update-service"))}),
                 qPrintable(m_updates.errorString()));

        Settings &settings = m_account.settings();
        settings.registerDefaults(SettingsKeys::registeredDefaults());
        const QString home = m_dir.filePath(QStringLiteral("home"));
        // The installed copy lives under a home folder inside the temporary directory, so the
        // update code finds an existing program there and the real home folder of whoever runs the
        // test is left alone.
        const QString root = UserPrefixInstallation::rootFor(home);
        QVERIFY(QDir().mkpath(root + QStringLiteral("/bin")));
        QFile old(root + QStringLiteral("/bin/parlinoonline"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("#!old build\n");
        old.close();
        UpdateManagerConfig update;
        // Possible only now, because the address is known once the service has started.
        m_updateAddress.setServerBase(m_updates.httpBase());
        // Lies between the two versions that updateStates publishes: 0.9.0 has to count as nothing
        // new and 2.0.0 as an update.
        update.currentVersion = QStringLiteral("1.0.0");
        // The public half of the key publish() signs with. With any other key here the published
        // releases would not verify.
        update.trustedKeys = QList<UpdatePublicKey> {m_key->publicKey};
        update.installation = std::make_shared<UserPrefixInstallation>(home, old.fileName());
        update.scratchDir = m_dir.filePath(QStringLiteral("scratch"));
        // Far longer than the test runs, so the up-to-date label cannot fall back to the idle one
        // between the state check, the label check and the screenshot in updateStates.
        update.upToDateHold = std::chrono::hours(1);

        // Key events come from the real source of this session, while the desktop's applications
        // come from a fake. That way XTest keys drive the capture and the application menu has the
        // same entries on every machine.
        m_page = std::make_unique<SettingsPageFixture>(settings, KeyEventSource::create(), update, &m_updateAddress);
        // sections() expects this application's name as the selected one.
        m_page->desktop->installed = {{QStringLiteral("com.bot.pc.doubao"), QStringLiteral("豆包"), {}}};
        // Running applications, started so that the menu has "choice_running:" entries at its end.
        // askAIMenuFitsTheWindow needs one as the last entry to scroll to.
        m_page->desktop->startApp(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("文本编辑器"));
        m_page->desktop->startApp(QStringLiteral("org.example.LongName"),
                                  QStringLiteral("一个名字非常非常长的应用程序，用来看看菜单里放不放得下"));
        m_library = std::make_unique<LibraryFixture>(settings);
        m_controller = std::make_unique<MainWindowController>(m_account.auth(), m_account.proxy(), TimerSource::system(), m_sidebarUpdate, settings,
                                                              m_library->services(), m_page->services(),
                                                              QStringLiteral("1.0.0"));
        // Registered before the window is shown, so no change made through the page goes
        // uncounted.
        NotificationCenter::shared().observe(QStringLiteral("HotKeyConfigChanged"), this,
                                             [this](const QVariantMap &) { ++m_hotKeyPosts; });
        m_controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window(), 20000));
        // X delivers key presses to the focused window. Exposed is not enough: without activation
        // the letters tapped in whatReachesOurWindow would go elsewhere.
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window(), 20000));
        openSettings();
        // Errors from loading the QML do not stop the window from appearing, so they are asked for
        // explicitly.
        QVERIFY(window()->errors().isEmpty());
    }
    void cleanupTestCase()
    {
        // The controller holds the services of m_page, so the window and its models end before the
        // fixture behind them.
        m_controller.reset();
        m_page.reset();
    }

    // The last modifier pressed is taken when it is released.
    void modifierTappedAlone()
    {
        HotKeyRowModel *row = model()->dictationHotKey();
        // The expected result is one more than this, whatever earlier captures have posted.
        const int posts = m_hotKeyPosts;
        row->startCapture();
        press(XK_Shift_L, true);
        press(XK_Super_L, true);
        press(XK_Shift_L, false); // Shift goes first: nothing yet
        // That nothing happens cannot be polled for, so the test gives a wrong early end of the
        // capture time to show up before it checks.
        QTest::qWait(300);
        QVERIFY(row->isCapturing());
        press(XK_Super_L, false);
        // Shift was pressed first and Super last, so the release of Super decides and Super is the
        // key taken, although Shift was let go earlier.
        QTRY_VERIFY_WITH_TIMEOUT(!row->isCapturing(), 15000);
        QCOMPARE(row->currentName(), QStringLiteral("左 Super"));
        QCOMPARE(m_account.settings().stringValue(SettingsKeys::hotKeyType), QStringLiteral("modifier"));
        QCOMPARE(m_account.settings().intValue(SettingsKeys::hotKeyCode), 55);
        QCOMPARE(m_hotKeyPosts, posts + 1);
    }

    // Escape ends the capture and never reaches the page; a letter alone
    // reaches the focused field and the capture goes on; Shift+K is taken
    // and held back from the field.
    void whatReachesOurWindow()
    {
        // Stays installed for the whole test, so the check for K at the end also covers everything
        // pressed before it.
        KeySpy spy;
        window()->installEventFilter(&spy); // sees what the capture lets through
        QQuickItem *note = find(QStringLiteral("feedbackNote"));
        QVERIFY(note);
        scrollTo(QStringLiteral("feedbackSection"));
        // The note field needs the focus, since its text is the evidence of what got through: a
        // letter that passes the capture appears in it.
        note->forceActiveFocus();
        QTRY_VERIFY_WITH_TIMEOUT(note->hasActiveFocus(), 15000);

        HotKeyRowModel *row = model()->dictationHotKey();
        row->startCapture();
        tap(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!row->isCapturing(), 15000);
        // An Escape that was let through could arrive after the capture has ended, so there is a
        // pause before its absence is checked.
        QTest::qWait(300);
        QVERIFY2(!spy.presses.contains(Qt::Key_Escape), "Escape reached the window");

        row->startCapture();
        tap(XK_a);
        QTRY_COMPARE_WITH_TIMEOUT(note->property("text").toString(), QStringLiteral("a"), 15000);
        // The letter went to the field and the capture is still on. The same capture takes Shift+K
        // further down, with no new startCapture in between.
        QVERIFY(row->isCapturing());
        // The letter is told, not ignored.
        QQuickItem *refusal = find(QStringLiteral("hotKeyRefusal"));
        QVERIFY(refusal);
        QTRY_VERIFY_WITH_TIMEOUT(refusal->isVisible(), 15000);
        QVERIFY(refusal->property("text").toString().startsWith(QStringLiteral("A 单独按下会输入文字")));
        scrollTo(QStringLiteral("settingsHeader"));
        shoot(QStringLiteral("hotkey-refused"));
        // Focus is set again before the combination, so that a K slipping through would change the
        // field's text and be noticed.
        note->forceActiveFocus();

        const int posts = m_hotKeyPosts;
        press(XK_Shift_L, true);
        tap(XK_k);
        press(XK_Shift_L, false);
        QTRY_VERIFY_WITH_TIMEOUT(!row->isCapturing(), 15000);
        QTest::qWait(300);
        QCOMPARE(row->currentName(), QStringLiteral("Shift+K"));
        QCOMPARE(m_hotKeyPosts, posts + 1);
        // Two separate proofs that K was held back: the text has not grown, and the spy saw no
        // press of that key. Either alone would miss a case, such as a press that reached the
        // window but typed nothing.
        QCOMPARE(note->property("text").toString(), QStringLiteral("a"));
        QVERIFY(!spy.presses.contains(Qt::Key_K));

        tap(XK_b); // after the capture every key is the field's again
        QTRY_COMPARE_WITH_TIMEOUT(note->property("text").toString(), QStringLiteral("ab"), 15000);
        window()->removeEventFilter(&spy);
        model()->feedback()->setNote(QString());
    }

    // A key outside the letter block, taken by a click on the chip and the
    // keys themselves, reads as the desktop names it on the chip and on the
    // sidebar's tip card.
    void keysByTheDesktopsNames()
    {
        scrollTo(QStringLiteral("settingsHeader"));
        QQuickItem *chip = find(QStringLiteral("hotKeyChip"));
        QVERIFY(chip);
        QTRY_VERIFY_WITH_TIMEOUT(chip->isVisible(), 15000);
        HotKeyRowModel *row = model()->dictationHotKey();
        // A click through the X server, so the chip starts the capture itself and the test does
        // not call startCapture.
        m_input.click(chip);
        QTRY_VERIFY_WITH_TIMEOUT(row->isCapturing(), 15000);
        press(XK_Control_L, true);
        tap(XK_Insert);
        press(XK_Control_L, false);
        QTRY_VERIFY_WITH_TIMEOUT(!row->isCapturing(), 15000);
        QCOMPARE(row->currentName(), QStringLiteral("Ctrl+Insert"));
        // The model has its name at once, the chip's text may follow later, so the chip and the
        // tip are polled.
        QTRY_COMPARE(chip->childItems().first()->property("text").toString(), QStringLiteral("Ctrl+Insert"));
        QQuickItem *tip = itemNamed(window()->contentItem(), QStringLiteral("hotKeyTip"));
        QVERIFY(tip);
        QTRY_VERIFY(tip->property("text").toString().contains(QStringLiteral("Ctrl+Insert")));
        shoot(QStringLiteral("hotkey-insert"));

        // Keys that type nothing are taken alone, as the guide takes them; a
        // key without a name of ours reads as the keyboard map names it.
        const QList<std::pair<KeySym, QString>> alone {{XK_Insert, QStringLiteral("Insert")},
                                                       {XF86XK_Calculator, QStringLiteral("XF86Calculator")}};
        // Each round makes a full capture from a new click on the chip, because a capture ends
        // with the key it takes.
        for (const auto &[sym, name] : alone) {
            m_input.click(chip);
            QTRY_VERIFY_WITH_TIMEOUT(row->isCapturing(), 15000);
            tap(sym);
            QTRY_VERIFY_WITH_TIMEOUT(!row->isCapturing(), 15000);
            QCOMPARE(row->currentName(), name);
            QTRY_COMPARE(chip->childItems().first()->property("text").toString(), name);
            QTRY_VERIFY(tip->property("text").toString().contains(name));
        }
        shoot(QStringLiteral("hotkey-calculator"));
    }

    // The wheel over the empty feedback box scrolls the page on, down to
    // the version and the update button.
    void wheelScrollsPastTheFeedbackBox()
    {
        model()->feedback()->setNote(QString());
        QQuickItem *flick = page();
        QQuickItem *note = find(QStringLiteral("feedbackNote"));
        // The contentY at which the page's last line is at the bottom of the view.
        const qreal end = flick->property("contentHeight").toDouble() - flick->height();
        // The box low in the window, the page's end still below.
        const qreal noteTop = note->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
        // Puts the top of the box 200 above the lower edge of the view. In a view 700 high with
        // the box at 1500, contentY becomes 1000 and the box appears at 500, if the page reaches
        // that far.
        flick->setProperty("contentY", qBound(0.0, noteTop - flick->height() + 200, end));
        // Makes sure there is a real distance left to scroll. If the page already stood at its
        // end, the check after the wheel would pass without the wheel doing anything.
        QVERIFY(flick->property("contentY").toDouble() < end - 50);
        QTest::qWait(100);
        m_input.wheel(XTestInput::screenPoint(note), 15);
        // Scrolling may stop at a fraction of a pixel, so less than one pixel from the end counts
        // as the end.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(flick->property("contentY").toDouble() - end) < 1, 15000);
        QQuickItem *about = find(QStringLiteral("aboutSection"));
        // Mapped to the view and not to its content, so the rectangle is what is visible now and
        // its bottom can be compared with the view's height.
        const QRectF shown = about->mapRectToItem(flick, QRectF(0, 0, about->width(), about->height()));
        QVERIFY(shown.bottom() <= flick->height());
        scrollTo(QStringLiteral("settingsHeader"));
    }

    // At the smallest window the AI application menu stays inside the
    // window, shows that it scrolls, and the wheel reaches its last entry.
    void askAIMenuFitsTheWindow()
    {
        // The window keeps this size for the tests that follow, and their screenshots are taken at
        // it.
        window()->resize(960, 640);
        QTRY_COMPARE(window()->size(), QSize(960, 640));
        scrollTo(QStringLiteral("askAISection"));
        QTest::qWait(200);
        m_input.click(find(QStringLiteral("selectedAIName")));
        auto *menu = find<QObject>(QStringLiteral("askAIAppMenu"));
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 15000);
        auto *popup = menu->property("contentItem").value<QQuickItem *>();
        // The content item's parent is the popup's own frame with its padding. Its edges, not
        // those of the content, have to stay inside the window.
        QQuickItem *frame = popup->parentItem();
        const QRectF inWindow = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        QVERIFY2(inWindow.top() >= 0 && inWindow.bottom() <= window()->height(),
                 qPrintable(QStringLiteral("menu at %1..%2").arg(inWindow.top()).arg(inWindow.bottom())));
        const qreal content = popup->property("contentHeight").toDouble();
        // The bar is required only where the entries do not all fit. A menu short enough to show
        // everything passes without one.
        if (content > popup->height()) {
            auto *bar = popup->findChild<QQuickItem *>(QStringLiteral("menuScrollBar"));
            QVERIFY(bar);
            QVERIFY(bar->isVisible());
            QTest::qWait(1500); // past any fading of a bar that shows only while scrolling
            QVERIFY(bar->property("contentItem").value<QQuickItem *>()->opacity() > 0.5);
        }
        // The loop keeps the last child whose name starts with "choice_", so headings and
        // separators after or between the entries do not count.
        QQuickItem *last = nullptr; // the menu's last choice: the last running application
        for (QQuickItem *entry : popup->property("contentItem").value<QQuickItem *>()->childItems().first()->childItems())
            if (entry->objectName().startsWith(QLatin1String("choice_")))
                last = entry;
        QVERIFY(last);
        QVERIFY(last->objectName().startsWith(QLatin1String("choice_running:")));
        m_input.wheel(XTestInput::screenPoint(popup), 10);
        // Half a pixel of tolerance for rounding. In the popup's coordinates the entry's bottom
        // lies below the popup's height until the list has been scrolled far enough.
        QTRY_VERIFY_WITH_TIMEOUT(last->mapRectToItem(popup, QRectF(0, 0, last->width(), last->height())).bottom()
                                     <= popup->height() + 0.5,
                                 15000);
        QVERIFY(last->mapRectToScene(QRectF(0, 0, last->width(), last->height())).bottom() <= window()->height());
        m_input.tap(XK_Escape);
        // The menu has to be gone before the next test, or that test's first click could land on
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("opened").toBool(), 15000);
    }

    // The volume slider moves under the pointer and is drawn in the page's
    // primary colour, not the style's accent.
    void volumeSliderInThePagesColour()
    {
        model()->setSoundEnabled(true);
        scrollTo(QStringLiteral("recordingSection"));
        QTest::qWait(200);
        QQuickItem *slider = find(QStringLiteral("volumeSlider"));
        QVERIFY(slider);
        // Clicked at 80 % of the width. The check asks only for more than 0.7, since the handle's
        // own width shifts the exact value a little.
        m_input.click(slider, QPointF(slider->width() * 0.8, slider->height() / 2));
        QTRY_VERIFY2_WITH_TIMEOUT(model()->soundVolume() > 0.7,
                                  qPrintable(QStringLiteral("volume %1, slider at %2,%3 size %4x%5 visible %6")
                                                 .arg(model()->soundVolume())
                                                 .arg(slider->mapToScene(QPointF()).x())
                                                 .arg(slider->mapToScene(QPointF()).y())
                                                 .arg(slider->width())
                                                 .arg(slider->height())
                                                 .arg(slider->isVisible())),
                                  15000);
        QTest::qWait(300);
        const QImage image = window()->grabWindow();
        const qreal scale = window()->devicePixelRatio();
        // At 30 % of the width, well left of the handle at about 80 %, so the point is on the
        // filled part. The grabbed image is in device pixels, hence the factor: at a ratio of 2
        // the scene point 100,50 is pixel 200,100.
        const QPointF filled = slider->mapToScene(QPointF(slider->width() * 0.3, slider->height() / 2)) * scale;
        const QColor colour = image.pixelColor(filled.toPoint());
        // Dark and nearly grey. Lightness runs from 0 to 255, and a blue accent would fail by the
        // distance between its blue and red parts.
        QVERIFY2(colour.lightness() < 80 && qAbs(colour.blue() - colour.red()) < 30,
                 qPrintable(colour.name()));
        model()->setSoundVolume(0.5);
    }

    // A combination that clashes with a common shortcut is stored at once and warned about
    // afterwards: name and modifiers are already Ctrl+C while the alert is open. Closing the alert
    // starts a new capture, and stopping that one without a key leaves Ctrl+C in place, where the
    // last test still expects it.
    void dangerousComboAlert()
    {
        scrollTo(QStringLiteral("settingsHeader"));
        HotKeyRowModel *row = model()->dictationHotKey();
        row->startCapture();
        shoot(QStringLiteral("capturing"));
        press(XK_Control_L, true);
        tap(XK_c);
        press(XK_Control_L, false);
        QTRY_VERIFY_WITH_TIMEOUT(row->showDangerWarning(), 15000);
        QObject *alert = find<QObject>(QStringLiteral("dangerAlert"));
        QTRY_VERIFY_WITH_TIMEOUT(alert->property("opened").toBool(), 15000);
        QCOMPARE(row->currentName(), QStringLiteral("Ctrl+C"));
        QCOMPARE(m_account.settings().intValue(SettingsKeys::hotKeyModifiers), int(ModifierFlag::ctrl));
        shoot(QStringLiteral("conflict-alert"));
        QMetaObject::invokeMethod(alert, "close"); // "重新选择": a new capture
        QTRY_VERIFY_WITH_TIMEOUT(row->isCapturing(), 15000);
        row->stopCapture();
        QCOMPARE(row->currentName(), QStringLiteral("Ctrl+C"));
    }

    // Goes down the page section by section, and puts the switches it turns off back on, as later
    // tests build on them.
    void sections()
    {
        Settings &settings = m_account.settings();
        scrollTo(QStringLiteral("settingsHeader"));
        shoot(QStringLiteral("top"));
        scrollTo(QStringLiteral("askAISection"));
        QQuickItem *menuButton = find(QStringLiteral("selectedAIName"));
        QVERIFY(menuButton);
        QCOMPARE(menuButton->property("text").toString(), QStringLiteral("豆包"));
        model()->askAI()->refresh();
        QMetaObject::invokeMethod(find<QObject>(QStringLiteral("askAIAppMenu")), "open");
        shoot(QStringLiteral("askai-menu"));
        QMetaObject::invokeMethod(find<QObject>(QStringLiteral("askAIAppMenu")), "close");
        model()->askAI()->choose(QStringLiteral("web:claude"));
        shoot(QStringLiteral("askai-web"));
        model()->askAI()->setEnabled(false);
        shoot(QStringLiteral("askai-off"));
        model()->askAI()->setEnabled(true);

        scrollTo(QStringLiteral("recordingSection"));
        // A fixed value written straight to the settings, so the slider stands at the same place
        // in each run's screenshot.
        settings.setValue(SettingsKeys::toggleSoundVolume, 0.35);
        shoot(QStringLiteral("recording"));
        model()->setSoundEnabled(false);
        model()->setScreenContextOn(true); // asks for consent
        QTRY_VERIFY_WITH_TIMEOUT(find<QObject>(QStringLiteral("screenConsentAlert"))->property("opened").toBool(), 15000);
        shoot(QStringLiteral("screen-consent"));
        // Switching on only asks. The setting turns on after the answer, and because the answer
        // goes to the model and not through the alert's button, the alert is closed by hand.
        model()->answerScreenConsent(true);
        QMetaObject::invokeMethod(find<QObject>(QStringLiteral("screenConsentAlert")), "close");
        QTRY_VERIFY_WITH_TIMEOUT(model()->screenContextOn(), 15000);
        shoot(QStringLiteral("recording-sound-off"));
        model()->setSoundEnabled(true);

        scrollTo(QStringLiteral("displaySection"));
        model()->setShowMenuBarIcon(false);
        model()->setShowDockIcon(false);
        QVERIFY(find(QStringLiteral("bothIconsOffHint"))->isVisible());
        shoot(QStringLiteral("display-both-off"));
        model()->setShowMenuBarIcon(true);
        model()->setShowDockIcon(true);
        // The list holds every call since the fixture was made, so this also proves that no
        // earlier test touched either icon. A test that switches them before this one would break
        // the comparison.
        QCOMPARE(m_page->presence.calls, (QStringList {QStringLiteral("menuBar=0"), QStringLiteral("dock=0"),
                                                       QStringLiteral("menuBar=1"), QStringLiteral("dock=1")}));
    }

    // Takes the form through uploading, error and success. A local server that answers only when
    // told holds the first upload open for as long as the screenshot needs, and then supplies the
    // error text.
    void feedbackStates()
    {
        FeedbackFormModel *form = model()->feedback();
        scrollTo(QStringLiteral("dataSection"));
        shoot(QStringLiteral("data-feedback"));

        // A service that takes the report and never answers: the upload runs.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        m_account.settings().setValue(SettingsKeys::proxyServerBase, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        form->setNote(QStringLiteral("录音开始后没有提示音，识别结果也经常把“塔维”写成“他为”。") .repeated(6));
        form->submitFeedback();
        // Checked without waiting: the status has to change within the submit call itself.
        QCOMPARE(form->status(), QStringLiteral("uploading"));
        scrollTo(QStringLiteral("feedbackSection"));
        shoot(QStringLiteral("feedback-uploading"));
        // It answers 500 with a long text: the form shows two lines of it.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        QTcpSocket *socket = silent.nextPendingConnection();
        QByteArray request;
        // Called again and again by the polling check, each time adding what has arrived. It is
        // true once the header is complete and the body has its announced length: with the blank
        // line at 200 and a length of 50, that is from 254 bytes on. No length header counts as an
        // empty body.
        const auto received = [&] {
            request += socket->readAll();
            const qsizetype headerEnd = request.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return false;
            // Header names may be written in any case, so they are compared in lower case.
            const QByteArray headers = request.left(headerEnd).toLower();
            const qsizetype at = headers.indexOf("content-length:");
            qsizetype end = headers.indexOf("\r\n", at);
            // The length header may be the last one. Its line break was cut off with the blank
            // line, so the value then runs to the end.
            if (end < 0)
                end = headers.size();
            const qint64 length = at < 0 ? 0 : headers.mid(at + 15, end - at - 15).trimmed().toLongLong();
            return request.size() - headerEnd - 4 >= length;
        };
        QTRY_VERIFY_WITH_TIMEOUT(received(), 10000);
        // Turned into UTF-8 before it is measured, because Content-Length counts bytes and each of
        // these Chinese characters takes three.
        const QByteArray body = QStringLiteral("服务器正在维护，反馈暂时无法保存。请稍后再试，或者通过官网的联系方式告诉我们您遇到的问题。").repeated(3).toUtf8();
        socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        QTRY_COMPARE_WITH_TIMEOUT(form->status(), QStringLiteral("error"), 15000);
        QVERIFY(form->errorMessage().startsWith(QStringLiteral("服务器正在维护")));
        // The text is laid out at the next frame.
        QTRY_COMPARE_WITH_TIMEOUT(find(QStringLiteral("feedbackStatus"))->property("lineCount").toInt(), 2, 10000);
        shoot(QStringLiteral("feedback-error"));

        // Leaves the silent server and brings the account's service back. The note has not been
        // touched, so the same report is sent again after the error.
        m_account.setReachable(true);
        form->submitFeedback();
        QTRY_COMPARE_WITH_TIMEOUT(form->status(), QStringLiteral("success"), 15000);
        shoot(QStringLiteral("feedback-success"));
    }

    // Drives the page's real UpdateManager against the second service: idle, checking, up to date,
    // preparing, ready, confirming. The confirmation is closed both times, so nothing is
    // installed.
    void updateStates()
    {
        AboutUpdateModel *about = model()->about();
        UpdateManager &update = *m_page->update;
        scrollTo(QStringLiteral("aboutSection"));
        QCOMPARE(about->versionText(), QStringLiteral("Version 1.0.0"));
        QCOMPARE(about->buttonLabel(), QStringLiteral("检查更新"));
        shoot(QStringLiteral("about-idle"));

        publish(QStringLiteral("0.9.0"));
        about->press();
        QCOMPARE(about->buttonLabel(), QStringLiteral("检查中..."));
        // No wait, as the check could be finished by the time a pause is over.
        shoot(QStringLiteral("about-checking"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(update.state(), UpdateManager::State::upToDate, 15000);
        QCOMPARE(about->buttonLabel(), QStringLiteral("当前已是最新版本"));
        shoot(QStringLiteral("about-up-to-date"));

        publish(QStringLiteral("2.0.0"));
        bool shotPreparing = false;
        // The preparing state may pass between two polls, so it is caught in the signal. The flag
        // is set before the screenshot, which limits it to the first time, and the screenshot is
        // taken without a wait so that no event loop runs inside the handler.
        const QMetaObject::Connection connection = connect(&update, &UpdateManager::stateChanged, this, [&] {
            if (!shotPreparing && about->buttonLabel() == QStringLiteral("正在准备更新...")) {
                shotPreparing = true;
                shoot(QStringLiteral("about-preparing"), 0);
            }
        });
        about->press();
        QTRY_COMPARE_WITH_TIMEOUT(update.state(), UpdateManager::State::readyToInstall, 20000);
        // The handler refers to local variables of this test, while the manager lives on, so the
        // connection must end here.
        disconnect(connection);
        QVERIFY(shotPreparing);
        QCOMPARE(about->buttonLabel(), QStringLiteral("有新版本可用"));
        shoot(QStringLiteral("about-ready"));
        about->press();
        QObject *confirm = find<QObject>(QStringLiteral("aboutUpdateConfirm"));
        QTRY_VERIFY_WITH_TIMEOUT(confirm->property("opened").toBool(), 15000);
        QCOMPARE(confirm->property("message").toString(), QStringLiteral("v2.0.0 已就绪，立即安装以体验。"));
        shoot(QStringLiteral("about-confirm"));
        QMetaObject::invokeMethod(confirm, "close"); // "稍后"
        QTRY_VERIFY_WITH_TIMEOUT(!about->showAboutUpdateConfirm(), 15000);
        // Putting it off keeps the prepared update: the next press asks again without another
        // check or download.
        QCOMPARE(update.state(), UpdateManager::State::readyToInstall);
        about->press(); // asks again
        QTRY_VERIFY_WITH_TIMEOUT(confirm->property("opened").toBool(), 15000);
        QMetaObject::invokeMethod(confirm, "close");
    }

    // What the user clicks reaches the settings: a switch, a picker's
    // option, the hot-key chip.
    void clicks()
    {
        Settings &settings = m_account.settings();
        // Sends the click straight to the window through Qt, not through the X server. It is
        // handled before the call returns, so results in the model can be checked on the next
        // line. The root of the scene fills the window, so scene coordinates serve as window
        // coordinates.
        const auto click = [&](QQuickItem *item) {
            QVERIFY(item);
            const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
        };
        scrollTo(QStringLiteral("recordingSection"));
        QTest::qWait(100);
        QQuickItem *toggle = find(QStringLiteral("autoHotWordToggle"));
        QQuickItem *knob = toggle->findChild<QQuickItem *>(QStringLiteral("knob"));
        const qreal off = knob->x();
        const bool before = settings.boolValue(SettingsKeys::autoHotWordEnabled);
        click(toggle);
        QCOMPARE(settings.boolValue(SettingsKeys::autoHotWordEnabled), !before);
        // The knob slides to its new place, so its position is polled. The distance is taken
        // without sign, because the switch may have been on or off before.
        QTRY_COMPARE_WITH_TIMEOUT(qAbs(knob->x() - off), 20.0, 15000);

        scrollTo(QStringLiteral("dataSection"));
        QTest::qWait(100);
        click(find(QStringLiteral("retentionPicker")));
        QObject *menu = find(QStringLiteral("retentionPicker"))->findChild<QObject *>(QStringLiteral("pickerMenu"));
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 15000);
        // Looked up from the window's content item, because an open menu's entries are placed in
        // the window's overlay and not under the picker.
        click(itemNamed(window()->contentItem(), QStringLiteral("choice_30")));
        QTRY_COMPARE_WITH_TIMEOUT(settings.intValue(SettingsKeys::historyRetentionDays), 30, 15000);
        QCOMPARE(m_page->history->retentionDays(), 30);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("opened").toBool(), 15000);

        scrollTo(QStringLiteral("settingsHeader"));
        QTest::qWait(100);
        click(find(QStringLiteral("hotKeyChip")));
        QVERIFY(model()->dictationHotKey()->isCapturing());
        // A second click on the chip gives the capture up. No key was pressed, so the stored hot
        // key stays as it was.
        click(find(QStringLiteral("hotKeyChip")));
        QVERIFY(!model()->dictationHotKey()->isCapturing());
    }

    // Without a tray host the page has the tray's 输入设备 and 退出; the
    // user picks a microphone with the pointer.
    void microphoneWithoutTrayHost()
    {
        // Set before openSettings(), which makes the page anew and so lets it see that there is no
        // tray.
        m_page->presence.trayHost = false;
        m_page->presence.devices = {{1, QStringLiteral("内置麦克风 模拟立体声"), QStringLiteral("alsa_input.builtin"), true},
                                    {2, QStringLiteral("USB 麦克风"), QStringLiteral("alsa_input.usb"), false}};
        openSettings();
        const auto click = [&](QQuickItem *item) {
            QVERIFY(item);
            const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
        };
        scrollTo(QStringLiteral("displaySection"));
        QTest::qWait(100);
        QVERIFY(find(QStringLiteral("quitRow"))->isVisible());
        QQuickItem *picker = find(QStringLiteral("inputDevicePicker"));
        QVERIFY(picker && picker->isVisible());
        shoot(QStringLiteral("no-tray"));
        click(picker);
        QObject *menu = picker->findChild<QObject *>(QStringLiteral("pickerMenu"));
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 15000);
        shoot(QStringLiteral("no-tray-devices"));
        // The entries are named after the device's identifier, the third field above, not after
        // the text shown to the user.
        click(itemNamed(window()->contentItem(), QStringLiteral("choice_alsa_input.usb")));
        QTRY_COMPARE_WITH_TIMEOUT(m_page->presence.selected, std::optional<QString>(QStringLiteral("alsa_input.usb")),
                                  15000);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("opened").toBool(), 15000);
        QCOMPARE(model()->inputDevice(), QStringLiteral("alsa_input.usb"));

        // The tray host returns and the choice is cleared for the next test. The page is made
        // again, and the device row must now be gone.
        m_page->presence.trayHost = true;
        m_page->presence.selected.reset();
        openSettings();
        QVERIFY(!find(QStringLiteral("inputDeviceRow"))->isVisible());
    }

    // A tray host, but its icon switched off: the page offers 退出 and the
    // microphone, clicked as a user does; with the taskbar entry off too,
    // an installed copy points at the application menu.
    void quitWhileTheTrayIconIsHidden()
    {
        m_page->presence.trayHost = true;
        // Drops what sections() recorded, so that the list compared at the end holds this test's
        // five calls only.
        m_page->presence.calls.clear();
        openSettings();
        scrollTo(QStringLiteral("displaySection"));
        QTest::qWait(100);
        QQuickItem *quit = find(QStringLiteral("quitRow"));
        QVERIFY(quit && !quit->isVisible());
        m_input.click(find(QStringLiteral("menuBarToggle")));
        QTRY_VERIFY_WITH_TIMEOUT(quit->isVisible(), 15000);
        QVERIFY(find(QStringLiteral("inputDeviceRow"))->isVisible());
        QCOMPARE(quit->property("description").toString(), QStringLiteral("托盘图标已隐藏，可在这里退出"));
        m_input.click(find(QStringLiteral("dockToggle")));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("bothIconsOffHint"))->isVisible(), 15000);
        QCOMPARE(find(QStringLiteral("reopenHint"))->property("text").toString(),
                 QStringLiteral("可在应用菜单中搜索「塔维」或「Parlino」重新打开设置"));
        shoot(QStringLiteral("tray-icon-hidden"));
        m_input.click(find(QStringLiteral("quitButton")));
        // The fixture only records the request, so the application keeps running and the test can
        // go on.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->presence.calls.contains(QStringLiteral("quit")), 15000);

        m_input.click(find(QStringLiteral("menuBarToggle")));
        QTRY_VERIFY_WITH_TIMEOUT(!quit->isVisible(), 15000);
        m_input.click(find(QStringLiteral("dockToggle")));
        QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("bothIconsOffHint"))->isVisible(), 15000);
        // Compared as a whole list, so a click that switched twice or in the wrong order fails
        // here even if the page looked right.
        QCOMPARE(m_page->presence.calls,
                 (QStringList {QStringLiteral("menuBar=0"), QStringLiteral("dock=0"), QStringLiteral("quit"),
                               QStringLiteral("menuBar=1"), QStringLiteral("dock=1")}));
    }

    // A capture must not outlive its page. If it did, a modifier tapped later, on any page, would
    // silently become the new hot key.
    void leavingThePageEndsTheCapture()
    {
        model()->dictationHotKey()->startCapture();
        // Becomes null when the model is destroyed, which is how the test knows that the page has
        // really gone and is not merely hidden.
        QPointer<SettingsViewModel> settingsModel = model();
        m_controller->viewModel()->setSelection(QStringLiteral("home"));
        QTRY_VERIFY_WITH_TIMEOUT(!settingsModel, 15000);
        const int posts = m_hotKeyPosts;
        // A modifier tapped alone is just what a capture would take, as in modifierTappedAlone, so
        // a capture still running would post a change.
        tap(XK_Super_R);
        QTest::qWait(300);
        QCOMPARE(m_hotKeyPosts, posts);
        // Still the code stored with Ctrl+C in dangerousComboAlert, since no capture after it took
        // a key.
        QCOMPARE(m_account.settings().intValue(SettingsKeys::hotKeyCode), 8);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it.
PARLINO_TEST_MAIN_IMPL(TestSettingsDesktop, QGuiApplication)
#include "tst_settingsdesktop.moc"
