// The settings page's model: every switch writes its setting, which its
// reader then sees; hot-key capture by the key rules; Ask AI's lists;
// screen-capture consent; feedback and update against the reference service.
#include "AwaitTask.h"
#include "DebugLogText.h"
#include "ServiceProcess.h"
#include "SettingsPageFixture.h"
#include "TestEnvironment.h"
#include "app/HotKeyManager.h"
#include "app/ScreenContext.h"
#include "mainwindow/SettingsViewModel.h"
#include "platform/ScreenCaptureConsent.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakeScreenCapturer.h"
#include "platform/fake/FakeTextRecognizer.h"
#include "shared/NotificationCenter.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "ui/HotKeys.h"

#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <functional>

namespace {

using Flip = std::function<void(SettingsViewModel &)>;
// What the setting's reader makes of it, as text.
using Reader = std::function<QString(SettingsPageFixture &)>;

// These masks go into the modifier argument of key events and hot keys and combine with |, as in
// shift | super for both keys held at once.
constexpr quint64 super = ModifierFlag::super;
constexpr quint64 shift = ModifierFlag::shift;
constexpr quint64 ctrl = ModifierFlag::ctrl;

// Counts the posts of one notification.
class NotificationCount : public QObject
{
public:
    // The object passes itself as the observer's context and counts from zero, so it sees only
    // posts made after its construction. Build it just before the action under test, or earlier
    // posts are missed.
    explicit NotificationCount(const QString &name)
    {
        // The payload is ignored: the tests ask how often a notification was posted, not what it
        // carried.
        NotificationCenter::shared().observe(name, this, [this](const QVariantMap &) { ++count; });
    }
    int count = 0;
};

} // namespace

// QTest carries column values by meta-type, so the two function types are declared here before
// addColumn and QFETCH use them.
Q_DECLARE_METATYPE(Flip)
Q_DECLARE_METATYPE(Reader)

class TestSettingsViewModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Started once in initTestCase and shared by the tests after it. Its data folder keeps what
    // earlier tests sent, so feedbackSuccess compares the folder count before and after instead of
    // expecting a fixed number.
    ServiceProcess m_service;
    // The fixture is built on *m_settings and is declared after it, so it is destroyed first. Keep
    // this order.
    std::unique_ptr<Settings> m_settings;
    // The fixture gets this same fake, so an event sent here reaches the rows of a page built from
    // the fixture's services.
    std::shared_ptr<FakeKeyEventSource> m_keys;
    std::unique_ptr<SettingsPageFixture> m_fixture;
    // The page reads this through a callback whenever it asks for the focus, so a test can change
    // it after the page is built, as capture() does.
    bool m_focused = true;

    // The page is given *m_settings and a callback that captures this test object, so it has to be
    // gone before init() replaces the settings. The tests keep it in a local for that reason. With
    // withPresence false the page is built without the tray and taskbar service.
    std::unique_ptr<SettingsViewModel> makePage(bool withPresence = true, SettingsViewModel::Timing timing = fastTiming())
    {
        return std::make_unique<SettingsViewModel>(*m_settings, m_fixture->services(withPresence), QStringLiteral("1.0.0"),
                                                   [this] { return m_focused; }, timing);
    }
    static SettingsViewModel::Timing fastTiming()
    {
        // The waits in the tests are tuned to these values. A wait of 100 ms spans about five
        // permission polls of 20 ms, and the 400 ms wait in feedbackFailures outlasts the 300 ms
        // success hold. Changing a value here means checking those waits too.
        SettingsViewModel::Timing timing;
        timing.screenPermissionPoll = std::chrono::milliseconds(20);
        // Short enough to keep the run quick, yet long enough for the repeated check in
        // feedbackSuccess to catch the success state before it falls back to idle.
        timing.feedbackSuccessHold = std::chrono::milliseconds(300);
        return timing;
    }
    // The mask is the state after the event, so press and release differ only in it: flags(54,
    // super) presses the key and flags(54, 0) releases it.
    void flags(quint16 code, quint64 after) { m_keys->send(KeyEvent::Kind::flagsChanged, code, after); }
    // The mask holds the modifiers already down when the key is pressed, so a combination needs no
    // separate flags() call before it.
    void keyDown(quint16 code, quint64 held) { m_keys->send(KeyEvent::Kind::keyDown, code, held); }

    // Lies below the --data-dir that initTestCase hands to the service, so the test sees on disk
    // what the service has stored.
    QString feedbackFolder() const { return m_dir.filePath(QStringLiteral("service-data/feedback")); }

