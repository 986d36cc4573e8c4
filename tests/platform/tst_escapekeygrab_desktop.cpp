// The Escape grab on a private X server: a focused window of another process
// must miss Escape exactly while the grab is armed, with any lock key on, and
// the raw key events must report every press once either way. Keys are
// pressed through XTest, as a remote-desktop tool would press them.
#include "CommandProcess.h"
#include "platform/EscapeKeyGrab.h"
#include "platform/KeyEventSource.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace {

// The escape_target process and its line protocol.
class Target : public CommandProcess
{
public:
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return CommandProcess::start(QStringLiteral(ESCAPE_TARGET), {}, env, 15000);
    }
    QByteArray keys() { return command("keys", 10000).mid(5); }
};

enum Lock { noLock = 0, capsLock = 1, numLock = 2 };

} // namespace

class TestEscapeKeyGrabDesktop : public QObject
{
    Q_OBJECT

private:
    Display *m_display = nullptr;
    std::unique_ptr<Target> m_target;
    std::shared_ptr<KeyEventSource> m_source;

    void tap(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }

    unsigned lockedModifiers()
    {
        XkbStateRec state {};
        XkbGetState(m_display, XkbUseCoreKbd, &state);
        return state.locked_mods;
    }

    // Turns Caps Lock and Num Lock on or off as asked.
    bool setLocks(int locks)
    {
        const unsigned numLockMask = XkbKeysymToModifiers(m_display, XK_Num_Lock);
        if (numLockMask == 0)
            return false;
        if (bool(lockedModifiers() & LockMask) != bool(locks & capsLock))
            tap(XK_Caps_Lock);
        if (bool(lockedModifiers() & numLockMask) != bool(locks & numLock))
            tap(XK_Num_Lock);
        const unsigned locked = lockedModifiers();
        return bool(locked & LockMask) == bool(locks & capsLock) && bool(locked & numLockMask) == bool(locks & numLock);
    }

    // Taps A, then waits until the target and the raw events have it: every
    // key pressed before has been delivered by then. Returns the Escape
    // presses the raw events reported since the spy started.
    int escapesSeenUntilMarker(QSignalSpy &raw)
    {
        tap(XK_a);
        const auto markerSeen = [&] {
            for (const QList<QVariant> &args : raw)
                if (args.at(0).value<KeyEvent>().keyCode == 0)
                    return true;
            return false;
        };
        QElapsedTimer timer;
        timer.start();
        while (!(markerSeen() && m_target->keys().endsWith('A')) && timer.elapsed() < 15000)
            QTest::qWait(10);
        int escapes = 0;
        for (const QList<QVariant> &args : raw) {
            const KeyEvent event = args.at(0).value<KeyEvent>();
            if (event.kind == KeyEvent::Kind::keyDown && event.keyCode == 53)
                ++escapes;
        }
        return escapes;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return; // only armIsRefusedOutsideX11 runs
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        m_target = std::make_unique<Target>();
        QVERIFY(m_target->start());
        m_source = KeyEventSource::create();
        QVERIFY(m_source->start());
    }

    void cleanupTestCase()
    {
        m_target.reset();
        if (m_display) {
            setLocks(noLock);
            XCloseDisplay(m_display);
        }
    }

