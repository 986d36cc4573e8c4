// The settings page's two hot-key rows in a real X11 session, over the
// application's own hot keys (the managers, their key grab and the
// notifications that reload them): a key the other row has is refused with
// its reason, keys pressed through XTest; a key another program holds is said
// beside the chip. Screenshots in artifacts/mainwindow/.
#include "AccountFixture.h"
#include "FakeUpdateReadiness.h"
#include "LibraryFixture.h"
#include "SettingsPageFixture.h"
#include "TestEnvironment.h"
#include "app/HotKeyManager.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/MainWindowViewModel.h"
#include "mainwindow/SettingsViewModel.h"
#include "platform/KeyEventSource.h"
#include "platform/KeyGrab.h"
#include "platform/KeyNames.h"
#include "shared/NotificationCenter.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "shared/TimerSource.h"
#include "startup/NotificationObservers.h"
#include "ui/HotKeys.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>

// Last: Xlib defines macros that clash with the names above.
#include "XTestInput.h"

class TestHotKeyRowsDesktop : public QObject
{
    Q_OBJECT

    AccountFixture m_account;
    std::shared_ptr<KeyEventSource> m_keys = KeyEventSource::create();
    std::unique_ptr<HotKeyManager> m_dictation;
    std::unique_ptr<HotKeyManager> m_askAI;
    std::unique_ptr<NotificationObservers> m_observers;
    FakeUpdateReadiness m_sidebarUpdate;
    std::unique_ptr<SettingsPageFixture> m_page;
    std::unique_ptr<LibraryFixture> m_library;
    std::unique_ptr<MainWindowController> m_controller;
    XTestInput m_input;

    Settings &settings() { return m_account.settings(); }
    QQuickView *window() { return m_controller->window(); }
    SettingsViewModel *model() { return qobject_cast<SettingsViewModel *>(m_controller->viewModel()->pageModel()); }
    // The row's item named name: the dictation row's is the first, the Ask AI row's the second.
    QQuickItem *rowItem(const QString &name, bool askAI)
    {
        const QList<QQuickItem *> items = window()->rootObject()->findChildren<QQuickItem *>(name);
        return items.size() == 2 ? items.at(askAI ? 1 : 0) : nullptr;
    }

    void store(const QString &prefix, HotKeys::HotKeyKind kind, quint16 code, quint64 modifiers = 0)
    {
        HotKeys::storeHotKey(settings(), prefix, {kind, code, modifiers});
    }

    void scrollToTop()
    {
        QQuickItem *flick = window()->rootObject()->findChild<QQuickItem *>(QStringLiteral("page"))
                                ->property("item")
                                .value<QQuickItem *>();
        flick->setProperty("contentY", 0);
    }

    void shoot(const QString &name)
    {
        QTest::qWait(500);
        const QImage image = window()->grabWindow();
        QVERIFY(!image.isNull());
        const int scale = qRound(window()->devicePixelRatio() * 100);
        QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
        QVERIFY(image.save(QStringLiteral(PARLINO_ARTIFACT_DIR "/settings-%1-%2.png").arg(name).arg(scale)));
    }

    // A capture of the row that refuses the key pressed by press() with
    // refusal, keeps capturing and leaves both rows' keys as they were.
    void expectRefused(HotKeyRowModel *row, const std::function<void()> &press, const QString &refusal)
    {
        const QString dictationBefore = model()->dictationHotKey()->currentName();
        const QString askAIBefore = model()->askAIHotKey()->currentName();
        row->startCapture();
        QVERIFY(row->isCapturing());
        press();
        QTRY_COMPARE_WITH_TIMEOUT(row->refusal(), refusal, 15000);
        QTest::qWait(300);
        QVERIFY(row->isCapturing());
        QCOMPARE(model()->dictationHotKey()->currentName(), dictationBefore);
        QCOMPARE(model()->askAIHotKey()->currentName(), askAIBefore);
        QQuickItem *shown = rowItem(QStringLiteral("hotKeyRefusal"), row == model()->askAIHotKey());
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(shown->isVisible(), 15000);
        QCOMPARE(shown->property("text").toString(), refusal);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_account.start(), qPrintable(m_account.errorString()));
        settings().registerDefaults(SettingsKeys::registeredDefaults());
        m_dictation = std::make_unique<HotKeyManager>(settings(), m_keys, [] {}, HotKeyManager::Clock(), KeyGrab::create());
        m_askAI = std::make_unique<HotKeyManager>(settings(), m_keys, [] {}, HotKeyManager::Clock(), KeyGrab::create());
        m_dictation->loadFromDefaults();
        m_dictation->start();
        m_askAI->loadFromDefaults(SettingsKeys::askAIHotKeyPrefix);
        m_askAI->start();
        m_observers = std::make_unique<NotificationObservers>(
            NotificationObservers::Targets {settings(), *m_dictation, *m_askAI, [] {}, [] {}});