private slots:
    void initTestCase()
    {
        // If the service does not start, this check fails the init step and QTest runs none of the
        // test functions. The service's own error text is printed as the reason.
        QVERIFY2(m_service.start({QStringLiteral("--data-dir"), m_dir.filePath(QStringLiteral("service-data"))}),
                 qPrintable(m_service.errorString()));
    }

    // Every test starts from a fresh settings file with the launch defaults.
    void init()
    {
        // The old fixture still refers to the old settings, so it goes first. The assignment to
        // m_settings below would otherwise destroy the settings under it.
        m_fixture.reset();
        // init() runs before each test function and each data row, while m_dir lives as long as
        // the test object. The counter gives each round its own file, settings-1.ini, then
        // settings-2.ini, so no stored value leaks into the next round.
        static int round = 0;
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++round)));
        m_settings->registerDefaults(SettingsKeys::registeredDefaults());
        // Written as a real value over whatever the defaults say, so feedback goes to the local
        // service. feedbackFailures overwrites it to reach its error cases.
        m_settings->setValue(SettingsKeys::proxyServerBase, m_service.httpBase());
        m_keys = std::make_shared<FakeKeyEventSource>();
        m_fixture = std::make_unique<SettingsPageFixture>(*m_settings, m_keys);
        // A capture row may have left this false, which would make the next test's combinations be
        // ignored.
        m_focused = true;
    }

    void unregisteredKeysReadAsTheirMeaning()
    {
        // The switch shows on only when the setting allows it and the consent is given. Without
        // this record the absent setting alone would read as off, as screenContextConsent shows.
        ScreenCaptureConsent::record(*m_settings, true);
        const auto page = makePage();
        // Proves that the "on" checked next comes from the key's absence and not from a stored
        // true.
        QVERIFY(!m_settings->contains(SettingsKeys::screenshotContextEnabled));
        QVERIFY(page->screenContextOn());
        QCOMPARE(page->askAI()->newConversation(), QStringLiteral("30"));
        QCOMPARE(page->askAI()->selectedApp(), QStringLiteral("doubao"));
        QVERIFY(page->soundEnabled());
        QCOMPARE(page->soundVolumeText(), QStringLiteral("50%"));
        QVERIFY(!page->autoHotWordEnabled());
        QVERIFY(page->askAI()->enabled());
        QVERIFY(page->showMenuBarIcon() && page->showDockIcon());
        QCOMPARE(page->retentionDays(), 7);
        QCOMPARE(page->dictationHotKey()->currentName(), QStringLiteral("右 Super"));
        QCOMPARE(page->askAIHotKey()->currentName(), QStringLiteral("右 Alt"));
    }

    void switchesReachTheirReaders_data()
    {
        // Each row names an action on the page, the key it must write, the value expected there, a
        // reader of that setting, and the text the reader must return. Testing both ends catches a
        // switch that stores a value its reader does not understand.
        QTest::addColumn<Flip>("flip");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<QString>("readerSees");

        // Reads toggleSoundEnabled whatever the row's key is, so it suits the first row only. A
        // row for another setting needs its own reader.
        const Reader settingText = [](SettingsPageFixture &f) { return f.settings.value(SettingsKeys::toggleSoundEnabled).toString(); };
        // The lambda is wrapped in Flip because QTest checks the exact type of streamed data
        // against the column, and a bare lambda has a type of its own. The Reader wrappers below
        // are there for the same reason, while plain string literals are taken as QString.
        QTest::newRow("toggle sound off") << Flip([](SettingsViewModel &p) { p.setSoundEnabled(false); })
            << SettingsKeys::toggleSoundEnabled << QVariant(false) << settingText << "false";
        QTest::newRow("volume 0.35") << Flip([](SettingsViewModel &p) { p.setSoundVolume(0.35); })
            << SettingsKeys::toggleSoundVolume << QVariant(0.35)
            << Reader([](SettingsPageFixture &f) { return QString::number(f.settings.doubleValue(SettingsKeys::toggleSoundVolume)); })
            << "0.35";
        // The upper bound is applied before storing: 3.0 goes in and 1.0 is what the settings
        // hold, so a reader needs no clamp for this case.
        QTest::newRow("volume above 1 is 1") << Flip([](SettingsViewModel &p) { p.setSoundVolume(3.0); })
            << SettingsKeys::toggleSoundVolume << QVariant(1.0)
            << Reader([](SettingsPageFixture &f) { return QString::number(f.settings.doubleValue(SettingsKeys::toggleSoundVolume)); })
            << "1";
        QTest::newRow("smart hot words on") << Flip([](SettingsViewModel &p) { p.setAutoHotWordEnabled(true); })
            << SettingsKeys::autoHotWordEnabled << QVariant(true)
            << Reader([](SettingsPageFixture &f) { return QVariant(f.settings.boolValue(SettingsKeys::autoHotWordEnabled)).toString(); })
            << "true";
        // The capturer gets a real 8 x 8 image, so an empty result does not come from a fake with
        // nothing to return. awaitTask waits for the screenshot task to finish, and the row then
        // looks only at whether anything came back.
        const Reader screenshot = [](SettingsPageFixture &f) {
            auto capturer = std::make_shared<FakeScreenCapturer>();
            capturer->image = QImage(8, 8, QImage::Format_RGB32);
            ScreenContext context(capturer, std::make_shared<FakeTextRecognizer>(), f.settings);
            return QString(awaitTask(context.takeScreenshot()) ? QStringLiteral("captures") : QStringLiteral("captures nothing"));
        };
        QTest::newRow("screen context off") << Flip([](SettingsViewModel &p) { p.setScreenContextOn(false); })
            << SettingsKeys::screenshotContextEnabled << QVariant(false) << screenshot << "captures nothing";
        QTest::newRow("Ask AI off") << Flip([](SettingsViewModel &p) { p.askAI()->setEnabled(false); })
            << SettingsKeys::askAIEnabled << QVariant(false)
            << Reader([](SettingsPageFixture &f) { return QVariant(f.settings.boolValue(SettingsKeys::askAIEnabled)).toString(); })
            << "false";
        // This row and the next set opposite values and expect opposite answers, so a reader that
        // ignores the setting fails one of them.
        QTest::newRow("always a new conversation") << Flip([](SettingsViewModel &p) { p.askAI()->setNewConversation(QStringLiteral("always")); })
            << SettingsKeys::askAINewConversation << QVariant(QStringLiteral("always"))
            << Reader([](SettingsPageFixture &f) { return QVariant(f.askAI->shouldCreateNewConversation()).toString(); })
            << "true";
        QTest::newRow("never a new conversation") << Flip([](SettingsViewModel &p) { p.askAI()->setNewConversation(QStringLiteral("never")); })
            << SettingsKeys::askAINewConversation << QVariant(QStringLiteral("never"))
            << Reader([](SettingsPageFixture &f) { return QVariant(f.askAI->shouldCreateNewConversation()).toString(); })
            << "false";
        QTest::newRow("Claude's web page") << Flip([](SettingsViewModel &p) { p.askAI()->choose(QStringLiteral("web:claude")); })
            << SettingsKeys::askAISelectedApp << QVariant(QStringLiteral("web:claude"))
            << Reader([](SettingsPageFixture &f) { return f.askAI->selectedAppId(); }) << "web:claude";
        // The whole call list is compared, so the row also fails if building the page already
        // touches the presence or if the switch reports twice.
        QTest::newRow("tray item off") << Flip([](SettingsViewModel &p) { p.setShowMenuBarIcon(false); })
            << SettingsKeys::showMenuBarIcon << QVariant(false)
            << Reader([](SettingsPageFixture &f) { return f.presence.calls.join(u','); }) << "menuBar=0";
        QTest::newRow("taskbar entry off") << Flip([](SettingsViewModel &p) { p.setShowDockIcon(false); })
            << SettingsKeys::showDockIcon << QVariant(false)
            << Reader([](SettingsPageFixture &f) { return f.presence.calls.join(u','); }) << "dock=0";
        // Two readers are asked. A second store opened on the same folder shows that the value was
        // saved, and the fixture's running store shows that it took effect without a restart. Both
        // must say 30, which gives "30/30".
        QTest::newRow("keep 30 days") << Flip([](SettingsViewModel &p) { p.setRetentionDays(30); })
            << SettingsKeys::historyRetentionDays << QVariant(30)
            << Reader([](SettingsPageFixture &f) -> QString {
                   HistoryStore reopened(f.settings, f.folder.filePath(QStringLiteral("support")));
                   return QString::number(reopened.retentionDays()) + QLatin1Char('/') + QString::number(f.history->retentionDays());
               })
            << "30/30";
        // The stored check covers the key code alone. Kind and modifiers are checked through the
        // reader: code 40 with shift | super must come back from a newly loaded HotKeyManager as
        // Shift+Super+K.
        QTest::newRow("dictation hot key") << Flip([](SettingsViewModel &p) { p.dictationHotKey()->saveHotKey(HotKeys::HotKeyKind::combo, 40, shift | super); })
            << SettingsKeys::hotKeyCode << QVariant(40)
            << Reader([](SettingsPageFixture &f) {
                   HotKeyManager manager(f.settings, f.keys, [] {});
                   manager.loadFromDefaults(QStringLiteral("hotKey"));
                   return HotKeys::displayName(manager.keyType(), manager.keyCode(), manager.keyModifiers());
               })
            << "Shift+Super+K";
        // For a modifier used as the hot key, the code alone names the key and the modifier mask
        // stays 0. Code 62 reads back as 右 Ctrl.
        QTest::newRow("Ask AI hot key") << Flip([](SettingsViewModel &p) { p.askAIHotKey()->saveHotKey(HotKeys::HotKeyKind::modifier, 62, 0); })
            << SettingsKeys::askAIHotKeyCode << QVariant(62)
            << Reader([](SettingsPageFixture &f) {
                   HotKeyManager manager(f.settings, f.keys, [] {});
                   manager.loadFromDefaults(QStringLiteral("askAIHotKey"));
                   return HotKeys::displayName(manager.keyType(), manager.keyCode(), manager.keyModifiers());
               })
            << "右 Ctrl";
    }
    void switchesReachTheirReaders()
    {
        QFETCH(Flip, flip);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(Reader, reader);
        QFETCH(QString, readerSees);

        const auto page = makePage();
        // Set up after the page is built, so the signals it records come from the flip and not
        // from construction.
        QSignalSpy changed(m_settings.get(), &Settings::valueChanged);
        flip(*page);
        QVERIFY(m_settings->contains(key));
        // Compared as text, so the check does not depend on which QVariant type the settings hand
        // back.
        QCOMPARE(m_settings->value(key).toString(), stored.toString());
        // Looks for one emission whose sole argument is the key. Others may be present, since
        // saving a hot key writes more than one setting.
        QVERIFY(changed.contains(QVariantList {key}));
        QCOMPARE(reader(*m_fixture), readerSees);
    }

    void aValueWrittenElsewhereShowsAtOnce()
    {
        const auto page = makePage();
        QSignalSpy changed(page.get(), &SettingsViewModel::settingsChanged);
        QSignalSpy names(page->dictationHotKey(), &HotKeyRowModel::currentNameChanged);
        // Written straight to the settings, past the page. The value also tests rounding: 0.29 *
        // 100 is slightly below 29 in floating point, so cutting off the fraction would show 28%.
        m_settings->setValue(SettingsKeys::toggleSoundVolume, 0.29);
        QCOMPARE(page->soundVolumeText(), QStringLiteral("29%"));
        m_settings->setValue(SettingsKeys::hotKeyCode, 55);
        QCOMPARE(page->dictationHotKey()->currentName(), QStringLiteral("左 Super"));
        QVERIFY(!changed.isEmpty());
        // Two settings were written but one name changed: the volume write must not make the
        // hot-key row announce a new name.
        QCOMPARE(names.size(), 1);
    }

    // Without a tray host the page offers the tray's 退出; with one it does not.
    void quitWhereTheTrayIsMissing()
    {
        const auto withHost = makePage();
        QVERIFY(!withHost->trayMissing());
        // Changed after the first page was checked. The new state is then read from a page built
        // afterwards, so the test asks nothing of a page that is already open.
        m_fixture->presence.trayHost = false;
        const auto withoutHost = makePage();
        QVERIFY(withoutHost->trayMissing());
        withoutHost->quitApplication();
        QCOMPARE(m_fixture->presence.calls, QStringList {QStringLiteral("quit")});
        // A page without a presence does not report the tray as missing, so it does not offer the
        // replacement controls on that ground.
        QVERIFY(!makePage(false)->trayMissing());
    }

    // Without a tray host the page offers the tray's microphone choice: the
    // automatic choice first, then each device; a pick reaches the presence
    // and its change notice reaches the page.
    void microphoneWhereTheTrayIsMissing()
    {
        m_fixture->presence.trayHost = false;
        // The last field marks the system default, which gives the first device its (默认) suffix.
        // The third field is the value a pick sends back, while the second is only shown.
        m_fixture->presence.devices = {{1, QStringLiteral("内置麦克风"), QStringLiteral("alsa_input.builtin"), true},
                                       {2, QStringLiteral("USB 麦克风"), QStringLiteral("alsa_input.usb"), false}};
        const auto page = makePage();
        const QList<PickerOption> options = page->inputDeviceOptions();
        QCOMPARE(options.size(), 3);
        QCOMPARE(options[0].label, QStringLiteral("自动选择"));
        QCOMPARE(options[1].label, QStringLiteral("内置麦克风 (默认)"));
        QCOMPARE(options[2].value, QStringLiteral("alsa_input.usb"));
        // A default-constructed QString means the automatic choice. Setting it further down
        // reaches the presence as device=auto.
        QCOMPARE(page->inputDevice(), QString());
        QSignalSpy changed(page.get(), &SettingsViewModel::inputDevicesChanged);
        page->setInputDevice(QStringLiteral("alsa_input.usb"));
        QCOMPARE(page->inputDevice(), QStringLiteral("alsa_input.usb"));
        // Checked between the two picks, so the count belongs to the first one alone.
        QCOMPARE(changed.size(), 1);
        page->setInputDevice(QString());
        QCOMPARE(m_fixture->presence.calls, (QStringList {QStringLiteral("device=alsa_input.usb"),
                                                          QStringLiteral("device=auto")}));
        // Without a presence no devices can be listed, but the picker still holds one entry.
        QCOMPARE(makePage(false)->inputDeviceOptions().size(), 1);
    }

    void displaySwitchesLogAndWorkWithoutPresence()
    {
        const auto page = makePage(false);
        // With no presence to tell, the switch must still store its value and log the change. The
        // checks below cover both and confirm that the fixture's presence was not called through
        // some other path.
        page->setShowMenuBarIcon(false);
        page->setShowDockIcon(false);
        QVERIFY(!m_settings->boolValue(SettingsKeys::showMenuBarIcon));
        QVERIFY(!m_settings->boolValue(SettingsKeys::showDockIcon));
        QVERIFY(m_fixture->presence.calls.isEmpty());
        const QString log = debugLogText();
        QVERIFY(log.contains(QStringLiteral("[Settings] showMenuBarIcon → false")));
        QVERIFY(log.contains(QStringLiteral("[Settings] showDockIcon → false")));

        // A second page on the same settings, this time with the presence. The call list was empty
        // until now, so its single entry comes from the switch below.
        const auto withPresence = makePage();
        withPresence->setShowMenuBarIcon(true);
        QCOMPARE(m_fixture->presence.calls, QStringList {QStringLiteral("menuBar=1")});
    }

    // The capture's key rules, as the desktop's key events arrive.
    void capture_data()
    {
        QTest::addColumn<QString>("row"); // "dictation" or "askAI"
        QTest::addColumn<QList<KeyEvent>>("events");
        QTest::addColumn<bool>("stillCapturing");
        // In rows that save nothing this is the row's default name, such as 右 Super for dictation.
        QTest::addColumn<QString>("saved"); // the row's name afterwards
        QTest::addColumn<QString>("danger"); // the conflict alert's combination; empty: none
        QTest::addColumn<bool>("ourWindowFocused");

        // Used for releases too, despite its name: the mask tells them apart. down(54, super)
        // followed by down(54, 0) is one full tap.
        const auto down = [](quint16 code, quint64 after) { return KeyEvent {KeyEvent::Kind::flagsChanged, code, after, 0}; };
        const auto key = [](quint16 code, quint64 held) { return KeyEvent {KeyEvent::Kind::keyDown, code, held, 0}; };
        using Events = QList<KeyEvent>;
        QTest::newRow("right Super tapped alone") << "dictation" << Events {down(54, super), down(54, 0)} << false << "右 Super" << "" << true;
        // Super goes up while Shift is still held, so the mask falls from shift | super to shift.
        // The key taken is the one released, without Shift in its name, and the later release of
        // Shift leaves that result alone.
        QTest::newRow("Shift held, left Super tapped: left Super") << "dictation"
            << Events {down(56, shift), down(55, shift | super), down(55, shift), down(56, 0)} << false << "左 Super" << "" << true;
        // The mirror case: Shift goes up and Super stays down. A release alone is not enough to
        // save, so the row is still capturing when the events end.
        QTest::newRow("Shift released first: nothing until Super goes up") << "dictation"
            << Events {down(56, shift), down(55, shift | super), down(56, super)} << true << "右 Super" << "" << true;
        QTest::newRow("Caps Lock is no hot key") << "dictation"
            << Events {down(57, ModifierFlag::capsLock), down(57, 0)} << true << "右 Super" << "" << true;
        QTest::newRow("a letter alone passes") << "dictation" << Events {key(0, 0)} << true << "右 Super" << "" << true;
        QTest::newRow("Insert alone: saved") << "dictation" << Events {key(0x1000 + 118, 0)} << false << "Insert" << "" << true;
        // The expected name is asked from HotKeys::keyName, so the row fixes that such a key is
        // saved and shown under that name without spelling the name out.
        QTest::newRow("a key outside the table alone: saved") << "askAI" << Events {key(0x1000 + 148, 0)} << false
                                                              << HotKeys::keyName(0x1000 + 148) << "" << true;
        QTest::newRow("Escape ends without a key") << "dictation" << Events {key(53, 0)} << false << "右 Super" << "" << true;
        // A held modifier does not turn Escape into a combination. The capture ends and the old
        // key stays.
        QTest::newRow("Super+Escape ends without a key") << "dictation"
            << Events {down(55, super), key(53, super)} << false << "右 Super" << "" << true;
        // The alert comes along with the save and not in place of it: Ctrl+C is already stored
        // when the warning shows.
        QTest::newRow("Ctrl+C: saved, with the alert") << "dictation"
            << Events {down(59, ctrl), key(8, ctrl)} << false << "Ctrl+C" << "Ctrl+C" << true;
        // Zero is a valid key code, so code that treats 0 as "no key" would fail here.
        QTest::newRow("Ctrl+A: A is key 0, with the alert") << "dictation"
            << Events {down(59, ctrl), key(0, ctrl)} << false << "Ctrl+A" << "Ctrl+A" << true;
        QTest::newRow("Super+C copies nothing here: saved, no alert") << "dictation"
            << Events {down(55, super), key(8, super)} << false << "Super+C" << "" << true;
        // The alert looks at the exact modifier set. Ctrl and C are both held, but the added Shift
        // makes it another combination.
        QTest::newRow("Ctrl+Shift+C: saved, no alert") << "dictation"
            << Events {down(56, shift), down(59, shift | ctrl), key(8, shift | ctrl)} << false << "Ctrl+Shift+C" << "" << true;
        QTest::newRow("Ctrl+C on the Ask AI row: no alert") << "askAI"
            << Events {down(59, ctrl), key(8, ctrl)} << false << "Ctrl+C" << "" << true;
        // Combinations count only while our window has the focus, or typing elsewhere would set
        // the hot key. The capture stays open. The next row shows that a modifier tapped alone is
        // taken without the focus.
        QTest::newRow("combination in another application: not taken") << "dictation"
            << Events {key(8, super)} << true << "右 Super" << "" << false;
        QTest::newRow("modifier in another application: taken") << "askAI"
            << Events {down(61, ModifierFlag::alt), down(61, 0)} << false << "右 Alt" << "" << false;
        QTest::newRow("right Ctrl on the Ask AI row") << "askAI"
            << Events {down(62, ModifierFlag::ctrl), down(62, 0)} << false << "右 Ctrl" << "" << true;
    }
    void capture()
    {
        QFETCH(QString, row);
        QFETCH(QList<KeyEvent>, events);
        QFETCH(bool, stillCapturing);
        QFETCH(QString, saved);
        QFETCH(QString, danger);
        QFETCH(bool, ourWindowFocused);

        const auto page = makePage();
        const bool dictation = row == QLatin1String("dictation");
        HotKeyRowModel *model = dictation ? page->dictationHotKey() : page->askAIHotKey();
        HotKeyRowModel *other = dictation ? page->askAIHotKey() : page->dictationHotKey();
        // Remembered before the capture so that the untouched row can be compared afterwards: both
        // rows listen to one key source, and a key meant for one must not change the other.
        const QString otherName = other->currentName();
        NotificationCount posted(dictation ? QStringLiteral("HotKeyConfigChanged") : QStringLiteral("AskAIHotKeyConfigChanged"));
        NotificationCount otherPosted(dictation ? QStringLiteral("AskAIHotKeyConfigChanged") : QStringLiteral("HotKeyConfigChanged"));
        // Set after the page exists, which works because the page asks for the focus through the
        // callback.
        m_focused = ourWindowFocused;

        model->startCapture();
        QVERIFY(model->isCapturing());
        QVERIFY(m_keys->isRunning());
        for (const KeyEvent &event : events)
            emit m_keys->keyEvent(event);

        QCOMPARE(model->isCapturing(), stillCapturing);
        // The settings file is new for this row, so the type key can be present only if the
        // capture saved a hot key. The result then decides how many notifications are due.
        const bool stored = m_settings->contains(dictation ? SettingsKeys::hotKeyType : SettingsKeys::askAIHotKeyType);
        QCOMPARE(model->currentName(), saved);
        // Saving writes several settings but posts once, so a listener reloads a complete hot key
        // and not a half-written one. A capture that saves nothing posts nothing.
        QCOMPARE(posted.count, stored ? 1 : 0);
        QCOMPARE(otherPosted.count, 0);
        QCOMPARE(other->currentName(), otherName);
        QCOMPARE(model->showDangerWarning(), !danger.isEmpty());
        QCOMPARE(model->dangerComboName(), danger);
        if (stored) // a HotKeyManager that reloads on the notification gets the key
            QCOMPARE(HotKeys::displayName(HotKeys::storedHotKey(*m_settings,
                                                                dictation ? QStringLiteral("hotKey") : QStringLiteral("askAIHotKey")).kind,
                                          HotKeys::storedHotKey(*m_settings,
                                                                dictation ? QStringLiteral("hotKey") : QStringLiteral("askAIHotKey")).code,
                                          HotKeys::storedHotKey(*m_settings,
                                                                dictation ? QStringLiteral("hotKey") : QStringLiteral("askAIHotKey")).modifiers),
                     saved);
    }

    // A key that cannot be a hot key is told on the row, by the same rule
    // as the guide's, and the capture goes on; the next capture starts
    // without the old reason.
    void refusedKeysAreTold_data()
    {
        QTest::addColumn<QList<KeyEvent>>("events");
        QTest::addColumn<QString>("refusal");
        const auto down = [](quint16 code, quint64 after) { return KeyEvent {KeyEvent::Kind::flagsChanged, code, after, 0}; };
        const auto key = [](quint16 code, quint64 held) { return KeyEvent {KeyEvent::Kind::keyDown, code, held, 0}; };
        // The expected text comes from the shared rule itself, which ties the row to it. The other
        // rows spell out their wording.
        QTest::newRow("a letter alone") << QList<KeyEvent> {key(0, 0)}
                                        << HotKeys::refusal(HotKeys::HotKeyKind::combo, 0, 0);
        QTest::newRow("Space alone") << QList<KeyEvent> {key(49, 0)}
                                     << QStringLiteral("Space 单独按下会输入文字，请配合 Ctrl、Alt、Shift 或 Super 使用，或换一个键。");
        // Two events arrive, press and release, yet the test allows one refusalChanged. The
        // release must not announce the same reason again.
        QTest::newRow("Caps Lock") << QList<KeyEvent> {down(57, ModifierFlag::capsLock), down(57, 0)}
                                   << QStringLiteral("Caps Lock 是锁定键，不能作为快捷键。");
        // Unlike Caps Lock, this lock key arrives as an ordinary key press, so the refusal has to
        // be made on both event paths.
        QTest::newRow("Num Lock") << QList<KeyEvent> {key(0x1000 + 77, 0)}
                                  << QStringLiteral("Num Lock 是锁定键，不能作为快捷键。");
    }
    void refusedKeysAreTold()
    {
        QFETCH(QList<KeyEvent>, events);
        QFETCH(QString, refusal);
        const auto page = makePage();
        HotKeyRowModel *row = page->dictationHotKey();
        // Watching begins before startCapture, so the count of one below also shows that starting
        // with no old reason announces nothing.
        QSignalSpy told(row, &HotKeyRowModel::refusalChanged);
        row->startCapture();
        for (const KeyEvent &event : events)
            emit m_keys->keyEvent(event);
        QVERIFY(row->isCapturing());
        QCOMPARE(row->refusal(), refusal);
        QCOMPARE(told.size(), 1);
        QVERIFY(!m_settings->contains(SettingsKeys::hotKeyType));
        // Stopping clears the reason at once, and the next capture starts without one. The Insert
        // press then shows that a refusal does not block a later valid key.
        row->stopCapture();
        QCOMPARE(row->refusal(), QString());
        row->startCapture();
        QCOMPARE(row->refusal(), QString());
        keyDown(0x1000 + 118, 0);
        QVERIFY(!row->isCapturing());
        QCOMPARE(row->currentName(), QStringLiteral("Insert"));
    }

    void conflictAlertAnswers()
    {
        const auto page = makePage();
        HotKeyRowModel *row = page->dictationHotKey();
        row->startCapture();
        flags(59, ctrl);
        keyDown(8, ctrl);
        QVERIFY(row->showDangerWarning());
        // Closes the alert and reopens the capture in one step.
        row->chooseAgain();
        QVERIFY(!row->showDangerWarning());
        QVERIFY(row->isCapturing());
        QCOMPARE(row->currentName(), QStringLiteral("Ctrl+C")); // kept until another key comes
        // No new flags() call is needed: Ctrl has not been released since the first combination,
        // and the event's own mask says so.
        keyDown(1, ctrl);
        QCOMPARE(row->currentName(), QStringLiteral("Ctrl+S"));
        QVERIFY(row->showDangerWarning());
        // The key was stored when it was pressed, so keeping it only has to close the alert.
        row->keepDangerousKey();
        QVERIFY(!row->showDangerWarning());
        QVERIFY(!row->isCapturing());
        QCOMPARE(row->currentName(), QStringLiteral("Ctrl+S"));
    }

    void bothRowsCaptureAtOnceAndStopWithThePage()
    {
        // Not const, because the page is destroyed by hand further down.
        auto page = makePage();
        page->dictationHotKey()->startCapture();
        page->askAIHotKey()->toggleCapture();
        QVERIFY(page->dictationHotKey()->isCapturing() && page->askAIHotKey()->isCapturing());
        page->askAIHotKey()->toggleCapture(); // the chip ends it
        QVERIFY(!page->askAIHotKey()->isCapturing());
        // Leaving the page must end a capture still open, or the next modifier tapped anywhere
        // would become the hot key. The tap below checks that nothing is posted.
        page->disappear();
        QVERIFY(!page->dictationHotKey()->isCapturing());
        NotificationCount posted(QStringLiteral("HotKeyConfigChanged"));
        flags(54, super);
        flags(54, 0);
        QCOMPARE(posted.count, 0);

        page->dictationHotKey()->startCapture();
        page.reset(); // the page goes while capturing
        // The key source is shared and outlives the page, so these events are still sent. Nothing
        // of the destroyed rows may react to them.
        flags(61, ModifierFlag::alt);
        flags(61, 0);
        QCOMPARE(posted.count, 0);
        QVERIFY(!m_settings->contains(SettingsKeys::hotKeyType));
    }

    void askAIMenu()
    {
        // One preset is installed and one unrelated application is running, which gives the menu
        // all of its cases: usable and unusable presets, web pages and a running application.
        m_fixture->desktop->installed = {{QStringLiteral("com.anthropic.claude"), QStringLiteral("Claude"), {}}};
        m_fixture->desktop->startApp(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("文本编辑器"));
        const auto page = makePage();
        AskAISettingsModel *askAI = page->askAI();
        // "doubao" is not installed: the first installed preset takes its place.
        page->appear();
        QCOMPARE(m_settings->stringValue(SettingsKeys::askAISelectedApp), QStringLiteral("claude"));
        QCOMPARE(askAI->selectedAIAppName(), QStringLiteral("Claude"));

        QStringList shown;
        // Flattens each entry to one string so that order, suffix, state and check mark are
        // compared together. [off] is added for items only, so a disabled heading does not show up
        // as a difference.
        for (const ChoiceEntry &entry : askAI->appMenu()) {
            if (entry.kind == QLatin1String("separator"))
                shown << QStringLiteral("—");
            else
                shown << entry.name + entry.suffix
                             + (entry.kind != QLatin1String("item") || entry.enabled ? QString() : QStringLiteral("[off]"))
                             + (entry.checked ? QStringLiteral("✓") : QString());
        }
        // Seven presets appear twice, first as native applications and then as web pages. Web
        // entries need no installation and stay enabled. The check mark sits on the native Claude
        // entry alone, although the web entry has the same name.
        QCOMPARE(shown, (QStringList {QStringLiteral("原生应用"), QStringLiteral("豆包(未安装)[off]"),
                                      QStringLiteral("ChatGPT(未安装)[off]"), QStringLiteral("Claude✓"),
                                      QStringLiteral("Gemini(未安装)[off]"), QStringLiteral("Kimi(未安装)[off]"), QStringLiteral("DeepSeek(未安装)[off]"),
                                      QStringLiteral("腾讯元宝(未安装)[off]"), QStringLiteral("—"), QStringLiteral("浏览器网页版"), QStringLiteral("豆包"), QStringLiteral("ChatGPT"), QStringLiteral("Claude"),
                                      QStringLiteral("Gemini"), QStringLiteral("Kimi"), QStringLiteral("DeepSeek"), QStringLiteral("腾讯元宝"), QStringLiteral("—"), QStringLiteral("运行中的其他应用"), QStringLiteral("文本编辑器")}));

        // The prefix tells the kinds of choice apart: web: for a page, running: for a running
        // application, and none for a native preset.
        askAI->choose(QStringLiteral("web:doubao"));
        QCOMPARE(askAI->selectedAIAppName(), QStringLiteral("豆包 (网页版)"));
        QVERIFY(askAI->currentSelectedAIIcon().startsWith(QStringLiteral("data:image/png;base64,")));

        askAI->choose(QStringLiteral("running:org.gnome.TextEditor"));
        QCOMPARE(askAI->selectedAIAppName(), QStringLiteral("文本编辑器"));
        m_fixture->desktop->running.clear();
        page->appear(); // an application that has quit is not replaced
        QCOMPARE(askAI->selectedAIAppName(), QStringLiteral("选择 AI 应用"));
        QVERIFY(askAI->currentSelectedAIIcon().isEmpty());
        // The choice stays stored although its application has quit. Only an uninstalled preset
        // was replaced by appear() above.
        QCOMPARE(m_settings->stringValue(SettingsKeys::askAISelectedApp), QStringLiteral("running:org.gnome.TextEditor"));
        // The running section is not dropped when it is empty: a placeholder entry stands in it.
        QCOMPARE(askAI->appMenu().last().name, QStringLiteral("暂无"));
    }

    void askAIEnabledIsPostedOnEveryChange()
    {
        const auto page = makePage();
        // A non-default value, so the last check can tell that switching Ask AI off and on leaves
        // the conversation choice alone.
        m_settings->setValue(SettingsKeys::askAINewConversation, QStringLiteral("10"));
        NotificationCount posted(QStringLiteral("AskAIEnabledChanged"));
        page->askAI()->setEnabled(false);
        page->askAI()->setEnabled(true);
        QCOMPARE(posted.count, 2);
        QCOMPARE(page->askAI()->newConversation(), QStringLiteral("10"));
    }

    // Screen context asks with our own consent dialog and turns on once allowed.
    void screenContextConsent()
    {
        const auto page = makePage();
        page->appear();
        QVERIFY(!page->screenContextOn()); // the setting is absent (on), the consent is missing
        QSignalSpy consent(page.get(), &SettingsViewModel::screenConsentChanged);
        // Without consent the switch does not turn on. It opens the dialog, starts the poll and
        // leaves the setting unwritten until permission is there.
        page->setScreenContextOn(true);
        QVERIFY(page->showScreenConsent());
        QVERIFY(page->isPollingScreenPermission());
        QVERIFY(!m_settings->contains(SettingsKeys::screenshotContextEnabled));
        page->setScreenContextOn(true); // a second tap: still one poll
        QVERIFY(page->isPollingScreenPermission());
        // A refusal closes the dialog but not the poll, so a consent given later is still noticed.
        page->answerScreenConsent(false);
        QVERIFY(!page->showScreenConsent());
        // Several polls pass in this time, which shows that polling without consent does not turn
        // the switch on.
        QTest::qWait(100);
        QVERIFY(!page->screenContextOn());
        QVERIFY(page->isPollingScreenPermission());

        page->setScreenContextOn(true);
        page->answerScreenConsent(true);
        // Waits instead of checking at once, because the switch may turn on with the next poll and
        // not within the answer itself.
        QTRY_VERIFY(page->screenContextOn());
        QVERIFY(!page->isPollingScreenPermission());
        QVERIFY(m_settings->boolValue(SettingsKeys::screenshotContextEnabled));
        QVERIFY(ScreenCaptureConsent::preflight(*m_settings));

        // Switching off does not withdraw the consent, which is why switching on again needs no
        // dialog.
        page->setScreenContextOn(false);
        QVERIFY(!page->screenContextOn());
        page->setScreenContextOn(true); // allowed already: on at once
        QVERIFY(page->screenContextOn());
        QVERIFY(!page->showScreenConsent());
    }

    void leavingThePageStopsThePoll()
    {
        const auto page = makePage();
        page->setScreenContextOn(true);
        QVERIFY(page->isPollingScreenPermission());
        page->disappear();
        QVERIFY(!page->isPollingScreenPermission());
        QVERIFY(!page->showScreenConsent());
        // Consent now exists, so a poll still running would turn the setting on during the wait.
        // The key staying absent shows that disappear() really stopped it.
        ScreenCaptureConsent::record(*m_settings, true);
        QTest::qWait(100);
        QVERIFY(!m_settings->contains(SettingsKeys::screenshotContextEnabled));
        page->appear();
        QVERIFY(page->screenContextOn()); // the setting is absent, the consent now given
    }

    void retentionStartsFromTheStore()
    {
        // Set on the store before the page is built: the page must start from this value and not
        // from the default of 7.
        m_fixture->history->setRetentionDays(14);
        const auto page = makePage();
        QCOMPARE(page->retentionDays(), 14);
        // Zero is refused and the old period stays, so the page cannot pass a history of no days
        // on to the store.
        page->setRetentionDays(0); // not a period
        QCOMPARE(page->retentionDays(), 14);
        page->setRetentionDays(3);
        QCOMPARE(m_fixture->history->retentionDays(), 3);
        QCOMPARE(m_settings->intValue(SettingsKeys::historyRetentionDays), 3);
    }

    // The feedback form against the reference service.
    void feedbackSuccess()
    {
        const auto page = makePage();
        FeedbackFormModel *form = page->feedback();
        QVERIFY(form->includeRecording());
        form->setNote(QStringLiteral("识别结果里“塔维”总被写成“他为” "));
        // Connected after the note is set, so the three changes counted at the end are uploading,
        // success and idle.
        QSignalSpy states(form, &FeedbackFormModel::stateChanged);
        const QStringList before = QDir(feedbackFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        form->submitFeedback();
        QCOMPARE(form->status(), QStringLiteral("uploading"));
        // The model itself has to ignore this call. The single new folder and the three state
        // changes below show that no second upload began.
        form->submitFeedback(); // the button is disabled while uploading
        QTRY_COMPARE_WITH_TIMEOUT(form->status(), QStringLiteral("success"), 15000);
        QVERIFY(form->note().isEmpty());
        QVERIFY(form->includeRecording());
        const QStringList after = QDir(feedbackFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(after.size(), before.size() + 1);
        // Success is shown for the hold time, 300 ms here, and then gives way to idle without any
        // call from the test.
        QTRY_COMPARE(form->status(), QStringLiteral("idle"));
        QCOMPARE(states.size(), 3);
    }

    void feedbackFailures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        // The first column picks the setup branch in the test. The second is searched for within
        // the error text and need not be all of it.
        QTest::newRow("service out of reach") << "unreachable" << "Connection refused";
        QTest::newRow("status 500 with a text body") << "cannot store" << "无法保存反馈";
        QTest::newRow("no usable address") << "bad address" << "无效的服务器地址";
    }
    void feedbackFailures()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        const QString blocker = m_dir.filePath(QStringLiteral("service-data/feedback"));
        const QString moved = blocker + QStringLiteral(".moved");
        if (how == QLatin1String("unreachable")) {
            // Listening lets the system pick a free port, and closing frees it again. Nothing then
            // listens there, so the connection is refused quickly and the test need not wait for a
            // timeout.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            m_settings->setValue(SettingsKeys::proxyServerBase, QStringLiteral("http://127.0.0.1:%1").arg(port));
        } else if (how == QLatin1String("cannot store")) {
            // The service's feedback folder is a file: it cannot save the report.
            if (QFileInfo::exists(blocker))
                QVERIFY(QDir().rename(blocker, moved));
            // An empty file takes the place of the folder, so the service is reached but cannot
            // create a report below it. A folder left by earlier tests was moved aside first and
            // is put back at the end.
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            // The bracket opens a host that never ends, so no usable URL comes of it.
            m_settings->setValue(SettingsKeys::proxyServerBase, QStringLiteral("http://[bad"));
        }
        const auto page = makePage();
        FeedbackFormModel *form = page->feedback();
        form->setNote(QStringLiteral("没声音"));
        form->setIncludeRecording(false);
        form->submitFeedback();
        QTRY_COMPARE_WITH_TIMEOUT(form->status(), QStringLiteral("error"), 15000);
        QVERIFY2(form->errorMessage().contains(message), qPrintable(form->errorMessage()));
        // The user's text and choice survive a failure, so the report can be sent again. Only
        // success empties the note.
        QCOMPARE(form->note(), QStringLiteral("没声音"));
        QVERIFY(!form->includeRecording());
        // Longer than the success hold, so an error cleared by the same timer would be gone by
        // now.
        QTest::qWait(400);
        QCOMPARE(form->status(), QStringLiteral("error")); // errors stay
        if (how == QLatin1String("cannot store")) {
            // The file must go before the folder is moved back, since QDir::rename does not
            // replace an existing target. The service is shared, and later tests need its folder.
            QVERIFY(QFile::remove(blocker));
            if (QFileInfo::exists(moved))
                QVERIFY(QDir().rename(moved, blocker));
        }
    }

    // A build that cannot update itself says so on every press; the button keeps its label.
    void aboutInADevelopmentBuild()
    {
        const auto page = makePage();
        AboutUpdateModel *about = page->about();
        QCOMPARE(about->versionText(), QStringLiteral("Version 1.0.0"));
        // Pressed twice to show that the first error does not lock the button: the second press
        // gives the same message, and the model is not left busy.
        for (int press = 0; press < 2; ++press) {
            about->press();
            QCOMPARE(m_fixture->update->state(), UpdateManager::State::error);
            QCOMPARE(m_fixture->update->errorMessage(), QStringLiteral("开发版本不支持自动更新"));
            QCOMPARE(about->buttonLabel(), QStringLiteral("检查更新"));
            QVERIFY(!about->busy());
            QVERIFY(!about->showAboutUpdateConfirm());
        }
        QCOMPARE(about->confirmMessage(), QStringLiteral("新版本已就绪，立即安装以体验。"));
        // Built directly, since makePage always passes a version. Without one the text shows a
        // question mark instead of ending after the word.
        const AboutUpdateModel unknown(*m_fixture->update, QString());
        QCOMPARE(unknown.versionText(), QStringLiteral("Version ?"));
    }
};

// The test class carries Q_OBJECT inside a .cpp file, so the moc include that follows has to stay,
// or its meta-object code is not compiled in.
PARLINO_TEST_MAIN_IMPL(TestSettingsViewModel, QGuiApplication)
#include "tst_settingsviewmodel.moc"
