/*
 * Checks how a hot key manager turns key events into toggles, using a fake event source, a fake
 * grab and a clock the test sets by hand. A typical test writes settings, calls loadFromDefaults()
 * and start(), then plays a script of timed events and counts the callback's firings. The load
 * comes before the start because the start acts on the loaded key. Other tests call the HotKeys
 * functions directly for refusals, display names and storage. The log text and the logging rules
 * are shared by the whole process, so tests that change the rules put them back.
 */
#include "app/HotKeyManager.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakeKeyGrab.h"
#include "shared/Settings.h"
#include "ui/HotKeys.h"

#include "DebugLogText.h"

#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Replays a script of key events at given times against a manager.
// "d54@0" presses key 54 at 0 ms, "u54@200" releases it, "k0@100" is a key
// down of code 0; flags follow the held modifiers, as the desktop reports them.
struct Rig {
    QTemporaryDir dir;
    // Members are built in order of declaration, so dir must come before settings, and everything
    // the manager is given must come before the manager.
    Settings settings {dir.filePath(QStringLiteral("settings.ini"))};
    std::shared_ptr<FakeKeyEventSource> source = std::make_shared<FakeKeyEventSource>();
    // The manager's clock in milliseconds, read through the lambda below. It moves only when
    // play() or a test sets it, so no test waits in real time for a hold or a cooldown.
    qint64 now = 100000;
    int fired = 0;
    std::unique_ptr<FakeKeyGrab> ownGrab = std::make_unique<FakeKeyGrab>();
    // Bound before ownGrab is moved into the manager. The move hands over the pointer but leaves
    // the object where it is, so this reference stays good while the manager owns it; ownGrab
    // itself is null from then on.
    FakeKeyGrab &grab = *ownGrab;
    HotKeyManager manager {settings, source, [this] { ++fired; }, [this] { return now; }, std::move(ownGrab)};
    QSet<quint16> held;
    // Flags added to every event whatever keys are held, for states such as Caps Lock being on
    // that held cannot express.
    quint64 extraFlags = 0;
    // The events carry the X server's 32-bit time, as XInput2 reports it.
    bool serverTimes = false;