        m_page = std::make_unique<SettingsPageFixture>(settings(), m_keys);
        m_library = std::make_unique<LibraryFixture>(settings());
        SettingsServices services = m_page->services();
        services.hotKeyGrabRefused = [this](const QString &prefix) {
            return (prefix == SettingsKeys::askAIHotKeyPrefix ? *m_askAI : *m_dictation).isGrabRefused();
        };
        m_controller = std::make_unique<MainWindowController>(m_account.auth(), m_account.proxy(), TimerSource::system(),
                                                              m_sidebarUpdate, settings(), m_library->services(),
                                                              services, QStringLiteral("1.0.0"));
        m_controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window(), 20000));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window(), 20000));
        m_controller->viewModel()->setSelection(QStringLiteral("advanced"));
        QTRY_VERIFY_WITH_TIMEOUT(model(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(rowItem(QStringLiteral("hotKeyChip"), true), 15000);
    }
    void cleanupTestCase()
    {
        m_controller.reset();
        m_page.reset();
        m_observers.reset();
    }

    // Right Alt, the Ask AI key, tapped for dictation (the laptop without a
    // right Super): refused with its reason, and the next key is taken.
    void dictationRowRefusesTheAskAIKey()
    {
        store(SettingsKeys::hotKeyPrefix, HotKeys::HotKeyKind::modifier, keyCodeOf(Key::rightSuper));
        store(SettingsKeys::askAIHotKeyPrefix, HotKeys::HotKeyKind::modifier, keyCodeOf(Key::rightAlt));
        HotKeyRowModel *row = model()->dictationHotKey();
        expectRefused(row, [this] { m_input.tap(XK_Alt_R, 40); },
                      QStringLiteral("右 Alt 已是问 AI 的快捷键，两个快捷键不能相同，请换一个键。"));
        scrollToTop();
        shoot(QStringLiteral("hotkey-taken-by-askai"));
        m_input.tap(XK_Control_R, 40);
        QTRY_VERIFY_WITH_TIMEOUT(!row->isCapturing(), 15000);
        QCOMPARE(row->currentName(), QStringLiteral("右 Ctrl"));
        QCOMPARE(settings().intValue(SettingsKeys::hotKeyCode), int(keyCodeOf(Key::rightCtrl)));
        QCOMPARE(settings().intValue(SettingsKeys::askAIHotKeyCode), int(keyCodeOf(Key::rightAlt)));
    }

    // The Ask AI row refuses the dictation key, a modifier and a
    // combination alike; the modifiers of a refused combination, let go,
    // are not taken as a key of their own.
    void askAIRowRefusesTheDictationKey()
    {
        store(SettingsKeys::hotKeyPrefix, HotKeys::HotKeyKind::modifier, keyCodeOf(Key::rightSuper));
        store(SettingsKeys::askAIHotKeyPrefix, HotKeys::HotKeyKind::modifier, keyCodeOf(Key::rightAlt));
        HotKeyRowModel *row = model()->askAIHotKey();
        expectRefused(row, [this] { m_input.tap(XK_Super_R, 40); },
                      QStringLiteral("右 Super 已是录音的快捷键，两个快捷键不能相同，请换一个键。"));
        row->stopCapture();

        // Ctrl+Shift+D on the dictation row; the same keys on the Ask AI row.
        const quint16 d = 2; // the D key
        store(SettingsKeys::hotKeyPrefix, HotKeys::HotKeyKind::combo, d, ModifierFlag::ctrl | ModifierFlag::shift);
        const auto ctrlShift = [this](KeySym key) {
            m_input.press(XK_Control_L, true);
            m_input.press(XK_Shift_L, true);
            m_input.tap(key, 30);
            m_input.press(XK_Shift_L, false);
            m_input.press(XK_Control_L, false);
        };
        expectRefused(row, [&] { ctrlShift(XK_d); },
                      QStringLiteral("Ctrl+Shift+D 已是录音的快捷键，两个快捷键不能相同，请换一个键。"));
        ctrlShift(XK_e);
        QTRY_VERIFY_WITH_TIMEOUT(!row->isCapturing(), 15000);
        QCOMPARE(row->currentName(), QStringLiteral("Ctrl+Shift+E"));
        QCOMPARE(model()->dictationHotKey()->currentName(), QStringLiteral("Ctrl+Shift+D"));
    }

    // A key another program holds (a window manager's Print, here Insert
    // grabbed by this test's own connection) is saved, and the row says
    // beside the chip that the other program answers it too; another key
    // takes the words away.
    void aKeyAnotherProgramHoldsIsSaid()
    {
        store(SettingsKeys::hotKeyPrefix, HotKeys::HotKeyKind::modifier, keyCodeOf(Key::rightSuper));
        NotificationCenter::shared().post(Notifications::hotKeyConfigChanged);
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const int insertKeycode = XKeysymToKeycode(display, XK_Insert);
        XGrabKey(display, insertKeycode, AnyModifier, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
        XSync(display, False);
        auto ungrab = qScopeGuard([display] { XCloseDisplay(display); });

        HotKeyRowModel *row = model()->dictationHotKey();
        QCOMPARE(row->grabWarning(), QString());
        const quint16 insert = quint16(KeyNames::unnamedKeyBase + insertKeycode);
        row->saveHotKey(HotKeys::HotKeyKind::combo, insert, 0);
        QVERIFY(m_dictation->isListening());
        QVERIFY(m_dictation->isGrabRefused());
        const QString warning = QStringLiteral("Insert 已被其他程序占用，按下时那个程序也会响应；可换一个键。");
        QCOMPARE(row->grabWarning(), warning);
        QQuickItem *shown = rowItem(QStringLiteral("hotKeyGrabWarning"), false);
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(shown->isVisible(), 15000);
        QCOMPARE(shown->property("text").toString(), warning);
        scrollToTop();
        shoot(QStringLiteral("hotkey-held-by-another-program"));

        row->saveHotKey(HotKeys::HotKeyKind::modifier, keyCodeOf(Key::rightSuper), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!shown->isVisible(), 15000);
        QCOMPARE(row->grabWarning(), QString());
    }
};

PARLINO_TEST_MAIN_IMPL(TestHotKeyRowsDesktop, QGuiApplication)
#include "tst_hotkeyrowsdesktop.moc"
