#include "app/HotKeyManager.h"
#include "CommandProcess.h"
#include "platform/KeyEventSource.h"
#include "platform/KeyNames.h"
#include "platform/SyntheticKeys.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "XTestInput.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "X11Windows.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// An application of another toolkit with the keyboard focus, and what of
// the keys it got.
class FocusedTarget
{
public:
    virtual ~FocusedTarget() = default;
    virtual bool start() = 0;
    // What the application made of the keys so far.
    virtual QByteArray received() = 0;
    virtual QByteArray title() const = 0;
};

// xterm running a raw terminal whose input goes to a file: every byte a key
// sends ("\e[2~" for Insert) lands there.
class XtermTarget : public FocusedTarget
{
public:
    ~XtermTarget() override
    {
        m_xterm.kill();
        m_xterm.waitForFinished();
    }
    bool start() override
    {
        m_xterm.start(QStringLiteral("xterm"),
                      {QStringLiteral("-T"), QString::fromLatin1(title()), QStringLiteral("-e"), QStringLiteral("sh"),
                       QStringLiteral("-c"), QStringLiteral("stty raw -echo; exec cat > \"$0\""), m_output});
        return m_xterm.waitForStarted();
    }
    QByteArray received() override
    {
        QFile file(m_output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not ready)");
    }
    QByteArray title() const override { return "hot key xterm"; }

private:
    QTemporaryDir m_dir;
    QString m_output = m_dir.filePath(QStringLiteral("typed"));
    QProcess m_xterm;
};

// A GTK window with one entry: the text, the context menus it opened (the
// Menu key opens one) and the times Insert toggled its overwrite mode.
class GtkEntryTarget : public FocusedTarget
{
public:
    bool start() override
    {
        return m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(GTK_ENTRY_TARGET), QString::fromLatin1(title())},
                               QProcessEnvironment::systemEnvironment(), 20000);
    }
    QByteArray received() override { return m_process.command("state"); }
    QByteArray title() const override { return "hot key gtk entry"; }

private:
    CommandProcess m_process;
};

} // namespace

// Keys pressed on a private X server through XTest, as another program (a
// remote-desktop tool, the test) would press them.
class TestHotKeyDesktop : public QObject
{
    Q_OBJECT

private:
    XTestInput m_input;

    // Gives the window named title (WM_NAME, which xterm and GTK both set)
    // the keyboard focus once it is mapped.
    static bool focus(const QByteArray &title)
    {
        Display *display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        bool focused = false;
        QElapsedTimer timer;
        timer.start();
        while (!focused && timer.elapsed() < 20000) {
            for (const Window window : X11Windows::clientWindows(display)) {
                char *name = nullptr;
                XWindowAttributes attributes {};
                if (XFetchName(display, window, &name) && name) {
                    focused = focused
                              || (QByteArray(name) == title && XGetWindowAttributes(display, window, &attributes)
                                  && attributes.map_state == IsViewable);
                    if (focused && QByteArray(name) == title)
                        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
                    XFree(name);
                }
            }
            XSync(display, False);
            if (!focused)
                QTest::qWait(50);
        }
        XCloseDisplay(display);
        return focused;
    }

    void press(KeySym sym, bool down) { m_input.press(sym, down); }
    void tap(KeySym sym, int holdMs) { m_input.tap(sym, holdMs); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
    }

    void keysArriveInTheApplicationsVocabulary()
    {
        const std::shared_ptr<KeyEventSource> source = KeyEventSource::create();
        QVERIFY(source->start());
        QSignalSpy events(source.get(), &KeyEventSource::keyEvent);
        press(XK_Super_R, true);
        press(XK_a, true);
        press(XK_a, false);
        press(XK_Super_R, false);
        QTRY_COMPARE(events.size(), 3);
        const auto event = [&](int i) { return events.at(i).at(0).value<KeyEvent>(); };
        QCOMPARE(event(0).kind, KeyEvent::Kind::flagsChanged);
        QCOMPARE(event(0).keyCode, keyCodeOf(Key::rightSuper));
        QCOMPARE(event(0).modifierFlags, ModifierFlag::super);
        QCOMPARE(event(1).kind, KeyEvent::Kind::keyDown);
        QCOMPARE(event(1).keyCode, quint16(0));
        QCOMPARE(event(1).modifierFlags, ModifierFlag::super);
        QCOMPARE(event(2).keyCode, keyCodeOf(Key::rightSuper));
        QCOMPARE(event(2).modifierFlags, quint64(0));
    }

    // Caps Lock is a modifier key: a change of the flags, no key-down. A tap
    // of it while the hot key is held leaves that tap alone.
    void capsLockChangesTheFlags()
    {
        const std::shared_ptr<KeyEventSource> source = KeyEventSource::create();
        QVERIFY(source->start());
        QSignalSpy events(source.get(), &KeyEventSource::keyEvent);
        tap(XK_Caps_Lock, 20);
        QTRY_COMPARE(events.size(), 2);
        const auto event = [&](int i) { return events.at(i).at(0).value<KeyEvent>(); };
        QCOMPARE(event(0).kind, KeyEvent::Kind::flagsChanged);
        QCOMPARE(event(0).keyCode, keyCodeOf(Key::capsLock));
        QCOMPARE(event(0).modifierFlags, ModifierFlag::capsLock);
        QCOMPARE(event(1).kind, KeyEvent::Kind::flagsChanged);
        QCOMPARE(event(1).modifierFlags, quint64(0));
        tap(XK_Caps_Lock, 20); // the lock off again

        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.ini")));
        int toggles = 0;
        HotKeyManager manager(settings, source, [&] { ++toggles; });
        manager.loadFromDefaults(QStringLiteral("hotKey"));
        manager.start();
        press(XK_Super_R, true);
        tap(XK_Caps_Lock, 20);
        press(XK_Super_R, false);
        tap(XK_Caps_Lock, 20);
        QTRY_COMPARE_WITH_TIMEOUT(toggles, 1, 15000);
    }