    // Step times count from the value of now at the call, and now stays at the last step
    // afterwards. A second script therefore continues from the end of the first: after "u54@100"
    // the step "d54@1000" happens 1100 ms after the first script began.
    void play(const QString &script)
    {
        const qint64 start = now;
        for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QChar kind = step.at(0);
            const qsizetype at = step.indexOf(QLatin1Char('@'));
            // For "d54@200" the @ is at index 3, so mid(1, 2) gives "54" and the rest after the @
            // gives 200.
            const quint16 code = quint16(step.mid(1, at - 1).toUInt());
            // The clock moves before the event is sent, so a manager that asks for the time while
            // handling the event gets the time of this step.
            now = start + step.mid(at + 1).toLongLong();
            // Server time keeps the low 32 bits only: at 2^32 + 100 the event carries 100. Without
            // serverTimes the event carries 0 and the manager has just the clock lambda to go by.
            const qint64 time = serverTimes ? qint64(quint32(now)) : 0;
            if (kind == QLatin1Char('k')) {
                source->send(KeyEvent::Kind::keyDown, code, flags(), time);
            } else {
                // held changes before flags() is called, so a press already carries its own flag
                // and a release no longer does. A 'k' step leaves held alone.
                if (kind == QLatin1Char('d'))
                    held.insert(code);
                else
                    held.remove(code);
                source->send(KeyEvent::Kind::flagsChanged, code, flags(), time);
            }
        }
        QCoreApplication::processEvents(); // the callback comes one turn later
    }

    // Two keys of one kind share a flag, so with both Super keys down, releasing one leaves the
    // flag set. A code without a hot key flag adds nothing; that includes Caps Lock (57), whose
    // flag has to come through extraFlags.
    quint64 flags() const
    {
        quint64 result = extraFlags;
        for (quint16 code : held)
            result |= HotKeys::modifierFlag(code).value_or(0);
        return result;
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". A Rig lives inside one such run, so counts, held keys and cooldowns do not carry
// over from row to row.
class TestHotKeyManager : public QObject
{
    Q_OBJECT

private slots:
    void modifierTaps_data()
    {
        QTest::addColumn<quint16>("hotKey");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("fired");
        QTest::newRow("tap shorter than 0.5 s fires on release") << quint16(54) << "d54@0 u54@200" << 1;
        QTest::newRow("nothing fires before the release") << quint16(54) << "d54@0" << 0;
        QTest::newRow("hold of 0.6 s does nothing") << quint16(54) << "d54@0 u54@600" << 0;
        // The key at 100 ms falls inside the hold, so a release that is otherwise quick enough
        // must not count.
        QTest::newRow("another key during the hold cancels that tap")
            << quint16(54) << "d54@0 k0@100 u54@200" << 0;
        QTest::newRow("the next clean tap fires again")
            << quint16(54) << "d54@0 k0@100 u54@200 d54@1000 u54@1100" << 1;
        // The cooldown is measured between the firing moments, here the releases: 100 to 300 is
        // 200 ms and is refused, while in the next row 100 to 400 is 300 ms and passes.
        QTest::newRow("two taps 0.2 s apart: the second is in the cooldown")
            << quint16(54) << "d54@0 u54@100 d54@250 u54@300" << 1;
        QTest::newRow("two taps 0.3 s apart both fire") << quint16(54) << "d54@0 u54@100 d54@350 u54@400" << 2;
        // At 200 ms key 54 goes up, but the Super flag stays set because 55 is still down. The
        // flag clears at 400 ms, which is 300 ms after the press of 54 and still within the half
        // second.
        QTest::newRow("left Super held: the release counts once it is up too")
            << quint16(54) << "d55@0 d54@100 u54@200 u55@400" << 1;
        QTest::newRow("left Super is not right Super") << quint16(54) << "d55@0 u55@100" << 0;
        QTest::newRow("right Alt as hot key") << quint16(61) << "d61@0 u61@100" << 1;
        QTest::newRow("left Alt is not right Alt") << quint16(61) << "d58@0 u58@100" << 0;
        QTest::newRow("right Ctrl") << quint16(62) << "d62@0 u62@100" << 1;
        QTest::newRow("Caps Lock never fires") << quint16(57) << "d57@0 u57@100" << 0;
        QTest::newRow("keys typed without the modifier do nothing") << quint16(54) << "k0@0 k1@50" << 0;
    }
    void modifierTaps()
    {
        QFETCH(quint16, hotKey);
        QFETCH(QString, script);
        Rig rig;
        // Only the code is stored. With no type in the settings the manager takes the key as a
        // modifier tapped alone.
        rig.settings.setValue(QStringLiteral("hotKeyCode"), hotKey);
        rig.manager.loadFromDefaults(QStringLiteral("hotKey"));
        rig.manager.start();
        rig.play(script);
        QTEST(rig.fired, "fired");
    }

    // The X server's millisecond clock wraps at 2^32 (every 49.7 days of
    // uptime); taps, holds and the cooldown read the same on both sides.
    void keyTimesAcrossTheServerClockWrap_data()
    {
        // 4294967296, the first time that no longer fits in the 32-bit stamp. The starts below are
        // placed around it so that chosen steps land on either side.
        const qint64 wrap = qint64(1) << 32;
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("fired");
        QTest::newRow("tap just before the wrap") << "modifier" << wrap - 1000 << "d54@0 u54@200" << 1;
        // The press is stamped 2^32 - 100 and the release 100. Taken modulo 2^32 the difference is
        // 200 ms, a tap; a plain subtraction would give a large negative number.
        QTest::newRow("tap pressed before the wrap, released after") << "modifier" << wrap - 100 << "d54@0 u54@200" << 1;
        QTest::newRow("hold across the wrap does nothing") << "modifier" << wrap - 100 << "d54@0 u54@600" << 0;
        // The firings are at 200 ms before the wrap, then 200 and 700 ms after it. The second
        // checks the cooldown over the wrap and the third checks that it works normally again
        // afterwards.
        QTest::newRow("taps on both sides of the wrap both fire")
            << "modifier" << wrap - 300 << "d54@0 u54@100 d54@400 u54@500 d54@900 u54@1000" << 3;
        // The releases are 50 ms before the wrap and 100 ms after it, 150 ms apart, so the second
        // is refused.
        QTest::newRow("a tap inside the cooldown across the wrap does not fire")
            << "modifier" << wrap - 150 << "d54@0 u54@100 d54@200 u54@250" << 1;
        // The script itself does not cross the wrap. The toggle played beforehand does: it fires
        // 54900 ms before the wrap, so the first tap here is compared with a stamp from the other
        // side.
        QTest::newRow("taps long after the wrap") << "modifier" << wrap + 5000 << "d54@0 u54@100 d54@400 u54@500" << 2;
        QTest::newRow("combination on both sides of the wrap") << "combo" << wrap - 200 << "d58@0 k49@50 k49@400" << 2;
        // The presses come at -50, +50 and +250 ms around the wrap. The middle one is refused, and
        // the last fires because 300 ms have passed since the first: the cooldown runs from the
        // last firing, not from the last refused press.
        QTest::newRow("combination repeat inside the cooldown across the wrap")
            << "combo" << wrap - 100 << "d58@0 k49@50 k49@150 k49@350" << 2;
    }
    void keyTimesAcrossTheServerClockWrap()
    {
        QFETCH(QString, type);
        QFETCH(qint64, start);
        QFETCH(QString, script);
        Rig rig;
        rig.serverTimes = true;
        // The modifier rows store nothing and rely on the default hot key, code 54.
        if (type == QLatin1String("combo")) {
            rig.settings.setValue(QStringLiteral("hotKeyType"), type);
            rig.settings.setValue(QStringLiteral("hotKeyCode"), 49);
            rig.settings.setValue(QStringLiteral("hotKeyModifiers"), ModifierFlag::alt);
        }
        rig.manager.loadFromDefaults();
        rig.manager.start();
        // A toggle well before the wrap, as an earlier dictation left it.
        rig.now = start - 60000;
        // Leaves the manager with a real last firing time, so the row does not start from a
        // manager that has never fired.
        rig.play(type == QLatin1String("combo") ? QStringLiteral("d58@0 k49@50 u58@100")
                                                : QStringLiteral("d54@0 u54@100"));
        QCOMPARE(rig.fired, 1);
        rig.fired = 0;
        rig.held.clear();
        // play() left the clock at start - 59900, so it has to be set again or the row's steps
        // would miss the wrap they are meant to cross.
        rig.now = start;
        rig.play(script);
        QTEST(rig.fired, "fired");
    }

    // The guide may save a key, restarting the manager, before the pipeline starts it.
    void startingTwiceListensOnce()
    {
        Rig rig;
        rig.manager.loadFromDefaults();
        rig.manager.start();
        rig.manager.start();
        rig.play(QStringLiteral("d54@0 u54@100"));
        QCOMPARE(rig.fired, 1);
        rig.manager.stop();
        // The press is 1000 ms after the first release, well past the cooldown, so silence here
        // can only come from stop(). One stop also has to undo both starts.
        rig.play(QStringLiteral("d54@1000 u54@1100"));
        QCOMPARE(rig.fired, 1);
    }

    void pausedTapsStartNoCooldown()
    {
        Rig rig;
        rig.manager.loadFromDefaults();
        rig.manager.start();
        rig.manager.isPaused = true;
        rig.play(QStringLiteral("d54@0 u54@100"));
        QCOMPARE(rig.fired, 0);
        QVERIFY(debugLogText().contains(QStringLiteral("[HotKey] ⏸ 暂停中（引导流程），跳过触发")));
        rig.manager.isPaused = false;
        // This release comes 60 ms after the paused one. Had the paused tap started a cooldown, it
        // would be refused.
        rig.play(QStringLiteral("d54@10 u54@60")); // at once after the paused tap
        QCOMPARE(rig.fired, 1);
    }

    void stoppedManagersHearNothing()
    {
        Rig rig;
        rig.manager.loadFromDefaults();
        rig.manager.start();
        rig.manager.stop();
        rig.play(QStringLiteral("d54@0 u54@100"));
        QCOMPARE(rig.fired, 0);
    }

    // A combination's key (with or without modifiers) is held from the
    // other applications exactly while the manager listens; a modifier key
    // tapped alone is only observed. A refused grab still leaves the key a
    // hot key.
    void combinationsAreGrabbedWhileListening()
    {
        Rig rig;
        rig.manager.loadFromDefaults();
        rig.manager.start();
        QVERIFY(!rig.grab.isGrabbed());
        rig.manager.stop();

        // 4096 + 118 = 4214, which the script below has to write in decimal.
        const quint16 insert = 0x1000 + 118;
        HotKeys::storeHotKey(rig.settings, QStringLiteral("hotKey"), {HotKeys::HotKeyKind::combo, insert, 0});
        rig.manager.loadFromDefaults();
        // Loading a combination does not take the key yet; only start() asks for the grab.
        QVERIFY(!rig.grab.isGrabbed());
        rig.manager.start();
        // The grab gets the code together with its modifiers, here none.
        QCOMPARE(rig.grab.held, std::make_optional(std::pair(insert, quint64(0))));
        rig.play(QStringLiteral("k4214@0"));
        QCOMPARE(rig.fired, 1);
        rig.manager.stop();
        QVERIFY(!rig.grab.isGrabbed());

        HotKeys::storeHotKey(rig.settings, QStringLiteral("hotKey"),
                             {HotKeys::HotKeyKind::combo, 2, ModifierFlag::ctrl | ModifierFlag::shift});
        rig.manager.loadFromDefaults();
        // Set before start(), because that is when the grab is asked for.
        rig.grab.refuse = true;
        rig.manager.start();
        QVERIFY(!rig.grab.isGrabbed());
        rig.play(QStringLiteral("d59@1000 d56@1010 k2@1050"));
        // The count goes on from the 1 above, so this one firing makes 2. It comes 1050 ms after
        // the other, clear of the cooldown.
        QCOMPARE(rig.fired, 2);
        rig.grab.refuse = false;
        rig.manager.stop();
        // A refusal is not remembered: the next start() asks again and gets the key.
        rig.manager.start();
        QCOMPARE(rig.grab.held, std::make_optional(std::pair(quint16(2), ModifierFlag::ctrl | ModifierFlag::shift)));
    }

    // The one rule of what can be a hot key, for the guide and the settings page.
    void refusals_data()
    {
        QTest::addColumn<bool>("combo");
        QTest::addColumn<int>("code");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<QString>("refusal"); // its start; empty: taken
        QTest::newRow("right Super alone") << false << 54 << quint64(0) << "";
        QTest::newRow("Caps Lock alone") << false << 57 << quint64(0) << "Caps Lock 是锁定键";
        QTest::newRow("A alone") << true << 0 << quint64(0) << "A 单独按下会输入文字";
        QTest::newRow("Ctrl+A") << true << 0 << ModifierFlag::ctrl << "";
        QTest::newRow("Enter alone") << true << 36 << quint64(0) << "Enter 单独按下";
        QTest::newRow("an arrow alone") << true << 126 << quint64(0) << "↑ 单独按下";
        // The + binds tighter than <<, so the row gets the sum 4215 as a single int.
        QTest::newRow("Delete alone") << true << 0x1000 + 119 << quint64(0) << "Delete 单独按下";
        QTest::newRow("KP 5 alone") << true << 0x1000 + 84 << quint64(0) << "KP 5 单独按下";
        QTest::newRow("Caps Lock alone as a key only with Fn") << true << 57 << quint64(0) << "Caps Lock 是锁定键";
        QTest::newRow("Scroll Lock alone") << true << 0x1000 + 78 << quint64(0) << "Scroll Lock 是锁定键";
        QTest::newRow("Esc alone") << true << 53 << quint64(0) << "Esc 用于取消录音";
        // A modifier makes A acceptable, as in the Ctrl+A row, but not Esc, which is refused with
        // the same words either way.
        QTest::newRow("Super+Esc") << true << 53 << ModifierFlag::super << "Esc 用于取消录音";
        QTest::newRow("F5 alone") << true << 96 << quint64(0) << "";
        QTest::newRow("Insert alone") << true << 0x1000 + 118 << quint64(0) << "";
        QTest::newRow("Menu alone") << true << 0x1000 + 135 << quint64(0) << "";
        QTest::newRow("Pause alone") << true << 0x1000 + 127 << quint64(0) << "";
        QTest::newRow("a key outside the table alone") << true << 0x1000 + 148 << quint64(0) << "";
    }
    void refusals()
    {
        QFETCH(bool, combo);
        QFETCH(int, code);
        QFETCH(quint64, modifiers);
        QFETCH(QString, refusal);
        const QString told = HotKeys::refusal(combo ? HotKeys::HotKeyKind::combo : HotKeys::HotKeyKind::modifier,
                                              quint16(code), modifiers);
        // Every string starts with the empty string, so rows that expect no refusal need
        // isEmpty(); startsWith() alone would let any refusal pass. The text told is printed on
        // failure.
        QVERIFY2(refusal.isEmpty() ? told.isEmpty() : told.startsWith(refusal), qPrintable(told));
    }

    void combinations_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<quint64>("extraFlags");
        QTest::addColumn<int>("fired");
        // Hot key: Alt+Space (49).
        QTest::newRow("Alt+Space fires") << "d58@0 k49@50 u58@100" << quint64(0) << 1;
        // Lock flags are left out of the comparison, while in the next row an extra Shift is
        // enough to break the match.
        QTest::newRow("Alt+Space with Caps Lock on still matches") << "d58@0 k49@50" << ModifierFlag::capsLock << 1;
        QTest::newRow("Alt+Shift+Space is not Alt+Space") << "d58@0 d56@10 k49@50" << quint64(0) << 0;
        QTest::newRow("Space alone is not Alt+Space") << "k49@0" << quint64(0) << 0;
        // The press at 50 fires, those at 100 and 150 fall in its cooldown, and the one at 400 is
        // 350 ms after the firing and fires again.
        QTest::newRow("auto-repeat while held fires once per cooldown")
            << "d58@0 k49@50 k49@100 k49@150 k49@400" << quint64(0) << 2;
    }
    void combinations()
    {
        QFETCH(QString, script);
        QFETCH(quint64, extraFlags);
        Rig rig;
        rig.settings.setValue(QStringLiteral("hotKeyType"), QStringLiteral("combo"));
        rig.settings.setValue(QStringLiteral("hotKeyCode"), 49);
        rig.settings.setValue(QStringLiteral("hotKeyModifiers"), ModifierFlag::alt);
        rig.manager.loadFromDefaults();
        rig.manager.start();
        // flags() reads this for each event, so it is enough to set it before play().
        rig.extraFlags = extraFlags;
        rig.play(script);
        QTEST(rig.fired, "fired");
    }

    // What the user types must not end up in the log, not even with the
    // key lines turned on: only the hot key's own key is logged in
    // combination mode.
    void combinationModeLogsOnlyTheHotKey()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("parlino.HotKey.debug=true"));
        // A failed QVERIFY returns from the function at once. The guard still clears the rules
        // then, so debug lines do not stay on for later tests.
        const auto defaultRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        Rig rig;
        rig.settings.setValue(QStringLiteral("hotKeyType"), QStringLiteral("combo"));
        rig.settings.setValue(QStringLiteral("hotKeyCode"), 49);
        rig.settings.setValue(QStringLiteral("hotKeyModifiers"), ModifierFlag::super);
        rig.manager.loadFromDefaults();
        rig.manager.start();
        rig.play(QStringLiteral("k4@0 k14@10 k37@20 k37@30 k31@40"));
        const QString log = debugLogText();
        // The space at the end matters: without it "keyCode=4" would also match a line for key 49.
        QVERIFY(!log.contains(QStringLiteral("keyCode=4 ")));
        QVERIFY(!log.contains(QStringLiteral("keyCode=14 ")));
        // No Super is held, so the combination does not match, yet its key is logged. Finding this
        // line also shows that debug lines really were on for the checks above.
        rig.play(QStringLiteral("k49@100"));
        QVERIFY(debugLogText().contains(QStringLiteral("keyDown: keyCode=49 ")));
    }

    // Every modifier change on the desktop and every press of the
    // combination's key reaches the manager: their lines are debug lines, off
    // unless the rules turn them on.
    void keyEventLinesAreDebugLines_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("keyLine");
        QTest::newRow("modifier") << "modifier" << "d55@0 u55@100 d54@1000 k0@1010 u54@1020" << "flagsChanged: keyCode=55 ";
        QTest::newRow("modifier, other key held") << "modifier" << "d54@0 k0@10 u54@20" << "修饰键按住期间检测到其他键";
        QTest::newRow("combination") << "combo" << "k49@0" << "keyDown: keyCode=49 ";
        QTest::newRow("combination without its modifier") << "combo" << "k49@0" << "修饰键不匹配";
    }
    void keyEventLinesAreDebugLines()
    {
        QFETCH(QString, type);
        QFETCH(QString, script);
        QFETCH(QString, keyLine);
        // An earlier row or test may have logged the same line with debug on, and the check that
        // it is absent would then fail.
        QFile::remove(DebugLog::filePath());
        Rig rig;
        rig.settings.setValue(QStringLiteral("hotKeyType"), type);
        rig.settings.setValue(QStringLiteral("hotKeyCode"), type == QLatin1String("combo") ? 49 : 54);
        rig.settings.setValue(QStringLiteral("hotKeyModifiers"), ModifierFlag::alt);
        rig.manager.loadFromDefaults();
        rig.manager.start();
        rig.play(script);
        QVERIFY2(!debugLogText().contains(keyLine), qPrintable(debugLogText()));

        // The same script is played again with the rule on. Without this half, a line that is
        // never written at all would pass the test.
        QLoggingCategory::setFilterRules(QStringLiteral("parlino.HotKey.debug=true"));
        const auto defaultRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        rig.now += 10000;
        rig.play(script);
        QVERIFY2(debugLogText().contains(keyLine), qPrintable(debugLogText()));
    }

    void settingsAreClamped_data()
    {
        QTest::addColumn<QString>("prefix");
        // An invalid QVariant stands for a key that is not in the settings at all; the test then
        // writes nothing.
        QTest::addColumn<QVariant>("storedCode");
        QTest::addColumn<int>("code");
        QTest::newRow("absent") << "hotKey" << QVariant() << 54;
        QTest::newRow("zero is not the A key") << "hotKey" << QVariant(0) << 54;
        QTest::newRow("negative") << "hotKey" << QVariant(-5) << 54;
        // Limited to the largest quint16. A bare cast would wrap 70000 round to 4464, a different
        // key.
        QTest::newRow("too large") << "hotKey" << QVariant(70000) << 65535;
        // The default depends on the prefix: 61 for askAIHotKey, 54 for hotKey.
        QTest::newRow("Ask AI absent") << "askAIHotKey" << QVariant() << 61;
        QTest::newRow("Ask AI zero") << "askAIHotKey" << QVariant(0) << 61;
        QTest::newRow("stored code kept") << "askAIHotKey" << QVariant(62) << 62;
    }
    void settingsAreClamped()
    {
        QFETCH(QString, prefix);
        QFETCH(QVariant, storedCode);
        Rig rig;
        if (storedCode.isValid())
            rig.settings.setValue(prefix + QStringLiteral("Code"), storedCode);
        rig.manager.loadFromDefaults(prefix);
        // QTEST reads the column as the type of its first argument, so the quint16 code is turned
        // into the int the column was declared with.
        QTEST(int(rig.manager.keyCode()), "code");
        QCOMPARE(rig.manager.keyType(), HotKeys::HotKeyKind::modifier);
    }

    void namesForDisplay_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dangerous");
        QTest::newRow("right Alt") << "modifier" << 61 << quint64(0) << "右 Alt" << false;
        QTest::newRow("right Super") << "modifier" << 54 << quint64(0) << "右 Super" << false;
        QTest::newRow("left Ctrl") << "modifier" << 59 << quint64(0) << "左 Ctrl" << false;
        QTest::newRow("Fn has no side") << "modifier" << 63 << quint64(0) << "Fn" << false;
        QTest::newRow("Caps Lock as a modifier name") << "modifier" << 57 << quint64(0) << "Caps Lock" << false;
        QTest::newRow("Alt+Tab") << "combo" << 48 << ModifierFlag::alt << "Alt+Tab" << true;
        QTest::newRow("Super+Space") << "combo" << 49 << ModifierFlag::super << "Super+Space" << true;
        QTest::newRow("Ctrl+Shift+Space") << "combo" << 49 << (ModifierFlag::ctrl | ModifierFlag::shift)
                                          << "Ctrl+Shift+Space" << false;
        // The shortcuts of this desktop warn; Super+C and the like do not.
        QTest::newRow("Ctrl+C") << "combo" << 8 << ModifierFlag::ctrl << "Ctrl+C" << true;
        QTest::newRow("Ctrl+V") << "combo" << 9 << ModifierFlag::ctrl << "Ctrl+V" << true;
        QTest::newRow("Ctrl+Q") << "combo" << 12 << ModifierFlag::ctrl << "Ctrl+Q" << true;
        QTest::newRow("Super+C is no copy here") << "combo" << 8 << ModifierFlag::super << "Super+C" << false;
        QTest::newRow("Ctrl+Shift+C is not Ctrl+C")
            << "combo" << 8 << (ModifierFlag::ctrl | ModifierFlag::shift) << "Ctrl+Shift+C" << false;
        // The order of the names is fixed by displayName() and not by how the flags are combined.
        // The mask brings in no Caps Lock.
        QTest::newRow("every modifier in order")
            << "combo" << 0 << (ModifierFlag::comboMask) << "Fn+Ctrl+Alt+Shift+Super+A" << false;
        // A code without a name still gets a readable label made from its number.
        QTest::newRow("unnamed key") << "combo" << 200 << quint64(0) << "Key 200" << false;
        // Keys the numbering leaves out, by the names of the desktop's keyboard map.
        QTest::newRow("Ctrl+Insert") << "combo" << 0x1000 + 118 << ModifierFlag::ctrl << "Ctrl+Insert" << false;
        QTest::newRow("Menu") << "combo" << 0x1000 + 135 << quint64(0) << "Menu" << false;
        QTest::newRow("Pause") << "combo" << 0x1000 + 127 << quint64(0) << "Pause" << false;
        QTest::newRow("Num Lock") << "combo" << 0x1000 + 77 << quint64(0) << "Num Lock" << false;
        QTest::newRow("Scroll Lock") << "combo" << 0x1000 + 78 << quint64(0) << "Scroll Lock" << false;
        QTest::newRow("keypad 1") << "combo" << 0x1000 + 87 << ModifierFlag::shift << "Shift+KP 1" << false;
        QTest::newRow("Mute") << "combo" << 0x1000 + 121 << quint64(0) << "Mute" << false;
        QTest::newRow("F20") << "combo" << 0x1000 + 198 << quint64(0) << "F20" << false;
        // A key that is not a modifier keeps its plain name even when stored with the modifier
        // kind, and gets no side in front.
        QTest::newRow("Insert held as a modifier") << "modifier" << 0x1000 + 118 << quint64(0) << "Insert" << false;
        QTest::newRow("grave") << "combo" << 50 << ModifierFlag::ctrl << "Ctrl+`" << false;
        QTest::newRow("backslash") << "combo" << 42 << ModifierFlag::ctrl << "Ctrl+\\" << false;
        QTest::newRow("Enter") << "combo" << 36 << ModifierFlag::ctrl << "Ctrl+Enter" << false;
    }
    void namesForDisplay()
    {
        QFETCH(QString, type);
        QFETCH(int, code);
        QFETCH(quint64, modifiers);
        QFETCH(QString, name);
        QCOMPARE(HotKeys::displayName(HotKeys::hotKeyKind(type), quint16(code), modifiers), name);
        // Warnings are looked up by the displayed text, so changing how a name is spelled or
        // ordered would also silence its warning.
        QTEST(HotKeys::dangerousCombos().contains(name), "dangerous");
    }

    // The desktop reports every modifier key as a change of the flags, never
    // as a key-down: Caps Lock too, which is no hot key, and Fn.
    void modifierKeys_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<quint64>("flag");       // the flag of its press; 0: no modifier key
        QTest::addColumn<quint64>("hotKeyFlag"); // 0: no hot key
        QTest::addColumn<QString>("name");
        QTest::newRow("right Super") << 54 << ModifierFlag::super << ModifierFlag::super << "右 Super";
        QTest::newRow("left Super") << 55 << ModifierFlag::super << ModifierFlag::super << "左 Super";
        QTest::newRow("left Shift") << 56 << ModifierFlag::shift << ModifierFlag::shift << "左 Shift";
        // The one row where the two flags differ: modifierKey() knows Caps Lock, while
        // HotKeys::modifierFlag() gives it no flag and so keeps it from being a hot key.
        QTest::newRow("Caps Lock changes the flags, is no hot key")
            << 57 << ModifierFlag::capsLock << quint64(0) << "Caps Lock";
        QTest::newRow("left Alt") << 58 << ModifierFlag::alt << ModifierFlag::alt << "左 Alt";
        QTest::newRow("left Ctrl") << 59 << ModifierFlag::ctrl << ModifierFlag::ctrl << "左 Ctrl";
        QTest::newRow("right Shift") << 60 << ModifierFlag::shift << ModifierFlag::shift << "右 Shift";
        QTest::newRow("right Alt") << 61 << ModifierFlag::alt << ModifierFlag::alt << "右 Alt";
        QTest::newRow("right Ctrl") << 62 << ModifierFlag::ctrl << ModifierFlag::ctrl << "右 Ctrl";
        QTest::newRow("Fn") << 63 << ModifierFlag::fn << ModifierFlag::fn << "Fn";
        QTest::newRow("Escape is no modifier") << 53 << quint64(0) << quint64(0) << "Esc";
        QTest::newRow("A is no modifier") << 0 << quint64(0) << quint64(0) << "A";
    }
    void modifierKeys()
    {
        QFETCH(int, code);
        QFETCH(quint64, flag);
        QFETCH(quint64, hotKeyFlag);
        const std::optional<ModifierKey> key = modifierKey(quint16(code));
        // No key and a flag of 0 count as the same here, which is how the Escape and A rows say
        // that there is no modifier.
        QCOMPARE(key ? key->flag : quint64(0), flag);
        QCOMPARE(HotKeys::modifierFlag(quint16(code)).value_or(0), hotKeyFlag);
        QTEST(HotKeys::modifierKeyName(quint16(code)), "name");
    }

    // Hot keys as the settings page saved them before read back the same,
    // and are written back unchanged.
    void storedHotKeysReadBackUnchanged()
    {
        // The modifiers are stored as a decimal number: 393216 is 262144 + 131072, the two bits
        // that must read back as Ctrl and Shift. These exact bytes are also what the second file
        // has to contain at the end.
        const QByteArray saved = "[General]\n"
                                 "askAIHotKeyCode=58\naskAIHotKeyModifiers=0\naskAIHotKeyType=modifier\n"
                                 "hotKeyCode=2\nhotKeyModifiers=393216\nhotKeyType=combo\n";
        QTemporaryDir dir;
        const QString savedPath = dir.filePath(QStringLiteral("saved.ini"));
        QFile file(savedPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(saved) == saved.size());
        // Closing writes out the buffer, so that the Settings opened next on this path finds the
        // whole text.
        file.close();

        Settings settings(savedPath);
        const HotKeys::StoredHotKey dictation = HotKeys::storedHotKey(settings, QStringLiteral("hotKey"));
        const HotKeys::StoredHotKey askAI = HotKeys::storedHotKey(settings, QStringLiteral("askAIHotKey"));
        QCOMPARE(HotKeys::displayName(dictation.kind, dictation.code, dictation.modifiers),
                 QStringLiteral("Ctrl+Shift+D"));
        QCOMPARE(HotKeys::displayName(askAI.kind, askAI.code, askAI.modifiers), QStringLiteral("左 Alt"));
        HotKeyManager manager(settings, std::make_shared<FakeKeyEventSource>(), [] {});
        manager.loadFromDefaults(QStringLiteral("hotKey"));
        QCOMPARE(manager.keyType(), HotKeys::HotKeyKind::combo);
        QCOMPARE(manager.keyCode(), quint16(2));
        QCOMPARE(manager.keyModifiers(), ModifierFlag::ctrl | ModifierFlag::shift);

        const QString againPath = dir.filePath(QStringLiteral("again.ini"));
        {
            // The inner scope destroys this object before its file is opened for reading, so the
            // comparison does not depend on when the writes reach the disk.
            Settings again(againPath);
            // The dictation key is stored first although the expected text lists the askAI keys
            // first: the order in the file does not follow the order of the calls.
            HotKeys::storeHotKey(again, QStringLiteral("hotKey"), dictation);
            HotKeys::storeHotKey(again, QStringLiteral("askAIHotKey"), askAI);
        }
        QFile written(againPath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), saved);
    }

    void waitsForKeyEventsAndStartsOnceTheyCome()
    {
        Rig rig;
        // Has to be set before start(), which would otherwise begin listening at once.
        rig.source->available = false;
        rig.manager.loadFromDefaults();
        rig.manager.start();
        QVERIFY(!rig.manager.isListening());
        QVERIFY(debugLogText().contains(QStringLiteral("[HotKey] 等待全局按键事件（X11 会话的 XInput 2）...")));
        rig.source->available = true;
        // start() is not called again. The manager finds the source by itself while this macro
        // runs the event loop, and it has five seconds to do so.
        QTRY_VERIFY_WITH_TIMEOUT(rig.manager.isListening(), 5000);
        QVERIFY(debugLogText().contains(QStringLiteral("[HotKey] 全局按键事件已可用")));
        rig.play(QStringLiteral("d54@0 u54@100"));
        QCOMPARE(rig.fired, 1);
    }
};

// Runs under a QCoreApplication without a display, which is enough because keys and grabs are
// faked. The application object is still needed for the event loop that delivers the callbacks.
QTEST_GUILESS_MAIN(TestHotKeyManager)
#include "tst_hotkeymanager.moc"
