// The pages' rules without their views: when the permissions page lets the
// user on and what it offers for a missing permission, how the hot-key pages
// read, light and capture keys, and the microphone test's bars.
#include "AwaitTask.h"
#include "HeldBus.h"
#include "ManualTimerSource.h"
#include "TestEnvironment.h"
#include "onboarding/HotKeyDisplay.h"
#include "onboarding/HotKeySetupViewModel.h"
#include "onboarding/HotKeyTestViewModel.h"
#include "onboarding/MicTestViewModel.h"
#include "onboarding/PermissionsViewModel.h"
#include "platform/fake/FakeAudioBackend.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakePermissions.h"
#include "shared/Waiter.h"
#include "shared/BlockingWork.h"
#include "shared/NotificationCenter.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Kind = KeyEvent::Kind;

namespace {
// Short names for the masks ORed into KeyPress::flags. Rows that store modifiers cast them to int,
// because their column is an int while the flags are 64 bits wide.
constexpr quint64 super = ModifierFlag::super;
constexpr quint64 shift = ModifierFlag::shift;
constexpr quint64 ctrl = ModifierFlag::ctrl;
constexpr quint64 alt = ModifierFlag::alt;

// One scripted keyboard event. flags is the whole modifier state after the event, not the change:
// {flagsChanged, 54, super} is a press and {flagsChanged, 54, 0} the release of the same key. The
// rows fill it by position, so the field order matters.
struct KeyPress {
    Kind kind;
    quint16 code;
    quint64 flags;
};
// Permissions whose check answers only once the gate's timer fires.
class HeldPermissions : public FakePermissions
{
public:
    // Single shot, so one start(0) releases the check that waits now; a repeating timer would go
    // on answering the later ones.
    HeldPermissions() { gate.setSingleShot(true); }
    QCoro::Task<PermissionStates> check() override
    {
        // The ten minutes passed here are far longer than a QTRY_ macro waits by default, so a
        // test that forgets to start the gate fails instead of getting a late answer. The base
        // check is called only after the wait.
        co_await nextSignal(&gate, &QTimer::timeout, std::chrono::minutes(10));
        co_return co_await FakePermissions::check();
    }
    // Public so that the test decides when the answer comes. The timer needs a running event loop,
    // which QTRY_VERIFY provides after gate.start(0).
    QTimer gate;
};

} // namespace
// QTest::addColumn and QFETCH carry the values through QVariant, so both the struct and its list
// are declared as metatypes. The macro specialises a Qt template and therefore stands outside the
// anonymous namespace.
Q_DECLARE_METATYPE(KeyPress)
Q_DECLARE_METATYPE(QList<KeyPress>)

class TestOnboardingPages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Null between tests: init() builds it over settings.ini in m_dir and cleanup() drops it. The
    // directory itself lives as long as the test object.
    std::unique_ptr<Settings> m_settings;

    // An invalid QVariant removes its key, so a row can tell "never stored" from a stored 0.
    // Callers that pass plain ints or strings get valid variants, and those are written, zero
    // included.
    void storeHotKey(const QVariant &type, const QVariant &code, const QVariant &modifiers)
    {
        for (const auto &[key, value] : {std::pair{SettingsKeys::hotKeyType, type},
                                         std::pair{SettingsKeys::hotKeyCode, code},
                                         std::pair{SettingsKeys::hotKeyModifiers, modifiers}}) {
            if (value.isValid())
                m_settings->setValue(key, value);
            else
                m_settings->remove(key);
        }
    }