    void ourOwnSynthesisedKeysAreIgnored()
    {
        const std::shared_ptr<KeyEventSource> source = KeyEventSource::create();
        QVERIFY(source->start());
        QSignalSpy events(source.get(), &KeyEventSource::keyEvent);
        SyntheticKeys::markSending(std::chrono::milliseconds(1000));
        tap(XK_Super_R, 20);
        QTest::qWait(300);
        QCOMPARE(events.size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!SyntheticKeys::recentlySent(), 2000);
        tap(XK_Super_R, 20);
        QTRY_COMPARE(events.size(), 2);
    }

    void aRightSuperTapToggles()
    {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.ini")));
        int toggles = 0;
        HotKeyManager manager(settings, KeyEventSource::create(), [&] { ++toggles; });
        manager.loadFromDefaults(QStringLiteral("hotKey"));
        manager.start();
        QVERIFY(manager.isListening());

        tap(XK_Super_R, 50);
        QTRY_COMPARE_WITH_TIMEOUT(toggles, 1, 15000);
        QTest::qWait(300);
        tap(XK_Super_L, 50); // the other Super key
        tap(XK_Super_R, 700); // held too long
        QTest::qWait(300);
        QCOMPARE(toggles, 1);
        tap(XK_Super_R, 50);
        QTRY_COMPARE_WITH_TIMEOUT(toggles, 2, 15000);
    }

    // A hot key that types something (Insert, Menu) is taken from the
    // focused application while it is the hot key, with any lock key on, and
    // reaches it again once the hot key changes.
    void aKeyThatTypesIsTakenFromTheFocusedApplication_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("keySym");
        QTest::addColumn<int>("xKeycode");
        // What the application made of the keys once the key is no hot key any more.
        QTest::addColumn<QByteArray>("untaken");
        QTest::newRow("Insert in xterm") << "xterm" << int(XK_Insert) << 118 << QByteArray("a\x1b[2~a");
        QTest::newRow("Menu in xterm") << "xterm" << int(XK_Menu) << 135 << QByteArray("a\x1b[29~a");
        QTest::newRow("Insert in a GTK entry") << "gtk" << int(XK_Insert) << 118
                                               << QByteArray("text=aa popup=0 overwrite=1");
        QTest::newRow("Menu in a GTK entry") << "gtk" << int(XK_Menu) << 135 << QByteArray("text=a popup=1 overwrite=0");
    }
    void aKeyThatTypesIsTakenFromTheFocusedApplication()
    {
        QFETCH(QString, target);
        QFETCH(int, keySym);
        QFETCH(int, xKeycode);
        QFETCH(QByteArray, untaken);
        std::unique_ptr<FocusedTarget> app;
        if (target == QLatin1String("xterm"))
            app = std::make_unique<XtermTarget>();
        else
            app = std::make_unique<GtkEntryTarget>();
        QVERIFY(app->start());
        QVERIFY(focus(app->title()));
        QTRY_VERIFY_WITH_TIMEOUT(app->received() != "(not ready)", 20000);

        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.ini")));
        const quint16 code = quint16(KeyNames::unnamedKeyBase + xKeycode);
        QVERIFY(KeyNames::label(code).size() > 0);
        HotKeys::storeHotKey(settings, SettingsKeys::hotKeyPrefix, {HotKeys::HotKeyKind::combo, code, 0});
        int toggles = 0;
        HotKeyManager manager(settings, KeyEventSource::create(), [&] { ++toggles; }, {}, KeyGrab::create());
        manager.loadFromDefaults(SettingsKeys::hotKeyPrefix);
        manager.start();
        QVERIFY(manager.isListening());

        // Plain, with Caps Lock on, with Num Lock on.
        for (const KeySym lock : {KeySym(NoSymbol), KeySym(XK_Caps_Lock), KeySym(XK_Num_Lock)}) {
            if (lock != NoSymbol)
                tap(lock, 20);
            tap(KeySym(keySym), 30);
            if (lock != NoSymbol)
                tap(lock, 20);
            QTest::qWait(300); // past the hot key's cooldown
        }
        QTRY_COMPARE_WITH_TIMEOUT(toggles, 3, 15000);
        m_input.type(QStringLiteral("a"));
        const QByteArray taken = target == QLatin1String("xterm") ? QByteArray("a")
                                                                  : QByteArray("text=a popup=0 overwrite=0");
        QTRY_COMPARE_WITH_TIMEOUT(app->received(), taken, 15000);

        // Another hot key: the key is the application's again.
        HotKeys::storeHotKey(settings, SettingsKeys::hotKeyPrefix,
                             {HotKeys::HotKeyKind::modifier, keyCodeOf(Key::rightSuper), 0});
        manager.stop();
        manager.loadFromDefaults();
        manager.start();
        tap(KeySym(keySym), 30);
        QTest::qWait(300);
        m_input.type(QStringLiteral("a"));
        QTRY_COMPARE_WITH_TIMEOUT(app->received(), untaken, 15000);
        QCOMPARE(toggles, 3);
    }
};

QTEST_MAIN(TestHotKeyDesktop)
#include "tst_hotkeydesktop.moc"
