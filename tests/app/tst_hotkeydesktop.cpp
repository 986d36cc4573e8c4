#include "app/HotKeyManager.h"
#include "platform/KeyEventSource.h"
#include "platform/SyntheticKeys.h"
#include "shared/Settings.h"
#include "XTestInput.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Keys pressed on a private X server through XTest, as another program (a
// remote-desktop tool, the test) would press them.
class TestHotKeyDesktop : public QObject
{
    Q_OBJECT

private:
    XTestInput m_input;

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
};

QTEST_MAIN(TestHotKeyDesktop)
#include "tst_hotkeydesktop.moc"