    void escapeIsTakenOnlyWhileArmed_data()
    {
        QTest::addColumn<int>("locks");
        QTest::newRow("no lock") << int(noLock);
        QTest::newRow("caps lock") << int(capsLock);
        QTest::newRow("num lock") << int(numLock);
        QTest::newRow("caps and num lock") << (capsLock | numLock);
    }
    void escapeIsTakenOnlyWhileArmed()
    {
        if (!m_display)
            QSKIP("runs in an X11 session");
        QFETCH(int, locks);
        QVERIFY(setLocks(locks));
        QCOMPARE(m_target->command("clear"), QByteArray("ok"));
        QSignalSpy raw(m_source.get(), &KeyEventSource::keyEvent);
        const std::unique_ptr<EscapeKeyGrab> grab = EscapeKeyGrab::create();

        tap(XK_Escape);
        QVERIFY(grab->arm());
        QVERIFY(grab->isArmed());
        QVERIFY(grab->arm()); // arming twice changes nothing
        tap(XK_Escape);
        tap(XK_Escape);
        grab->release();
        QVERIFY(!grab->isArmed());
        tap(XK_Escape);

        QCOMPARE(escapesSeenUntilMarker(raw), 4);
        QCOMPARE(m_target->keys(), QByteArray("Esc Esc A"));

        // Armed again after a release, and given back when the grab goes away.
        QCOMPARE(m_target->command("clear"), QByteArray("ok"));
        raw.clear();
        QVERIFY(grab->arm());
        tap(XK_Escape);
        QCOMPARE(escapesSeenUntilMarker(raw), 1);
        QCOMPARE(m_target->keys(), QByteArray("A"));
    }

    void destroyingTheGrabGivesEscapeBack()
    {
        if (!m_display)
            QSKIP("runs in an X11 session");
        QVERIFY(setLocks(noLock));
        QCOMPARE(m_target->command("clear"), QByteArray("ok"));
        QSignalSpy raw(m_source.get(), &KeyEventSource::keyEvent);
        {
            const std::unique_ptr<EscapeKeyGrab> grab = EscapeKeyGrab::create();
            QVERIFY(grab->arm());
        }
        tap(XK_Escape);
        QCOMPARE(escapesSeenUntilMarker(raw), 1);
        QCOMPARE(m_target->keys(), QByteArray("Esc A"));
    }

    // Another program holds one of the variants: arming fails as a whole and
    // leaves none of the others grabbed; it succeeds once the other lets go.
    void armIsRefusedWhileAnotherClientHoldsEscape_data()
    {
        QTest::addColumn<int>("heldLocks");
        QTest::newRow("plain Escape") << int(noLock);
        QTest::newRow("Escape with caps lock") << int(capsLock);
        QTest::newRow("Escape with both locks") << (capsLock | numLock);
    }
    void armIsRefusedWhileAnotherClientHoldsEscape()
    {
        if (!m_display)
            QSKIP("runs in an X11 session");
        QFETCH(int, heldLocks);
        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        unsigned modifiers = 0;
        if (heldLocks & capsLock)
            modifiers |= LockMask;
        if (heldLocks & numLock)
            modifiers |= XkbKeysymToModifiers(other, XK_Num_Lock);
        XGrabKey(other, XKeysymToKeycode(other, XK_Escape), modifiers, DefaultRootWindow(other), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(other, False);

        const std::unique_ptr<EscapeKeyGrab> grab = EscapeKeyGrab::create();
        QVERIFY(!grab->arm());
        QVERIFY(!grab->isArmed());
        XCloseDisplay(other);

        QCOMPARE(m_target->command("clear"), QByteArray("ok"));
        QSignalSpy raw(m_source.get(), &KeyEventSource::keyEvent);
        for (const int locks : {int(noLock), int(capsLock), int(numLock), capsLock | numLock}) {
            QVERIFY(setLocks(locks));
            tap(XK_Escape);
        }
        QVERIFY(setLocks(noLock));
        QCOMPARE(escapesSeenUntilMarker(raw), 4);
        QCOMPARE(m_target->keys(), QByteArray("Esc Esc Esc Esc A"));

        QVERIFY(grab->arm());
    }

    // Registered a second time with Qt on the offscreen platform, the X
    // server still there.
    void armIsRefusedOutsideX11()
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QSKIP("runs with Qt off X11");
        const std::unique_ptr<EscapeKeyGrab> grab = EscapeKeyGrab::create();
        QVERIFY(!grab->arm());
        QVERIFY(!grab->isArmed());
        grab->release();
    }
};

QTEST_MAIN(TestEscapeKeyGrabDesktop)
#include "tst_escapekeygrab_desktop.moc"
