// The main window in a real X11 session, behind the start-up's adapter as
// the application has it: one window, its size rules, what closing does,
// pages driven with the pointer and keys through XTest, and a screenshot of
// every page (at the display's scale) in artifacts/mainwindow/ of the build folder.
#include "MainWindowEntry.h"
#include "TestEnvironment.h"
#include "account/AuthManager.h"
#include "mainwindow/AccountDevice.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/MainWindowViewModel.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/HotWordStore.h"
#include "startup/StartupWindows.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

#include <cmath>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "X11Windows.h"
#include "XTestInput.h"

class TestMainWindowDesktop : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;
    std::unique_ptr<MainWindowEntry> m_main;
    XTestInput m_input;

    QQuickItem *find(const char *name)
    {
        return m_main->controller->window()->rootObject()->findChild<QQuickItem *>(QLatin1String(name));
    }
    QObject *popup(const char *name)
    {
        return m_main->controller->window()->rootObject()->findChild<QObject *>(QLatin1String(name));
    }
    QQuickItem *page() { return find("page")->property("item").value<QQuickItem *>(); }

    void select(const QString &raw)
    {
        m_main->controller->viewModel()->setSelection(raw);
        QTRY_VERIFY(page() && page()->objectName() == raw + QStringLiteral("Page"));
    }

    // Lets animations, fetches and image loading settle, then saves the window.
    void shoot(const QString &name)
    {
        QTest::qWait(700);
        const QImage image = m_main->controller->window()->grabWindow();
        QVERIFY(!image.isNull());
        const int scale = qRound(m_main->controller->window()->devicePixelRatio() * 100);
        QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
        QVERIFY(image.save(QStringLiteral(PARLINO_ARTIFACT_DIR "/%1-%2.png").arg(name).arg(scale)));
    }

    // Every item of that name in the window's item tree.
    static void collect(QQuickItem *root, const QString &name, QList<QQuickItem *> &found)
    {
        if (root->objectName() == name)
            found << root;
        for (QQuickItem *child : root->childItems())
            collect(child, name, found);
    }
    QQuickItem *tileShowing(const QString &text)
    {
        QList<QQuickItem *> tiles;
        collect(m_main->controller->window()->contentItem(), QStringLiteral("hotWordTile"), tiles);
        for (QQuickItem *tile : tiles)
            if (tile->property("text").toString() == text)
                return tile;
        return nullptr;
    }

    // The window has the keyboard, as after the user clicked it.
    void activate()
    {
        m_main->controller->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_main->controller->window(), 20000));
    }

    void waitForFetch()
    {
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("viewModel").value<QObject *>()->property("fetching") == false, 10000);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
        m_main = std::make_unique<MainWindowEntry>(m_fixture);
        QVERIFY(m_input.isOpen());
    }

    void oneWindowInTheLightLook()
    {
        m_main->entry->show();
        QQuickView *window = m_main->controller->window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        QCOMPARE(window->title(), QStringLiteral("塔维"));
        QCOMPARE(window->size(), QSize(960, 640));
        QCOMPARE(window->minimumSize(), QSize(960, 640));
        QVERIFY(window->errors().isEmpty());
        m_main->entry->show();
        QCOMPARE(m_main->controller->window(), window);
        const QImage image = window->grabWindow();
        // The page background and the sidebar are light.
        QVERIFY(image.pixelColor(image.width() - 5, image.height() - 5).lightness() > 240);
        QVERIFY(image.pixelColor(5 * image.devicePixelRatio(), image.height() / 2).lightness() > 250);
    }

    void showingAgainEnlargesASmallWindow_data()
    {
        QTest::addColumn<QSize>("before");
        QTest::addColumn<QSize>("after");
        QTest::newRow("too narrow") << QSize(800, 700) << QSize(960, 700);
        QTest::newRow("too low") << QSize(1200, 500) << QSize(1200, 640);
        QTest::newRow("large enough") << QSize(1000, 800) << QSize(1000, 800);
    }
    void showingAgainEnlargesASmallWindow()
    {
        QFETCH(QSize, before);
        QFETCH(QSize, after);
        QQuickView *window = m_main->controller->window();
        window->setMinimumSize(QSize(100, 100)); // as a window manager might allow
        window->resize(before);
        QTRY_COMPARE(window->size(), before);
        m_main->entry->show();
        QTRY_COMPARE(window->size(), after);
        window->setMinimumSize(QSize(960, 640));
        window->resize(960, 640);
    }

    // The close button drops the view tree; the window comes back on the
    // same page, at the same size and place.
    void closeButtonKeepsPageSizeAndPlace()
    {
        QPointer<QQuickView> window = m_main->controller->window();
        const QRect moved(140, 90, 1100, 720);
        window->setGeometry(moved);
        QTRY_COMPARE(window->geometry(), moved);
        select(QStringLiteral("history"));
        m_main->controller->setKeepAfterRelease(std::chrono::milliseconds(0));
        QVERIFY(X11Windows::close("塔维"));
        QTRY_VERIFY_WITH_TIMEOUT(!window, 15000);
        m_main->controller->setKeepAfterRelease(MainWindowController::defaultKeepAfterRelease);
        QVERIFY(!m_main->controller->window());

        m_main->entry->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main->controller->window(), 20000));
        QCOMPARE(m_main->controller->viewModel()->selection(), QStringLiteral("history"));
        QTRY_VERIFY(page() && page()->objectName() == QStringLiteral("historyPage"));
        QCOMPARE(m_main->controller->window()->geometry(), moved);
        m_main->controller->window()->resize(960, 640);
        select(QStringLiteral("home"));
    }

    // Closed with its close button, the window is kept for a while: opened
    // again within it, it is the same window and view tree, shown at once;
    // past it, the view tree goes.
    void aClosedWindowIsKeptForAWhile()
    {
        QPointer<QQuickView> window = m_main->controller->window();
        QPointer<QQuickItem> root = window->rootObject();
        select(QStringLiteral("history"));
        QPointer<QQuickItem> historyPage = page();
        m_main->controller->setKeepAfterRelease(std::chrono::milliseconds(3000));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(X11Windows::close("塔维"));
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 15000);
            QTest::qWait(1000);
            QCOMPARE(m_main->controller->window(), window.data());
            m_main->entry->show();
            QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
            QCOMPARE(m_main->controller->window(), window.data());
            QCOMPARE(window->rootObject(), root.data());
            QCOMPARE(page(), historyPage.data());
        }
        QVERIFY(X11Windows::close("塔维"));
        QTRY_VERIFY_WITH_TIMEOUT(!window, 15000);
        QVERIFY(!root);
        QVERIFY(!m_main->controller->window());
        m_main->controller->setKeepAfterRelease(MainWindowController::defaultKeepAfterRelease);
        m_main->entry->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main->controller->window(), 20000));
        QCOMPARE(m_main->controller->viewModel()->selection(), QStringLiteral("history"));
        select(QStringLiteral("home"));
    }

    void closeDropsTheViewTree()
    {
        QPointer<QQuickView> window = m_main->controller->window();
        QPointer<QQuickItem> root = window->rootObject();
        QPointer<QObject> pageModel = page()->property("viewModel").value<QObject *>();
        select(QStringLiteral("account"));
        m_main->entry->close();
        QVERIFY(!m_main->controller->window());
        QVERIFY(!m_main->controller->viewModel());
        QTRY_VERIFY(!window);
        QVERIFY(!root);
        QVERIFY(!pageModel);
        m_main->entry->close(); // nothing left to close

        m_main->entry->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main->controller->window(), 20000));
        QCOMPARE(m_main->controller->viewModel()->selection(), QStringLiteral("home"));
        QCOMPARE(m_main->controller->window()->size(), QSize(960, 640));
        const QRect available = m_main->controller->window()->screen()->availableGeometry();
        QVERIFY((m_main->controller->window()->geometry().center() - available.center()).manhattanLength() <= 2);
    }

    // Typing into the search filters on every key and the field keeps the
    // keyboard: no card takes it when the list changes under it.
    void historySearchKeepsTheFocus()
    {
        activate();
        select(QStringLiteral("home"));
        m_main->library.loadHistory({LibraryFixture::record(QStringLiteral("abc 第一条"), 2),
                               LibraryFixture::record(QStringLiteral("abd 第二条"), 30),
                               LibraryFixture::record(QStringLiteral("xyz 第三条"), 60)});
        select(QStringLiteral("history"));
        QQuickItem *field = find("searchField");
        QQuickItem *list = find("historyList");
        QTRY_COMPARE(list->property("count").toInt(), 3);
        m_input.click(field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 15000);
        m_input.type(QStringLiteral("abc"));
        QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), QStringLiteral("abc"), 15000);
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QVERIFY(field->hasActiveFocus());
        m_input.tap(XK_BackSpace);
        m_input.tap(XK_BackSpace);
        m_input.type(QStringLiteral("y"));
        QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), QStringLiteral("ay"), 15000);
        QTRY_COMPARE(list->property("count").toInt(), 0);
        for (int i = 0; i < 2; ++i)
            m_input.tap(XK_BackSpace);
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 3, 15000);
        QVERIFY(field->hasActiveFocus());
        select(QStringLiteral("home"));
    }

    // A focused field left alone stops its caret's blink and draws no
    // frames; the next key brings the blink back.
    void aFocusedFieldLeftAloneDrawsNoFrames()
    {
        activate();
        select(QStringLiteral("history"));
        QQuickView *window = m_main->controller->window();
        QObject *caret = window->rootObject()->findChild<QObject *>(QStringLiteral("caretActivity"));
        QVERIFY(caret);
        QQuickItem *field = find("searchField");
        m_input.click(field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 15000);
        auto frames = std::make_shared<std::atomic<int>>(0);
        // Swapped on the render thread.
        const QMetaObject::Connection counting = connect(window, &QQuickWindow::frameSwapped, window,
                                                         [frames] { ++*frames; }, Qt::DirectConnection);
        // The caret blinks while the field is in use.
        *frames = 0;
        QTest::qWait(2500);
        QVERIFY2(*frames >= 2, QByteArray::number(frames->load()).constData());

        // The mascot rests too, so that only the field could draw.
        QObject *mascot = find("mascot")->findChild<QObject *>(QStringLiteral("mascotActivity"));
        mascot->setProperty("idleAfter", 1500);
        caret->setProperty("idleAfter", 1500);
        QTRY_VERIFY_WITH_TIMEOUT(!caret->property("recent").toBool(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!mascot->property("recent").toBool(), 10000);
        QTest::qWait(600); // the frame that shows the caret steady
        *frames = 0;
        QTest::qWait(3000);
        QCOMPARE(frames->load(), 0);
        QVERIFY(field->hasActiveFocus());
        QVERIFY(field->property("cursorVisible").toBool());

        caret->setProperty("idleAfter", 60000);
        mascot->setProperty("idleAfter", 60000);
        m_input.tap(XK_Shift_L);
        QTRY_VERIFY_WITH_TIMEOUT(caret->property("recent").toBool(), 10000);
        *frames = 0;
        QTest::qWait(2500);
        QVERIFY2(*frames >= 2, QByteArray::number(frames->load()).constData());
        disconnect(counting);
        caret->setProperty("idleAfter", 10000);
        mascot->setProperty("idleAfter", 30000);
        select(QStringLiteral("home"));
    }

    // The add card closes only by its buttons, Escape or a click beside it;
    // a click anywhere on the card itself leaves it open. Words typed with
    // commas between them are added one by one.
    void addHotWordCard()
    {
        activate();
        HotWordStore &store = m_main->library.hotWords();
        store.clearAll();
        select(QStringLiteral("hotWords"));
        QObject *model = page()->property("viewModel").value<QObject *>();
        QQuickItem *modal = find("addModal");
        QQuickItem *field = find("wordField");
        const auto openCard = [&] {
            m_input.click(find("addWordButton"));
            QTRY_VERIFY_WITH_TIMEOUT(model->property("addOpen").toBool(), 15000);
            QTRY_COMPARE_WITH_TIMEOUT(modal->opacity(), 1.0, 15000);
            QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 15000);
        };
        openCard();
        QQuickItem *box = field->parentItem();
        const QList<QPoint> onTheCard {
            XTestInput::screenPoint(modal, QPointF(modal->width() / 2, 12)),          // top padding
            XTestInput::screenPoint(modal, QPointF(12, modal->height() / 2)),         // left padding
            XTestInput::screenPoint(box, QPointF(10, -16)),                          // the label "词汇"
            XTestInput::screenPoint(box, QPointF(-8, box->height() + 10)),            // beside and under the box
            XTestInput::screenPoint(box, QPointF(box->width() - 6, box->height() / 2)), // the box beside the text
        };
        for (const QPoint point : onTheCard) {
            m_input.click(point);
            QTest::qWait(300);
            QVERIFY2(model->property("addOpen").toBool(), "a click on the card closed it");
        }
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 15000);
        m_input.type(QStringLiteral("alpha, beta,gamma"));
        QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), QStringLiteral("alpha, beta,gamma"), 15000);
        m_input.tap(XK_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!model->property("addOpen").toBool(), 15000);
        QCOMPARE(store.words(), (QStringList {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));

        // Escape closes it and keeps the text; a click beside it too.
        openCard();
        m_input.type(QStringLiteral("delta"));
        QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), QStringLiteral("delta"), 15000);
        m_input.tap(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!model->property("addOpen").toBool(), 15000);
        openCard();
        QCOMPARE(field->property("text").toString(), QStringLiteral("delta"));
        m_input.click(find("dimmer"), QPointF(20, 20));
        QTRY_VERIFY_WITH_TIMEOUT(!model->property("addOpen").toBool(), 15000);
        QCOMPARE(store.words().size(), 3);
        openCard();
        m_input.click(find("addButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->property("addOpen").toBool(), 15000);
        QCOMPARE(store.words(), (QStringList {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"),
                                              QStringLiteral("delta")}));
        store.clearAll();
        select(QStringLiteral("home"));
    }

    // A word too long for its tile is shown whole when the pointer rests on it.
    void longHotWordToolTip()
    {
        HotWordStore &store = m_main->library.hotWords();
        store.clearAll();
        const QString longWord = QStringLiteral("一个非常非常非常非常长的专业术语名称用来看看会不会溢出");
        store.addLearnedPair(QStringLiteral("一个非常长的听错的写法"), longWord);
        store.addWord(QStringLiteral("短词"));
        select(QStringLiteral("hotWords"));
        const QString pair = QStringLiteral("一个非常长的听错的写法→") + longWord;
        QQuickItem *longTile = nullptr;
        QQuickItem *shortTile = nullptr;
        QTRY_VERIFY((longTile = tileShowing(pair)) && (shortTile = tileShowing(QStringLiteral("短词"))));
        auto *longTip = longTile->findChild<QObject *>(QStringLiteral("tileToolTip"));
        auto *shortTip = shortTile->findChild<QObject *>(QStringLiteral("tileToolTip"));
        QVERIFY(longTip && shortTip);
        m_input.moveTo(XTestInput::screenPoint(longTile));
        QTRY_VERIFY_WITH_TIMEOUT(longTip->property("opened").toBool(), 15000);
        QCOMPARE(longTip->property("text").toString(), pair);
        shoot(QStringLiteral("hotwords-long-tooltip"));
        m_input.moveTo(XTestInput::screenPoint(shortTile));
        QTRY_VERIFY_WITH_TIMEOUT(!longTip->property("opened").toBool(), 15000);
        QTest::qWait(1000);
        QVERIFY(!shortTip->property("opened").toBool());
        store.clearAll();
        select(QStringLiteral("home"));
    }

    // An open window left alone draws only for real changes: no animation
    // runs between them (a running one, even a pause, keeps the render loop
    // going), and a minimized window keeps no timer or animation at all.
    void anIdleWindowKeepsNothingRunning()
    {
        m_main->controller->showWindow();
        select(QStringLiteral("home"));
        QQuickView *window = m_main->controller->window();
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        auto running = [window](const char *type) {
            QStringList found;
            for (QObject *object : window->rootObject()->findChildren<QObject *>()) {
                if (object->inherits(type) && object->property("running").toBool())
                    found << QString::fromLatin1(object->parent() ? object->parent()->metaObject()->className() : "");
            }
            return found.join(QLatin1String(", "));
        };
        // The mascot's blink runs for a moment every few seconds; between blinks, nothing.
        QTRY_VERIFY2_WITH_TIMEOUT(running("QQuickAbstractAnimation").isEmpty(), qPrintable(running("QQuickAbstractAnimation")),
                                  10000);
        window->showMinimized();
        QTRY_VERIFY2(running("QQmlTimer").isEmpty() && running("QQuickAbstractAnimation").isEmpty(),
                     qPrintable(running("QQmlTimer") + QLatin1String("; ") + running("QQuickAbstractAnimation")));
        window->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    }

    // Frames the window swaps while nobody uses it: in the background, and
    // in front but without input for a while. The next pointer move over it
    // wakes the mascot, which then blinks again, drawing only its steps.
    void anUnattendedWindowDrawsNoFrames()
    {
        m_main->controller->showWindow();
        select(QStringLiteral("home"));
        QQuickView *window = m_main->controller->window();
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        activate();
        QQuickItem *mascot = find("mascot");
        QObject *activity = mascot->findChild<QObject *>(QStringLiteral("mascotActivity"));
        QVERIFY(activity);
        auto frames = std::make_shared<std::atomic<int>>(0);
        // Swapped on the render thread.
        const QMetaObject::Connection counting = connect(window, &QQuickWindow::frameSwapped, window,
                                                         [frames] { ++*frames; }, Qt::DirectConnection);
        // Longer than the pause between two blinks.
        const int spell = 7000;
        auto framesOver = [&] {
            // What the change itself draws ends first: a second without a frame.
            for (int tries = 0; tries < 20; ++tries) {
                *frames = 0;
                QTest::qWait(1000);
                if (*frames == 0)
                    break;
            }
            *frames = 0;
            QTest::qWait(spell);
            return frames->load();
        };

        // Beside the main window, so that neither covers the other.
        QRasterWindow other;
        other.setGeometry(0, 0, 100, 50);
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other, 20000));
        QTRY_VERIFY(!window->isActive());
        QCOMPARE(framesOver(), 0);
        other.hide();

        activate();
        QTRY_VERIFY_WITH_TIMEOUT(mascot->property("awake").toBool(), 10000);
        activity->setProperty("idleAfter", 1500);
        QTRY_VERIFY_WITH_TIMEOUT(!mascot->property("awake").toBool(), 10000);
        QCOMPARE(framesOver(), 0);

        m_input.moveTo(XTestInput::screenPoint(page(), QPointF(page()->width() / 2, page()->height() - 20)));
        activity->setProperty("idleAfter", 60000);
        QTRY_VERIFY_WITH_TIMEOUT(mascot->property("awake").toBool(), 10000);
        // Its blink draws two frames (every frame draws the whole window):
        // one step closes the covers, one opens them, and none is drawn
        // while they stay closed. An animation drew 13 to 15, steps of the
        // fade 3 to 4.
        for (int tries = 0; tries < 40; ++tries) {
            *frames = 0;
            QTest::qWait(300);
            if (*frames == 0 && mascot->property("eyeCover").toReal() == 0)
                break;
        }
        *frames = 0;
        QTRY_VERIFY_WITH_TIMEOUT(mascot->property("eyeCover").toReal() > 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(mascot->property("eyeCover").toReal() == 0, 15000);
        QTest::qWait(500); // the last step's frame
        QVERIFY2(*frames >= 1 && *frames <= 2, QByteArray::number(frames->load()).constData());
        disconnect(counting);
        activity->setProperty("idleAfter", 30000);
    }

    void screenshots()
    {
        QQuickView *window = m_main->controller->window();
        window->resize(960, 640);
        select(QStringLiteral("home"));
        shoot(QStringLiteral("home-signed-out"));

        select(QStringLiteral("account"));
        shoot(QStringLiteral("account-signed-out"));

        const QString phone = m_fixture.freshPhone();
        QVERIFY(m_fixture.signIn(phone));
        QVERIFY(m_fixture.signInElsewhere(phone, QStringLiteral("desk-2"),
                                          QStringLiteral("书房里那台用了很多年的台式电脑，名字很长很长很长很长很长很长很长")));
        QVERIFY(m_fixture.dictate(3));
        select(QStringLiteral("home"));
        waitForFetch();
        shoot(QStringLiteral("home-loaded"));
        window->resize(1280, 900);
        shoot(QStringLiteral("home-loaded-large"));
        window->resize(960, 640);

        select(QStringLiteral("account"));
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("viewModel").value<QObject *>()->property("devices").value<QList<AccountDevice>>().size() == 2, 10000);
        shoot(QStringLiteral("account-loaded"));

        QObject *account = page()->property("viewModel").value<QObject *>();
        QMetaObject::invokeMethod(account, "askToRemove", Q_ARG(QString, QStringLiteral("desk-2")));
        shoot(QStringLiteral("account-remove-confirm"));
        QMetaObject::invokeMethod(account, "cancelRemove");
        popup("removeAlert")->setProperty("visible", false);

        QMetaObject::invokeMethod(account, "openDeletePanel");
        account->setProperty("deletePhone", phone);
        account->setProperty("deleteCode", QStringLiteral("000000"));
        QMetaObject::invokeMethod(account, "confirmDeleteAccount");
        QTRY_VERIFY_WITH_TIMEOUT(!account->property("deleteError").toString().isEmpty(), 10000);
        auto *flick = qobject_cast<QQuickItem *>(page());
        flick->setProperty("contentY", qMax(0.0, flick->property("contentHeight").toDouble() - flick->height()));
        shoot(QStringLiteral("account-delete-error"));

        m_main->update.set(true, QStringLiteral("1.5.0"));
        select(QStringLiteral("home"));
        shoot(QStringLiteral("sidebar-update-ready"));
        QMetaObject::invokeMethod(popup("installAlert"), "open");
        shoot(QStringLiteral("sidebar-install-alert"));
        QMetaObject::invokeMethod(popup("installAlert"), "close");
        m_main->update.set(false, {});
        m_fixture.signOut();
    }

    // The deletion panel opens below the fold: the page scrolls to show it
    // whole, and its disabled confirm button can be read.
    void deletePanelInView()
    {
        QQuickView *window = m_main->controller->window();
        window->resize(960, 640);
        QVERIFY(m_fixture.signIn(m_fixture.freshPhone()));
        select(QStringLiteral("home"));
        select(QStringLiteral("account"));
        QQuickItem *flick = page();
        QQuickItem *link = find("deleteLink");
        QTRY_VERIFY_WITH_TIMEOUT(!flick->property("viewModel").value<QObject *>()->property("devices").value<QList<AccountDevice>>().isEmpty(), 15000);
        m_input.wheel(XTestInput::screenPoint(flick), 10);
        QTRY_VERIFY_WITH_TIMEOUT(
            flick->property("contentY").toDouble() >= flick->property("contentHeight").toDouble() - flick->height() - 1, 15000);
        m_input.click(link);
        QQuickItem *panel = find("deletePanel");
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 15000);
        const auto bottomInView = [&] {
            return panel->mapRectToItem(flick, QRectF(0, 0, panel->width(), panel->height())).bottom() <= flick->height() + 0.5;
        };
        QTRY_VERIFY_WITH_TIMEOUT(bottomInView(), 15000);

        QQuickItem *confirm = find("confirmDeleteButton");
        QVERIFY(!confirm->isEnabled());
        QTest::qWait(300);
        const QImage image = window->grabWindow();
        const qreal scale = window->devicePixelRatio();
        const QRect area = confirm->mapRectToScene(QRectF(0, 0, confirm->width(), confirm->height())).toRect();
        const QColor fill = image.pixelColor((QPointF(area.center().x(), area.top() + 3) * scale).toPoint());
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        double best = 1;
        for (int y = qRound(area.top() * scale); y < qRound(area.bottom() * scale); ++y)
            for (int x = qRound(area.left() * scale) + 4; x < qRound(area.right() * scale) - 4; ++x) {
                const double a = luminance(image.pixelColor(x, y)), b = luminance(fill);
                best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
            }
        QVERIFY2(best >= 3, qPrintable(QStringLiteral("text contrast %1").arg(best)));
        shoot(QStringLiteral("account-delete-panel"));

        m_input.click(find("cancelDeleteButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 15000);
        m_fixture.signOut();
        select(QStringLiteral("home"));
    }

    // The deletion panel is worked from the keyboard: Tab leads from the
    // phone field to the code field and on through the buttons.
    void deletionPanelTabChain()
    {
        QQuickView *window = m_main->controller->window();
        window->resize(960, 640);
        m_main->controller->showWindow();
        QVERIFY(QTest::qWaitForWindowActive(window, 20000));
        const QString phone = m_fixture.freshPhone();
        QVERIFY(m_fixture.signIn(phone));
        select(QStringLiteral("account"));
        QObject *account = page()->property("viewModel").value<QObject *>();
        QMetaObject::invokeMethod(account, "openDeletePanel");
        account->setProperty("deletePhone", phone);
        account->setProperty("deleteCode", QStringLiteral("123456"));
        auto *flick = qobject_cast<QQuickItem *>(page());
        QTRY_VERIFY(find("confirmDeleteButton") && find("confirmDeleteButton")->isEnabled());
        flick->setProperty("contentY", qMax(0.0, flick->property("contentHeight").toDouble() - flick->height()));
        QQuickItem *phoneInput = find("deletePhone")->findChild<QQuickItem *>(QStringLiteral("input"));
        QTest::qWait(300);
        const QPointF centre = phoneInput->mapToScene(QPointF(phoneInput->width() / 2, phoneInput->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(phoneInput->hasActiveFocus());

        const auto tab = [this] {
            m_input.tap(XK_Tab);
            QTest::qWait(30);
        };
        tab();
        QTRY_VERIFY(find("deleteCode")->findChild<QQuickItem *>(QStringLiteral("input"))->hasActiveFocus());
        for (const char *button : {"sendCodeButton", "cancelDeleteButton", "confirmDeleteButton"}) {
            tab();
            QTRY_VERIFY2(find(button)->hasActiveFocus(), button);
        }
        shoot(QStringLiteral("account-delete-focused"));
        // Shift+Tab back to "取消", which Space presses.
        m_input.press(XK_Shift_L, true);
        tab();
        m_input.press(XK_Shift_L, false);
        QTRY_VERIFY(find("cancelDeleteButton")->hasActiveFocus());
        m_input.tap(XK_space);
        QTRY_VERIFY(!account->property("showDeleteAccount").toBool());
        QVERIFY(m_fixture.auth().isLoggedIn());
        m_fixture.signOut();
    }

    // Devices signing in elsewhere while the window changes size: the account
    // page lists each new one. The rows were once a Repeater's directly
    // inside a layout; a new list replaced them all, and Qt 6.4's layouts
    // then arranged rows already freed, which crashed the window.
    void deviceRowsFollowTheListWhileResizing()
    {
        m_main->controller->showWindow();
        QQuickView *window = m_main->controller->window();
        window->resize(960, 640);
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        const QString phone = m_fixture.freshPhone();
        QVERIFY(m_fixture.signIn(phone));
        select(QStringLiteral("account"));
        QObject *account = page()->property("viewModel").value<QObject *>();
        QTRY_COMPARE_WITH_TIMEOUT(account->property("devices").toList().size(), 1, 15000);
        QQuickItem *root = window->rootObject();
        const qreal width = root->width();
        for (int round = 1; round <= 6; ++round) {
            QVERIFY(m_fixture.signInElsewhere(phone, QStringLiteral("desk-%1").arg(round),
                                              QStringLiteral("台式电脑 %1").arg(round)));
            QSignalSpy listed(&m_fixture.auth(), &AuthManager::devicesChanged);
            QMetaObject::invokeMethod(account, "appear");
            QVERIFY(listed.wait(15000));
            // What the event loop does before the next frame: objects let go
            // of with deleteLater are destroyed. Then the view's resize.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            root->setWidth(width - 40 * (round % 3 + 1));
            QCOMPARE(account->property("devices").toList().size(), round + 1);
        }
        root->setWidth(width);
        QList<QQuickItem *> rows;
        collect(page(), QStringLiteral("device_desk-6"), rows);
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.first()->isVisible() && rows.first()->width() > 0);
        m_fixture.signOut();
    }

    // The history page empty, with 10,000 records, with a search that finds
    // nothing, with long texts and failures, and the clear-all question.
    void historyScreenshots()
    {
        QQuickView *window = m_main->controller->window();
        window->resize(960, 640);
        select(QStringLiteral("home"));
        m_main->library.resetHistory();
        select(QStringLiteral("history"));
        shoot(QStringLiteral("history-empty"));

        select(QStringLiteral("home"));
        m_main->library.loadHistory(LibraryFixture::manyRecords(10000));
        select(QStringLiteral("history"));
        QObject *model = page()->property("viewModel").value<QObject *>();
        QCOMPARE(model->property("totalCount").toInt(), 10000);
        shoot(QStringLiteral("history-many"));

        model->setProperty("searchQuery", QStringLiteral("火星上的会议"));
        shoot(QStringLiteral("history-search-no-match"));
        model->setProperty("searchQuery", QStringLiteral("网络"));
        shoot(QStringLiteral("history-search-failures"));
        model->setProperty("searchQuery", QString());

        QMetaObject::invokeMethod(popup("clearAlert"), "open");
        shoot(QStringLiteral("history-clear-confirm"));
        QMetaObject::invokeMethod(popup("clearAlert"), "close");

        select(QStringLiteral("home"));
        const QString longText = QStringLiteral("今天下午我们在三楼会议室讨论了下一季度的产品路线图，大家一致认为语音输入的准确率还需要继续提升，"
                                                "尤其是在嘈杂的环境里和中英文混合的句子中，比如 Kubernetes 和 PostgreSQL 这样的专业术语。").repeated(3);
        const QString recording = m_main->library.writeRecording(QStringLiteral("long.wav"), 32000);
        m_main->library.loadHistory({LibraryFixture::record(longText, 2, false, recording),
                               LibraryFixture::record(QStringLiteral("网络连接失败，请重试"), 30, true, recording),
                               LibraryFixture::record(QStringLiteral("好的"), 60 * 26),
                               LibraryFixture::record(QString(400, QLatin1Char('W')), 60 * 24 * 3)});
        select(QStringLiteral("history"));
        shoot(QStringLiteral("history-long-texts"));
        window->resize(1280, 900);
        shoot(QStringLiteral("history-long-texts-large"));
        window->resize(960, 640);
        select(QStringLiteral("home"));
    }

    // The hot-words page empty, near and at its limits, with a selection,
    // the add card and the notice of a refused word.
    void hotWordsScreenshots()
    {
        QQuickView *window = m_main->controller->window();
        window->resize(960, 640);
        HotWordStore &store = m_main->library.hotWords();
        store.clearAll();
        select(QStringLiteral("hotWords"));
        shoot(QStringLiteral("hotwords-empty"));

        for (int i = 0; i < 78; ++i)
            store.addLearnedPair(QStringLiteral("酷伯%1").arg(i), QStringLiteral("Kubernetes%1").arg(i));
        store.addLearnedPair(std::nullopt, QStringLiteral("中华人民共和国国家发展和改革委员会办公厅"));
        for (int i = 0; i < 19; ++i)
            store.addWord(QStringLiteral("帕里诺%1").arg(i));
        store.addWord(QStringLiteral("一个非常非常非常非常长的专业术语名称用来看看会不会溢出"));
        QCOMPARE(store.hotWords().size(), 99);
        select(QStringLiteral("home"));
        select(QStringLiteral("hotWords"));
        shoot(QStringLiteral("hotwords-near-limit"));

        QObject *model = page()->property("viewModel").value<QObject *>();
        QMetaObject::invokeMethod(model, "tap", Q_ARG(int, 1));
        shoot(QStringLiteral("hotwords-selected"));

        QMetaObject::invokeMethod(model, "openAdd");
        model->setProperty("newWordText", QStringLiteral("新的热词"));
        shoot(QStringLiteral("hotwords-add"));
        QMetaObject::invokeMethod(model, "add");
        QVERIFY(!model->property("notice").toString().isEmpty());
        QCOMPARE(store.hotWords().size(), 99);
        auto *grid = find("hotWordGrid");
        QVERIFY(grid);
        shoot(QStringLiteral("hotwords-limit-notice"));
        grid->setProperty("contentY", qMax(0.0, grid->property("contentHeight").toDouble() - grid->height()));
        shoot(QStringLiteral("hotwords-full-bottom"));
        store.clearAll();
        select(QStringLiteral("home"));
    }
};

PARLINO_TEST_MAIN_IMPL(TestMainWindowDesktop, QGuiApplication)
#include "tst_mainwindowdesktop.moc"