private slots:
    // QtTest runs init() and cleanup() around each data row as well as each plain test, so no row
    // sees the hot key another one stored.
    void init() { m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings.ini"))); }
    void cleanup()
    {
        // The object goes before its file: settings that were still alive could write the file
        // again after the removal.
        m_settings.reset();
        QFile::remove(m_dir.filePath(QStringLiteral("settings.ini")));
    }

    // The first five columns go into FakePermissions::states in this order; the rest are what the
    // page must answer. Microphone, key events and bus are required, while screen capture is only
    // offered, so "both required" already advances with screen false.
    void continueRules_data()
    {
        QTest::addColumn<bool>("mic");
        QTest::addColumn<bool>("keyEvents");
        QTest::addColumn<bool>("bus");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("expanded");
        QTest::addColumn<bool>("advances");
        QTest::addColumn<bool>("finishes");
        QTest::newRow("nothing granted") << false << false << false << false << false << "" << false << false;
        QTest::newRow("microphone only: the accessibility card")
            << true << false << false << false << false << "ax" << false << false;
        // This row and the next take away one half of accessibility each. Either half missing
        // keeps the "ax" card open and blocks the way on, so the page must not read one as
        // standing for both.
        QTest::newRow("key events without the bus") << true << true << false << false << false << "ax" << false << false;
        QTest::newRow("the bus without key events") << true << false << true << true << false << "ax" << false << false;
        QTest::newRow("both required: the screen card") << true << true << true << false << false << "screen" << true << false;
        QTest::newRow("all three") << true << true << true << true << false << "" << true << false;
        QTest::newRow("accessibility without microphone: no card")
            << false << true << true << false << false << "" << false << false;
        // No grant helps there: the page says so and its button ends the guide.
        QTest::newRow("a Wayland session") << true << false << true << false << true << "ax" << false << true;
        // Finishing depends on the session alone: the missing microphone changes which card is
        // open but does not take the way out from the user.
        QTest::newRow("a Wayland session without microphone") << false << false << true << false << true << "" << false << true;
    }
    // The results are compared right after start() with no event loop in between, so this relies
    // on the fake's check finishing inside the call. For "both required", continueIfAllowed() must
    // give one advanceRequested and no finishRequested; on a Wayland row it is the other way
    // round.
    void continueRules()
    {
        QFETCH(bool, mic);
        QFETCH(bool, keyEvents);
        QFETCH(bool, bus);
        QFETCH(bool, screen);
        QFETCH(bool, wayland);
        QFETCH(QString, expanded);
        QFETCH(bool, advances);
        QFETCH(bool, finishes);
        FakePermissions permissions;
        permissions.states = {mic, keyEvents, bus, screen, wayland};
        ManualTimerSource timers;
        PermissionsViewModel page(permissions, timers);
        QSignalSpy advance(&page, &PermissionsViewModel::advanceRequested);
        QSignalSpy finish(&page, &PermissionsViewModel::finishRequested);
        page.start();
        QCOMPARE(page.expandedPermission(), expanded);
        QCOMPARE(page.sessionUnserved(), wayland);
        page.continueIfAllowed();
        QCOMPARE(advance.size(), advances ? 1 : 0);
        QCOMPARE(finish.size(), finishes ? 1 : 0);
        // A hint is present exactly while its permission is missing. For accessibility that means
        // either half: key events granted without the bus still leaves a hint.
        QCOMPARE(page.micHint().isEmpty(), mic);
        QCOMPARE(page.axHint().isEmpty(), keyEvents && bus);
        if (wayland)
            QVERIFY(page.axHint().startsWith(QStringLiteral("当前是 Wayland 会话，塔维不支持")));
    }

    // Fixes the polling period at one second, to the millisecond: a change in the system is unseen
    // at 999 ms and seen at 1000 ms. ManualTimerSource moves only when advance() is called, so the
    // test neither sleeps nor depends on the machine's speed.
    void statesFollowTheSystemWhileShown()
    {
        FakePermissions permissions;
        ManualTimerSource timers;
        PermissionsViewModel page(permissions, timers);
        page.start();
        QVERIFY(!page.micGranted());
        permissions.states.microphone = true;
        timers.advance(999ms);
        QVERIFY(!page.micGranted());
        timers.advance(1ms);
        QVERIFY(page.micGranted());
        page.stop();
        QCOMPARE(timers.armedCount(), 0);
        // Counted after stop(), so the five seconds that follow, which would hold five polls, must
        // add nothing. A page that is no longer shown must leave no timer armed.
        const int checks = permissions.checks;
        timers.advance(5s);
        QCOMPARE(permissions.checks, checks);
    }

    // Covers what one click on the accessibility card does while the bus is off. The bus is asked
    // for only if key events are available: in the last row it could be enabled, yet busRequests
    // stays 0 because the session itself is what is missing.
    void missingPermissionsSayWhatToDo_data()
    {
        QTest::addColumn<bool>("keyEvents");
        QTest::addColumn<bool>("busCanBeEnabled");
        QTest::addColumn<bool>("hasSettingsTool");
        QTest::addColumn<int>("busRequests");
        QTest::addColumn<int>("panesOpened");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("hintPart");
        QTest::newRow("the bus is switched on") << true << true << false << 1 << 0 << true << "";
        // No desktop setting brings a missing bus back: no settings tool is opened.
        QTest::newRow("the bus refused, a settings tool") << true << false << true << 1 << 0 << false << "at-spi2-core";
        QTest::newRow("the bus refused, no settings tool") << true << false << false << 1 << 0 << false << "at-spi2-core";
        QTest::newRow("no X11 session: nothing to press") << false << true << true << 0 << 0 << false << "X11";
    }
    void missingPermissionsSayWhatToDo()
    {
        QFETCH(bool, keyEvents);
        QFETCH(bool, busCanBeEnabled);
        QFETCH(bool, hasSettingsTool);
        QFETCH(int, busRequests);
        QFETCH(int, panesOpened);
        QFETCH(bool, granted);
        QFETCH(QString, hintPart);
        FakePermissions permissions;
        // The fifth field, the Wayland flag that continueRules sets, is left out and keeps its
        // default. The microphone is granted so that accessibility is the only required permission
        // in question.
        permissions.states = {true, keyEvents, false, false};
        permissions.busCanBeEnabled = busCanBeEnabled;
        permissions.hasSettingsTool = hasSettingsTool;
        ManualTimerSource timers;
        PermissionsViewModel page(permissions, timers);
        page.start();
        // With this fake the request is answered within the call, so the verdict can be compared
        // on the next lines. HeldBus, used by the next test, keeps the time in between open.
        page.requestAX();
        QCOMPARE(permissions.busRequests, busRequests);
        QCOMPARE(permissions.openedPanes.size(), panesOpened);
        QCOMPARE(page.axGranted(), granted);
        QVERIFY2(page.axHint().contains(hintPart), qPrintable(page.axHint()));
        // After a refusal a click helps no more, and the hint does not say it would.
        QVERIFY2(!page.axHint().contains(QStringLiteral("点击即可开启")) || busRequests == 0, qPrintable(page.axHint()));
    }

    // The card's switch shows the request while the session answers it, then
    // the verdict; a second click meanwhile sends no second request.
    void accessibilitySwitchAnswersOnce_data()
    {
        QTest::addColumn<bool>("busCanBeEnabled");
        QTest::newRow("switched on") << true;
        QTest::newRow("refused") << false;
    }
    // Follows one request through its states: enablingBus() is true from the click until the gate
    // fires, then the verdict appears in busRefused() and axGranted(), which are always opposite
    // here. The refused row goes on to a second round.
    void accessibilitySwitchAnswersOnce()
    {
        QFETCH(bool, busCanBeEnabled);
        HeldBus permissions;
        permissions.states = {true, true, false, false};
        permissions.busCanBeEnabled = busCanBeEnabled;
        ManualTimerSource timers;
        PermissionsViewModel page(permissions, timers);
        page.start();
        // Attached after start() so that only the request is counted: one change when it begins
        // and one when it is answered, which makes the 2 expected below. The ignored second click
        // must not add a third.
        QSignalSpy changes(&page, &PermissionsViewModel::busRequestChanged);
        page.requestAX();
        QVERIFY(page.enablingBus());
        page.requestAX();
        QCOMPARE(permissions.asked, 1);
        permissions.gate.start(0);
        QTRY_VERIFY(!page.enablingBus());
        QCOMPARE(changes.size(), 2);
        QCOMPARE(page.busRefused(), !busCanBeEnabled);
        QCOMPARE(page.axGranted(), busCanBeEnabled);
        // Key events were granted from the start, so the bus completes accessibility and the next
        // card, "screen", opens. A refusal leaves the user on the "ax" card.
        QCOMPARE(page.expandedPermission(), busCanBeEnabled ? QStringLiteral("screen") : QStringLiteral("ax"));
        if (busCanBeEnabled)
            return;
        // Asked again, the last refusal is no longer the verdict.
        QVERIFY(page.axHint().contains(QStringLiteral("无法自动开启")));
        // The old refusal must vanish at the click, not when the new answer comes. That is why
        // busRefused() and the hint are checked before the gate is started again.
        page.requestAX();
        QVERIFY(page.enablingBus());
        QVERIFY(!page.busRefused());
        QVERIFY2(!page.axHint().contains(QStringLiteral("无法自动开启")), qPrintable(page.axHint()));
        permissions.gate.start(0);
        QTRY_VERIFY(page.busRefused());
        // Three clicks were made in all but two requests sent, since the one made while the first
        // request was open was dropped.
        QCOMPARE(permissions.asked, 2);
    }

    // Until the first check answers, the page gives no verdict: no failure
    // hints to a user who may have everything.
    void noVerdictBeforeTheFirstAnswer()
    {
        // The gate is not started before page.start(), so the page is caught between asking and
        // hearing. answered() is what separates "not known yet" from "not granted", because the
        // permission flags read false in both cases.
        HeldPermissions permissions;
        ManualTimerSource timers;
        PermissionsViewModel page(permissions, timers);
        page.start();
        QVERIFY(!page.answered());
        QVERIFY(page.micHint().isEmpty());
        QVERIFY(page.axHint().isEmpty());
        // Attached while the check is still held, so the single statesChanged counted below can
        // only come from the answer. A page that signalled only on changed values would stay
        // silent here and leave its view without hints.
        QSignalSpy answered(&page, &PermissionsViewModel::statesChanged);
        permissions.gate.start(0);
        QTRY_VERIFY(page.answered());
        QCOMPARE(answered.size(), 1); // the states equal the defaults, yet they are news
        QVERIFY(!page.micHint().isEmpty());
        QVERIFY(!page.axHint().isEmpty());
    }

    // The microphone hint has two stages: it first speaks of the sound service, and it names the
    // sound settings only after requestMic() has opened that pane. Once the permission is granted
    // the hint is gone and a click does nothing.
    void microphoneRowOpensTheSoundSettings()
    {
        FakePermissions permissions;
        ManualTimerSource timers;
        PermissionsViewModel page(permissions, timers);
        page.start();
        QVERIFY(page.micHint().contains(QStringLiteral("声音服务")));
        QVERIFY(!page.micHint().contains(QStringLiteral("“声音”设置")));
        page.requestMic();
        QCOMPARE(permissions.openedPanes, QList<Permissions::Pane>{Permissions::Pane::microphone});
        QVERIFY(page.micHint().contains(QStringLiteral("“声音”设置")));
        permissions.states.microphone = true;
        // One full polling period, so the page itself has learnt of the grant before the next
        // click. Without it requestMic() would still act on the old state.
        timers.advance(1s);
        page.requestMic(); // granted: nothing to open
        QCOMPARE(permissions.openedPanes.size(), 1);
        QVERIFY(page.micHint().isEmpty());
    }

    void screenConsentIsOurOwnQuestion_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("allowed") << true;
        QTest::newRow("declined") << false;
    }
    // requestScreen() only raises the question; the permission changes in answerScreenConsent().
    // Declining is no dead end for the page: the question closes and the "screen" card stays open.
    void screenConsentIsOurOwnQuestion()
    {
        QFETCH(bool, answer);
        FakePermissions permissions;
        permissions.states = {true, true, true, false};
        ManualTimerSource timers;
        PermissionsViewModel page(permissions, timers);
        page.start();
        page.requestScreen();
        QVERIFY(page.consentRequested());
        page.answerScreenConsent(answer);
        QVERIFY(!page.consentRequested());
        QCOMPARE(permissions.states.screenCapture, answer);
        QCOMPARE(page.scrGranted(), answer);
        QCOMPARE(page.expandedPermission(), answer ? QString() : QStringLiteral("screen"));
        // The opposite answer is sent on purpose, so a late one that was obeyed would show: after
        // "allowed" it would turn screenCapture back to false.
        page.answerScreenConsent(!answer); // no question open: no answer counts
        QCOMPARE(permissions.states.screenCapture, answer);
    }

    // Stored values may be missing or out of range, and the rows fix how each is read. A missing
    // key or code 0 of type modifier falls back to 54, right Super. The side is filled only for
    // modifiers that exist twice, so Fn and Caps Lock have none.
    void hotKeyInWords_data()
    {
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QVariant>("modifiers");
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("target");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << "右侧" << "Super" << 54;
        QTest::newRow("left Alt") << QVariant(QStringLiteral("modifier")) << QVariant(58) << QVariant(0) << "左侧" << "Alt" << 58;
        QTest::newRow("right Ctrl") << QVariant(QStringLiteral("modifier")) << QVariant(62) << QVariant(0) << "右侧" << "Ctrl" << 62;
        QTest::newRow("Fn") << QVariant(QStringLiteral("modifier")) << QVariant(63) << QVariant(0) << "" << "Fn" << 63;
        QTest::newRow("Caps Lock is a plain key") << QVariant(QStringLiteral("modifier")) << QVariant(57) << QVariant(0) << "" << "Caps Lock" << 57;
        QTest::newRow("code 0 reads as right Super") << QVariant(QStringLiteral("modifier")) << QVariant(0) << QVariant(0) << "右侧" << "Super" << 54;
        // Clamped, not wrapped: 70000 becomes 65535, the largest 16-bit code. Cutting off the
        // upper bits would give 70000 - 65536 = 4464, a different key that looks valid.
        QTest::newRow("code too large") << QVariant(QStringLiteral("modifier")) << QVariant(70000) << QVariant(0) << "" << "Key 65535" << 65535;
        QTest::newRow("a combination") << QVariant(QStringLiteral("combo")) << QVariant(49) << QVariant(int(ctrl)) << "" << "Ctrl+Space" << 49;
        // A negative number counts as no modifiers. Read as bits, -5 has nearly all of them set
        // and would turn plain K into a combination of several modifiers.
        QTest::newRow("negative modifiers") << QVariant(QStringLiteral("combo")) << QVariant(40) << QVariant(-5) << "" << "K" << 40;
    }
    void hotKeyInWords()
    {
        QFETCH(QVariant, type);
        QFETCH(QVariant, code);
        QFETCH(QVariant, modifiers);
        QFETCH(QString, side);
        QFETCH(QString, name);
        QFETCH(int, target);
        storeHotKey(type, code, modifiers);
        // The inner parentheses keep the comma in HotKeyDisplay{side, name} from being taken as an
        // argument separator by the macro. The same settings are then read through the test page,
        // so both readers must agree on the name.
        QCOMPARE(HotKeyDisplay::current(*m_settings), (HotKeyDisplay{side, name}));
        ManualTimerSource timers;
        HotKeyTestViewModel page(*m_settings, std::make_shared<FakeKeyEventSource>(), timers);
        page.start();
        QCOMPARE(page.name(), name);
        QCOMPARE(page.targetCode(), target);
    }

    // lit is the state after the last event of the row. A modifier key is matched by its own code,
    // so left Super (55) does not light a page set to right Super (54); a combination is matched
    // by code and modifiers together.
    void testPageLightsTheKey_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<KeyPress>>("keys");
        QTest::addColumn<bool>("lit");
        QTest::newRow("right Super held")
            << "modifier" << 54 << 0 << QList<KeyPress>{{Kind::flagsChanged, 54, super}} << true;
        QTest::newRow("right Super released")
            << "modifier" << 54 << 0 << QList<KeyPress>{{Kind::flagsChanged, 54, super}, {Kind::flagsChanged, 54, 0}} << false;
        QTest::newRow("left Super lights nothing")
            << "modifier" << 54 << 0 << QList<KeyPress>{{Kind::flagsChanged, 55, super}} << false;
        // A modifier is judged by its flag at its own event: the last event is for key 54, but the
        // left key still holds the Super flag, so the page stays lit.
        QTest::newRow("right Super released while left still held")
            << "modifier" << 54 << 0
            << QList<KeyPress>{{Kind::flagsChanged, 55, super}, {Kind::flagsChanged, 54, super}, {Kind::flagsChanged, 54, super}} << true;
        QTest::newRow("Caps Lock has no flag") << "modifier" << 57 << 0
                                               << QList<KeyPress>{{Kind::flagsChanged, 57, ModifierFlag::capsLock}} << false;
        QTest::newRow("Ctrl+Space") << "combo" << 49 << int(ctrl) << QList<KeyPress>{{Kind::keyDown, 49, ctrl}} << true;
        QTest::newRow("Space alone") << "combo" << 49 << int(ctrl) << QList<KeyPress>{{Kind::keyDown, 49, 0}} << false;
        // The modifiers must match exactly, not merely be included: Ctrl+Shift+Space holds
        // everything Ctrl+Space needs and still does not light. Caps Lock is left out of the
        // comparison, as the next row shows, because it is a lasting state and not a held key.
        QTest::newRow("Ctrl+Shift+Space") << "combo" << 49 << int(ctrl)
                                             << QList<KeyPress>{{Kind::keyDown, 49, ctrl | shift}} << false;
        QTest::newRow("Caps Lock on does not spoil a combination")
            << "combo" << 49 << int(ctrl) << QList<KeyPress>{{Kind::keyDown, 49, ctrl | ModifierFlag::capsLock}} << true;
    }
    void testPageLightsTheKey()
    {
        QFETCH(QString, type);
        QFETCH(int, code);
        QFETCH(int, modifiers);
        QFETCH(QList<KeyPress>, keys);
        QFETCH(bool, lit);
        storeHotKey(type, code, modifiers);
        auto source = std::make_shared<FakeKeyEventSource>();
        ManualTimerSource timers;
        HotKeyTestViewModel page(*m_settings, source, timers);
        page.start();
        for (const KeyPress &key : keys)
            source->send(key.kind, key.code, key.flags);
        QCOMPARE(page.isPressed(), lit);
    }

    // A combination stays lit while its modifiers are held, however long,
    // and goes out when one is let go.
    void aCombinationStaysLitWhileHeld()
    {
        // The type, code and modifiers are stored before the page starts, since the page takes its
        // target from the settings.
        storeHotKey(QStringLiteral("combo"), 49, int(ctrl));
        auto source = std::make_shared<FakeKeyEventSource>();
        ManualTimerSource timers;
        HotKeyTestViewModel page(*m_settings, source, timers);
        page.start();
        source->send(Kind::flagsChanged, 59, ctrl);
        source->send(Kind::keyDown, 49, ctrl);
        // Two seconds is far beyond the time a key without modifiers stays lit, so a combination
        // must not be running on that same timer.
        timers.advance(2000ms);
        QVERIFY(page.isPressed());
        source->send(Kind::flagsChanged, 56, ctrl | shift); // another modifier joins: no longer the key
        QVERIFY(!page.isPressed());
        // Shift is let go, which brings the flags back to Ctrl alone; a fresh press of Space then
        // lights the combination again.
        source->send(Kind::flagsChanged, 56, ctrl);
        source->send(Kind::keyDown, 49, ctrl);
        QVERIFY(page.isPressed());
        // Ctrl goes up and no event is sent for Space: the loss of the modifier alone must put the
        // light out.
        source->send(Kind::flagsChanged, 59, 0);
        QVERIFY(!page.isPressed());
        page.stop();
        source->send(Kind::keyDown, 49, ctrl); // not listening any more
        QVERIFY(!page.isPressed());
    }

    // A key alone tells nothing of its release: lit for a while after its last press.
    void aKeyAloneStaysLitForItsLastPress()
    {
        // 4096 + 118 = 4214, the code that the capture rows below show as Insert.
        const int insert = 0x1000 + 118;
        storeHotKey(QStringLiteral("combo"), insert, 0);
        auto source = std::make_shared<FakeKeyEventSource>();
        ManualTimerSource timers;
        HotKeyTestViewModel page(*m_settings, source, timers);
        page.start();
        source->send(Kind::keyDown, quint16(insert), 0);
        timers.advance(200ms);
        // Sent at 200 ms, so the times below count from here: still lit at 400 ms, which is 200 ms
        // after the repeat, and out at 500 ms, which is 300 ms after it.
        source->send(Kind::keyDown, quint16(insert), 0); // a repeat
        timers.advance(200ms);
        QVERIFY(page.isPressed());
        timers.advance(100ms);
        QVERIFY(!page.isPressed());
    }

    // tiles, canSave and warning are checked for each row; type, code and modifiers only where
    // canSave is true, because the test returns earlier for a refused key. The zeros in refused
    // rows are therefore fillers.
    void setupCapturesKeys_data()
    {
        QTest::addColumn<QList<KeyPress>>("keys");
        QTest::addColumn<QStringList>("tiles");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("canSave");
        QTest::addColumn<QString>("warning");
        QTest::newRow("right Super alone")
            << QList<KeyPress>{{Kind::flagsChanged, 54,
                                super}} << QStringList{QStringLiteral("右 Super")} << "modifier" << 54 << 0 << true << "";
        QTest::newRow("a release is no capture")
            << QList<KeyPress>{{Kind::flagsChanged, 61, 0}} << QStringList{} << "modifier" << 0 << 0 << false << "";
        // What cannot be a hot key is shown, refused and told, as on the settings page.
        QTest::newRow("Caps Lock is refused")
            << QList<KeyPress>{{Kind::flagsChanged, 57, ModifierFlag::capsLock}} << QStringList{QStringLiteral("Caps Lock")}
            << "modifier" << 0 << 0 << false << "Caps Lock 是锁定键";
        QTest::newRow("a letter alone is refused")
            << QList<KeyPress>{{Kind::keyDown, 0, 0}} << QStringList{QStringLiteral("A")} << "combo" << 0 << 0 << false
            << "A 单独按下会输入文字";
        QTest::newRow("Escape is refused")
            << QList<KeyPress>{{Kind::keyDown, 53, 0}} << QStringList{QStringLiteral("Esc")} << "combo" << 0 << 0 << false
            << "Esc 用于取消录音";
        QTest::newRow("Insert alone is taken")
            << QList<KeyPress>{{Kind::keyDown, 0x1000 + 118, 0}} << QStringList{QStringLiteral("Insert")} << "combo"
            << 0x1000 + 118 << 0 << true << "";
        // Space alone is refused first, then replaced. Neither its tile nor its warning may
        // survive the second capture, and saving must be possible again.
        QTest::newRow("a refused key, then a good one")
            << QList<KeyPress>{{Kind::keyDown, 49, 0}, {Kind::keyDown, 0x1000 + 135, 0}} << QStringList{QStringLiteral("Menu")}
            << "combo" << 0x1000 + 135 << 0 << true << "";
        QTest::newRow("Shift, Super and K, modifiers in a fixed order")
            << QList<KeyPress>{{Kind::flagsChanged, 56, shift}, {Kind::flagsChanged, 55, shift | super}, {Kind::keyDown, 40, shift | super}}
            << QStringList{QStringLiteral("Shift"), QStringLiteral("Super"),
                           QStringLiteral("K")} << "combo" << 40 << int(shift | super) << true << "";
        // Gives the full order of the tiles, Ctrl, Alt, Shift, Super and then the key, whatever
        // the order of pressing. All four arrive in the flags of a single keyDown, so no earlier
        // flagsChanged event is needed.
        QTest::newRow("all four modifiers")
            << QList<KeyPress>{{Kind::keyDown, 49, ctrl | shift | alt | super}} << QStringList{QStringLiteral("Ctrl"),
                                                                                               QStringLiteral("Alt"),
                                                                                               QStringLiteral("Shift"),
                                                                                               QStringLiteral("Super"),
                                                                                               QStringLiteral("Space")}
            << "combo" << 49 << int(ctrl | shift | alt | super) << true << "";
        // The later modifier replaces the whole combination, type included. It is stored with
        // modifiers 0 although its event carried the Ctrl flag, because the key itself is the
        // modifier.
        QTest::newRow("the last event wins")
            << QList<KeyPress>{{Kind::keyDown, 40, super}, {Kind::flagsChanged, 62,
                                                            ctrl}} << QStringList{QStringLiteral("右 Ctrl")} << "modifier"
            << 62 << 0 << true << "";
        // Right Alt is the Ask AI key: shown, refused and not saved.
        QTest::newRow("the Ask AI key")
            << QList<KeyPress>{{Kind::flagsChanged, 61, alt}} << QStringList{QStringLiteral("右 Alt")} << "modifier" << 0
            << 0 << false << "右 Alt 已是问 AI 的快捷键，两个快捷键不能相同，请换一个键。";
        // A warning and a refusal are separate things: here the text is shown while canSave stays
        // true, unlike the rows above where the warning gives the reason for refusing.
        QTest::newRow("a system shortcut is saved with a warning")
            << QList<KeyPress>{{Kind::keyDown, 8, ctrl}} << QStringList{QStringLiteral("Ctrl"),
                                                                        QStringLiteral("C")} << "combo" << 8 << int(ctrl) << true
            << "Ctrl+C 是常用的系统快捷键";
        // Code 0 is a real key in a combination and must not be taken for "nothing captured". Only
        // for the type modifier does a stored 0 read as the default key.
        QTest::newRow("the A key (code 0) is stored as itself")
            << QList<KeyPress>{{Kind::keyDown, 0, ctrl}} << QStringList{QStringLiteral("Ctrl"),
                                                                        QStringLiteral("A")} << "combo" << 0 << int(ctrl) << true
            << "Ctrl+A 是常用的系统快捷键";
        QTest::newRow("Super+C copies nothing on this desktop: no warning")
            << QList<KeyPress>{{Kind::keyDown, 8, super}} << QStringList{QStringLiteral("Super"),
                                                                         QStringLiteral("C")} << "combo" << 8 << int(super) << true
            << "";
    }
    // Plays the events into the page, compares what it shows, then saves and compares what was
    // stored. A successful save must be announced twice, each time exactly once: by the page's
    // confirmed signal and by the shared notification.
    void setupCapturesKeys()
    {
        QFETCH(QList<KeyPress>, keys);
        QFETCH(QStringList, tiles);
        QFETCH(QString, type);
        QFETCH(int, code);
        QFETCH(int, modifiers);
        QFETCH(bool, canSave);
        QFETCH(QString, warning);
        auto source = std::make_shared<FakeKeyEventSource>();
        HotKeySetupViewModel page(*m_settings, source);
        QSignalSpy confirmed(&page, &HotKeySetupViewModel::confirmed);
        int configChanges = 0;
        // The notification centre is shared while configChanges is a local of this row, so the
        // observer is registered with a local context object. It is declared after the counter and
        // is therefore destroyed before it.
        QObject context;
        NotificationCenter::shared().observe(QStringLiteral("HotKeyConfigChanged"), &context,
                                             [&](const QVariantMap &) { ++configChanges; });
        page.start();
        for (const KeyPress &key : keys)
            source->send(key.kind, key.code, key.flags);
        QCOMPARE(page.capturedKeys(), tiles);
        QCOMPARE(page.canSave(), canSave);
        // A row without a warning demands that the page shows none; otherwise a part of the text
        // is enough, so the rows need not repeat whole sentences.
        QVERIFY2(warning.isEmpty() ? page.warning().isEmpty() : page.warning().contains(warning),
                 qPrintable(page.warning()));
        // Called even when canSave() is false: save() has to refuse by itself and not rely on a
        // disabled button. init() left no stored code behind, so the missing key proves that
        // nothing was written.
        page.save();
        QCOMPARE(confirmed.size(), canSave ? 1 : 0);
        QCOMPARE(configChanges, canSave ? 1 : 0);
        if (!canSave) {
            QVERIFY(!m_settings->contains(SettingsKeys::hotKeyCode));
            return;
        }
        QCOMPARE(m_settings->stringValue(SettingsKeys::hotKeyType), type);
        QCOMPARE(m_settings->intValue(SettingsKeys::hotKeyCode), code);
        QCOMPARE(m_settings->intValue(SettingsKeys::hotKeyModifiers), modifiers);
    }

    // A bar is 4 + level * 36 * draw * position high. The draw factor runs from 0.7 at random 0 to
    // 1 at random 1, and the position factor falls from the middle to the edges. At full scale the
    // middle is 4 + 34.5 = 38.5 and the edge 4 + 1.5 = 5.5; with the lowest draw they are 28.15
    // and 5.05. At 0.02 all that remains is the base of 4.
    void micBars_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<double>("random");
        QTest::addColumn<double>("middle");
        QTest::addColumn<double>("outer");
        QTest::newRow("silence: a flat line") << 0.02f << 1.0 << 4.0 << 4.0;
        QTest::newRow("just above silence stays pale") << 0.03f << 1.0 << 4 + 0.03 * 36 * (1 - 0.5 / 12) << 4 + 0.03 * 36 / 24;
        QTest::newRow("full scale") << 1.0f << 1.0 << 4 + 36 * (1 - 0.5 / 12) << 4 + 36.0 / 24;
        QTest::newRow("full scale, lowest draw") << 1.0f << 0.0 << 4 + 0.7 * 36 * (1 - 0.5 / 12) << 4 + 0.7 * 36 / 24;
    }
    void micBars()
    {
        QFETCH(float, level);
        QFETCH(double, random);
        QFETCH(double, middle);
        QFETCH(double, outer);
        FakeAudioBackend audio;
        ManualTimerSource timers;
        // The random source is passed in so that a row can fix the draw; with a real one the
        // heights could only be checked as a range.
        MicTestViewModel page(audio, timers, [random] { return random; });
        page.applyLevel(level);
        const QList<double> heights = page.heights();
        QCOMPARE(heights.size(), 24);
        // With 24 bars the centre lies between 11 and 12, so both are half a step away: 1 - 0.5 /
        // 12. Bars 0 and 23 are 11.5 steps away, which gives 1 - 11.5 / 12 = 1 / 24. The
        // comparison needs a tolerance because level is a float and the expected values are
        // doubles.
        QVERIFY(std::abs(heights[11] - middle) < 1e-4);
        QVERIFY(std::abs(heights[12] - middle) < 1e-4);
        QVERIFY(std::abs(heights[0] - outer) < 1e-4);
        QVERIFY(std::abs(heights[23] - outer) < 1e-4);
    }

    // Without a stream the page goes idle and moves its bars by timer instead of by sound. stop()
    // must end that state too and leave no timer armed.
    void micTestFlickersWithoutAStream()
    {
        FakeAudioBackend audio;
        audio.streamFormat = {}; // no stream can be built
        ManualTimerSource timers;
        MicTestViewModel page(audio, timers, [] { return 1.0; });
        page.start();
        QTRY_VERIFY(page.isIdle());
        QVERIFY(!page.listening());
        timers.advance(120ms);
        // After 120 ms with the draw fixed at 1.0 all 24 bars stand at 6: the idle movement does
        // not use the falling shape that applyLevel() gives.
        QCOMPARE(page.heights(), QList<double>(24, 6.0));
        page.stop();
        QVERIFY(!page.isIdle());
        QCOMPARE(timers.armedCount(), 0);
    }

    void micTestListensAndSwitches()
    {
        FakeAudioBackend audio;
        audio.devices = {{1, QStringLiteral("内置麦克风"), QStringLiteral("builtin")},
                         {2, QStringLiteral("USB Headset"), QStringLiteral("usb")}};
        audio.defaultDevice = 1;
        ManualTimerSource timers;
        MicTestViewModel page(audio, timers, [] { return 1.0; });
        page.start();
        QTRY_VERIFY(page.listening());
        QTRY_COMPARE(page.devices().size(), 2);
        QCOMPARE(page.devices()[0].selected, true);
        // By the formula in micBars a raw level of 0.5 would give only 4 + 0.5 * 34.5 = 21.25 in
        // the middle. The page must get above 30, a level of about 0.75, so samples are scaled up
        // before they become bars.
        const std::vector<float> loud(4800, 0.5f);
        QVERIFY(audio.stream()->feed(loud.data(), qsizetype(loud.size())));
        QTRY_VERIFY(page.heights()[11] > 30);
        page.selectDevice(QStringLiteral("usb"));
        // The selection moves at once, before the new stream exists, so the list answers the click
        // without waiting for the sound system.
        QCOMPARE(page.devices()[1].selected, true);
        QCOMPARE(page.devices()[0].selected, false);
        // The count is awaited before listening(), which could otherwise still be answering for
        // the first stream. Only then does audio.stream() stand for the new device.
        QTRY_COMPARE(audio.streamsCreated, 2);
        QTRY_VERIFY(page.listening());
        // The chosen microphone is recorded directly; the system default stays.
        QCOMPARE(audio.stream()->device, quint32(2));
        QVERIFY(audio.setDefaultCalls.isEmpty());
        QCOMPARE(audio.defaultDevice, quint32(1));
        page.stop();
        QVERIFY(!page.listening());
    }

    // A uid made at run time, as the sound server's device list gives it, is
    // reference counted: each pick must hand it back as often as it took it
    // (a lambda destroyed twice inside a co_await released it once too often,
    // and the page then wrote into freed memory).
    void micTestKeepsThePickedUidIntact()
    {
        QString picked = QStringLiteral("alsa_input.usb-%1").arg(2);
        // Reads the counter in the string's shared data. The capture is by reference because a
        // copy of picked would be a holder itself and shift the count. A string literal has no
        // such counter, which is why the uid is built with arg().
        const auto references = [&picked] { return picked.data_ptr().d_ptr()->ref_.loadRelaxed(); };
        // Spare holders, so that a release too many shows as a count and is
        // never a free while the test still reads it.
        const QStringList spare(8, picked);
        FakeAudioBackend audio;
        audio.devices = {{1, QStringLiteral("内置麦克风"), QStringLiteral("builtin")},
                         {2, QStringLiteral("USB Headset"), picked}};
        audio.defaultDevice = 1;
        // Taken once the lasting holders are in place and before the page exists, so that any
        // difference at the end comes from the page and its work.
        const int before = references();
        {
            ManualTimerSource timers;
            MicTestViewModel page(audio, timers, [] { return 1.0; });
            page.start();
            QTRY_VERIFY(page.listening());
            QTRY_COMPARE(page.devices().size(), 2);
            // Picks 1, 2 and 3 choose USB, built-in and USB again, and each one opens another
            // stream, so the count goes 2, 3, 4. Going back and forth makes the page both take the
            // counted uid and let it go.
            for (int pick = 1; pick <= 3; ++pick) {
                page.selectDevice(page.devices()[pick % 2 ? 1 : 0].uid);
                QTRY_COMPARE(audio.streamsCreated, 1 + pick);
                QTRY_VERIFY(page.listening());
                QCOMPARE(audio.stream()->device, quint32(pick % 2 ? 2 : 1));
            }
            // USB is already selected after pick 3, yet choosing it again opens the fifth stream.
            // This time the test's own string is passed, not one taken from the page's list.
            page.selectDevice(picked);
            QTRY_COMPARE(audio.streamsCreated, 5);
            QTRY_VERIFY(page.listening());
            page.stop();
        }
        // The page is gone with its block, but work handed to the pool may still hold a copy of
        // the uid. Comparing before that work has ended would make the count depend on timing.
        blockingPool().waitForDone();
        QCOMPARE(references(), before);
    }
};

// The class uses Q_OBJECT and is defined in a .cpp file, so the code moc generates for it has to
// be included here, after the class is complete.
PARLINO_TEST_GUILESS_MAIN(TestOnboardingPages)
#include "tst_onboardingpages.moc"
