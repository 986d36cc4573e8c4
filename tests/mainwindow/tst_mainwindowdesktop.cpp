// The main window in a real X11 session: one window, its size rules, what
// closing does, and a screenshot of every page (at the display's scale) in
// artifacts/mainwindow/ of the build folder.
#include "AccountFixture.h"
#include "FakeUpdateReadiness.h"
#include "LibraryFixture.h"
#include "SettingsPageFixture.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "TestEnvironment.h"
#include "XTestKeyboard.h"
#include "account/AuthManager.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/MainWindowViewModel.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/HotWordStore.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

class TestMainWindowDesktop : public QObject
{
    Q_OBJECT

    AccountFixture m_fixture;
    FakeUpdateReadiness m_update;
    LibraryFixture m_library {m_fixture.settings()};
    std::unique_ptr<SettingsPageFixture> m_settingsPage;
    std::unique_ptr<MainWindowController> m_controller;
    Display *m_display = nullptr;

    QQuickItem *find(const char *name)
    {
        return m_controller->window()->rootObject()->findChild<QQuickItem *>(QLatin1String(name));
    }
    QObject *popup(const char *name)
    {
        return m_controller->window()->rootObject()->findChild<QObject *>(QLatin1String(name));
    }
    QQuickItem *page() { return find("page")->property("item").value<QQuickItem *>(); }

    void select(const QString &raw)
    {
        m_controller->viewModel()->setSelection(raw);
        QTRY_VERIFY(page() && page()->objectName() == raw + QStringLiteral("Page"));
    }

    // Lets animations, fetches and image loading settle, then saves the window.
    void shoot(const QString &name)
    {
        QTest::qWait(700);
        const QImage image = m_controller->window()->grabWindow();
        QVERIFY(!image.isNull());
        const int scale = qRound(m_controller->window()->devicePixelRatio() * 100);
        QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
        QVERIFY(image.save(QStringLiteral(PARLINO_ARTIFACT_DIR "/%1-%2.png").arg(name).arg(scale)));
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
        m_fixture.settings().registerDefaults({{SettingsKeys::hotKeyType, "modifier"}, {SettingsKeys::hotKeyCode, 54},
                                             {SettingsKeys::hotKeyModifiers, 0}});
        m_settingsPage = std::make_unique<SettingsPageFixture>(m_fixture.settings(), std::make_shared<FakeKeyEventSource>());
        m_controller = std::make_unique<MainWindowController>(m_fixture.auth(), m_update, m_fixture.settings(),
                                                              m_library.services(), m_settingsPage->services(),
                                                              QStringLiteral("0.1.0"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
    }
    void cleanupTestCase() { XCloseDisplay(m_display); }

    void oneWindowInTheLightLook()
    {
        m_controller->showWindow();
        QQuickView *window = m_controller->window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("塔维"));
        QCOMPARE(window->size(), QSize(960, 640));
        QCOMPARE(window->minimumSize(), QSize(960, 640));
        QVERIFY(window->errors().isEmpty());
        m_controller->showWindow();
        QCOMPARE(m_controller->window(), window);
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
        QQuickView *window = m_controller->window();
        window->setMinimumSize(QSize(100, 100)); // as a window manager might allow
        window->resize(before);
        QTRY_COMPARE(window->size(), before);
        m_controller->showWindow();
        QTRY_COMPARE(window->size(), after);
        window->setMinimumSize(QSize(960, 640));
        window->resize(960, 640);
    }

    void closeButtonKeepsThePage()
    {
        select(QStringLiteral("account"));
        m_controller->window()->close();
        QTRY_VERIFY(!m_controller->window()->isVisible());
        m_controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window()));
        QCOMPARE(m_controller->viewModel()->selection(), QStringLiteral("account"));
        select(QStringLiteral("home"));
    }

    void closeDropsTheViewTree()
    {
        QPointer<QQuickView> window = m_controller->window();
        QPointer<QQuickItem> root = window->rootObject();
        QPointer<QObject> pageModel = page()->property("viewModel").value<QObject *>();
        select(QStringLiteral("account"));
        m_controller->close();
        QVERIFY(!m_controller->window());
        QVERIFY(!m_controller->viewModel());
        QTRY_VERIFY(!window);
        QVERIFY(!root);
        QVERIFY(!pageModel);
        m_controller->close(); // nothing left to close

        m_controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window()));
        QCOMPARE(m_controller->viewModel()->selection(), QStringLiteral("home"));
        QCOMPARE(m_controller->window()->size(), QSize(960, 640));
    }

    void screenshots()
    {
        QQuickView *window = m_controller->window();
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
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("viewModel").value<QObject *>()->property("devices").toList().size() == 2, 10000);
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

        m_update.set(true, QStringLiteral("1.5.0"));
        select(QStringLiteral("home"));
        shoot(QStringLiteral("sidebar-update-ready"));
        QMetaObject::invokeMethod(popup("installAlert"), "open");
        shoot(QStringLiteral("sidebar-install-alert"));
        QMetaObject::invokeMethod(popup("installAlert"), "close");
        m_update.set(false, {});
        m_fixture.signOut();
    }

    // The deletion panel is worked from the keyboard: Tab leads from the
    // phone field to the code field and on through the buttons.
    void deletionPanelTabChain()
    {
        QQuickView *window = m_controller->window();
        window->resize(960, 640);
        m_controller->showWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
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
            XTestKeyboard::tap(m_display, XK_Tab);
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
        XTestKeyboard::press(m_display, XK_Shift_L, true);
        tab();
        XTestKeyboard::press(m_display, XK_Shift_L, false);
        QTRY_VERIFY(find("cancelDeleteButton")->hasActiveFocus());
        XTestKeyboard::tap(m_display, XK_space);
        QTRY_VERIFY(!account->property("showDeleteAccount").toBool());
        QVERIFY(m_fixture.auth().isLoggedIn());
        m_fixture.signOut();
    }

    // The history page empty, with 10,000 records, with a search that finds
    // nothing, with long texts and failures, and the clear-all question.
    void historyScreenshots()
    {
        QQuickView *window = m_controller->window();
        window->resize(960, 640);
        select(QStringLiteral("home"));
        m_library.resetHistory();
        select(QStringLiteral("history"));
        shoot(QStringLiteral("history-empty"));

        select(QStringLiteral("home"));
        m_library.loadHistory(LibraryFixture::manyRecords(10000));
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
        const QString recording = m_library.writeRecording(QStringLiteral("long.wav"), 32000);
        m_library.loadHistory({LibraryFixture::record(longText, 2, false, recording),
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
        QQuickView *window = m_controller->window();
        window->resize(960, 640);
        HotWordStore &store = m_library.hotWords();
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
