// Dictation into a window that freezes (SIGSTOP) as the dictation ends, with
// a second dictation while it is frozen and a third after it thaws, as a user
// dictates on into an application that hangs for a moment: mousepad (a GTK 3
// text view, which asks for the clipboard after the thaw with a later time)
// and a GTK 3 entry, both off the accessibility bus, so that each text is
// pasted. The deliveries run as the dictation controller runs them: the
// first dictation's pill passes to the second when that starts. For each
// take: every text lands at most once, in the order dictated; the first
// text, whose keys went out, lands once the window thaws and is never sent
// again; a pill that says success has its text in the field once, one that
// offers the text for copying does not; the clipboard afterwards holds the
// text offered last, or else the user's content. A window that is not frozen
// and did nothing with the paste keys (a button had the focus) holds up no
// later paste.
#include "GtkTarget.h"
#include "ManualTimerSource.h"
#include "TestEnvironment.h"
#include "app/DictationDelivery.h"
#include "app/TakeRecord.h"
#include "app/TextInjector.h"
#include "app/overlay/OverlayViewModel.h"
#include "app/overlay/OverlayWindowController.h"
#include "platform/Clipboard.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"
#include "platform/fake/FakeOverlayWindowPlatform.h"
#include "platform/fake/FakeScreenCapturer.h"
#include "platform/fake/FakeTextRecognizer.h"
#include "shared/APIProxy.h"
#include "shared/Settings.h"
#include "speech/HistoryStore.h"
#include "speech/HotWordStore.h"
#include "speech/OCRTextMonitor.h"

#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <csignal>
#include <functional>
#include <optional>

// Last: Xlib's macros clash with the names above.
#include "X11Windows.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// How long a paste waits for the target here (the application waits 5 s):
// the freezes below are measured against it.
constexpr std::chrono::milliseconds fetchWait {1500};

// One freeze of the window, in milliseconds from the first text's delivery:
// how long it lasts, when the second dictation starts (and takes the pill),
// and when its text is there.
struct Freeze
{
    int length;
    int secondStarts;
    int secondResult;
};

constexpr Freeze freezes[] = {
    {1200, 300, 600}, // thaws within the first paste's wait
    {2100, 400, 800}, // thaws after the first paste's wait, while the second text waits
    {3300, 400, 800}, // thaws after the second text's wait as well
};

QString oldClipboard(int take)
{
    return QStringLiteral("OLD-CLIPBOARD %1").arg(take);
}

QString dictated(int take, char which)
{
    return QStringLiteral("第%1%2句 take %1%2.").arg(take).arg(QLatin1Char(which));
}

// The shown window of process pid, 0 while it has none.
Window shownWindowOf(Display *display, qint64 pid)
{
    return X11Windows::windowOfProcess(display, pid, [display](Window window) {
        XWindowAttributes attributes {};
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    });
}

// mousepad, off the accessibility bus, editing a file of its own; its text
// is read by saving it (Ctrl+S).
class Mousepad
{
public:
    Mousepad()
    {
        QFile(m_file).open(QIODevice::WriteOnly);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), m_file});
    }
    ~Mousepad()
    {
        ::kill(pid_t(process.processId()), SIGCONT);
        process.kill();
        process.waitForFinished();
    }

    // The text, once saved; none when the save did not come.
    std::optional<QString> text(Display *display)
    {
        const QDateTime before = QFileInfo(m_file).lastModified();
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L), s = XKeysymToKeycode(display, XK_s);
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, s, True, CurrentTime);
        XTestFakeKeyEvent(display, s, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
        // An unchanged text is not saved again.
        if (!QTest::qWaitFor([&] { return QFileInfo(m_file).lastModified() != before; }, 2000))
            qWarning("mousepad saved nothing: the text is unchanged");
        QTest::qWait(100); // written whole
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }

    QProcess process;

private:
    QTemporaryDir m_dir;
    QString m_file = m_dir.filePath(QStringLiteral("field.txt"));
};

} // namespace

class TestFrozenPasteDesktop : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    ManualTimerSource m_timers;
    Settings m_settings {m_dir.filePath(QStringLiteral("settings.ini"))};
    APIProxy m_proxy {m_settings};
    HotWordStore m_hotWords {m_settings};
    HistoryStore m_history {m_settings, m_dir.filePath(QStringLiteral("support"))};
    std::shared_ptr<FakeScreenCapturer> m_capturer = std::make_shared<FakeScreenCapturer>();
    std::shared_ptr<FakeTextRecognizer> m_recognizer = std::make_shared<FakeTextRecognizer>();
    OCRTextMonitor m_monitor {OCRTextMonitor::Dependencies {m_settings, m_hotWords, m_capturer, m_recognizer, {},
                                                            m_proxy, [](const QString &) {}, {}}};
    FakeOverlayWindowPlatform m_overlayPlatform;
    OverlayWindowController m_overlay {m_overlayPlatform, m_timers};
    std::shared_ptr<FocusedTextField> m_focus;
    std::shared_ptr<Clipboard> m_clipboard;
    std::unique_ptr<TextInjector> m_injector;
    std::unique_ptr<DictationDelivery> m_delivery;
    int m_shown = -1; // the dictation that has the pill

    // Delivers dictation number which as the controller does; its pill is
    // its own while no later dictation has started.
    QCoro::Task<> deliver(int which, const QString &text)
    {
        m_shown = std::max(m_shown, which);
        auto record = std::make_shared<TakeRecord>(m_history, RecordingResult::of(RecordingResult::Kind::noFile), 1.0);
        return m_delivery->handleTranscriptionResult(text, record, false, std::make_shared<TextInjector::Hold>(),
                                                     [this, which] { return m_shown == which; });
    }

    // What the pill shows at the end of a delivery that kept it.
    OverlayState pill() const { return m_overlay.viewModel()->state(); }

    bool focusOffTheBus(const std::function<bool()> &focus)
    {
        return focus() && QTest::qWaitFor([&] { return QCoro::waitFor(m_focus->focusedElement()).error == LookupError::notOnBus; }, 10000);
    }

    bool otherProgramCopies(CommandProcess &program, const QString &text)
    {
        return program.command("copytext " + text.toUtf8()) == "ok"
            && QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == text; }, 5000);
    }

    // One take: the window freezes as the first text goes out, the second
    // dictation starts and ends while it is frozen, the third follows the
    // thaw. field() reads what the window holds (the part this take added).
    void take(int number, qint64 pid, const std::function<std::optional<QString>()> &field)
    {
        const Freeze &freeze = freezes[number % std::size(freezes)];
        const QString a = dictated(number, 'A'), b = dictated(number, 'B'), c = dictated(number, 'C');
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<> first = deliver(3 * number, a);
        QTest::qWait(freeze.secondStarts);
        m_shown = 3 * number + 1; // the second dictation records: the pill is its own
        QTest::qWait(freeze.secondResult - int(clock.elapsed()));
        bool secondDone = false;
        OverlayState secondPill = OverlayState::hidden();
        const auto deliverSecond = [&]() -> QCoro::Task<> {
            co_await deliver(3 * number + 1, b);
            secondPill = pill();
            secondDone = true;
        };
        QCoro::Task<> second = deliverSecond();
        QTest::qWait(freeze.length - int(clock.elapsed()));
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QCoro::waitFor(std::move(first));
        QTRY_VERIFY_WITH_TIMEOUT(secondDone, 3 * fetchWait.count());
        QCoro::waitFor(std::move(second));
        QCoro::waitFor(deliver(3 * number + 2, c));
        const OverlayState thirdPill = pill();
        QTest::qWait(300); // the window has handled every key

        const std::optional<QString> now = field();
        QVERIFY2(now, "the field could not be read");
        const QString report = QStringLiteral("take %1 (freeze %2 ms): field \"%3\", second pill %4 \"%5\", third pill %6")
                                   .arg(number)
                                   .arg(freeze.length)
                                   .arg(*now, OverlayState::kindName(secondPill.kind()), secondPill.text(),
                                        OverlayState::kindName(thirdPill.kind()));
        QVERIFY2(!now->contains(oldClipboard(number)), qPrintable(report));
        // The first text's keys went out: it lands once the window thaws, once.
        QVERIFY2(now->count(a) == 1, qPrintable(report));
        for (const auto &[text, shown] : {std::pair(b, secondPill), std::pair(c, thirdPill)}) {
            const bool success = shown.kind() == OverlayState::Kind::success;
            QVERIFY2(success || shown.kind() == OverlayState::Kind::noTarget, qPrintable(report));
            QVERIFY2(shown.text() == text, qPrintable(report)); // never a text sent before, again
            QVERIFY2(now->count(text) == (success ? 1 : 0), qPrintable(report));
        }
        const qsizetype positionB = now->indexOf(b), positionC = now->indexOf(c);
        QVERIFY2(positionB < 0 || now->indexOf(a) < positionB, qPrintable(report));
        QVERIFY2(now->indexOf(a) < positionC || positionC < 0, qPrintable(report));
        QVERIFY2(positionB < positionC || positionC < 0, qPrintable(report));
        // The text the last pill offered for copying, else the user's content.
        const QString expected = thirdPill.kind() == OverlayState::Kind::noTarget ? c
            : secondPill.kind() == OverlayState::Kind::noTarget                  ? b
                                                                                 : oldClipboard(number);
        QTRY_VERIFY2_WITH_TIMEOUT(QGuiApplication::clipboard()->text() == expected,
                                  qPrintable(report + QStringLiteral(", clipboard \"%1\"").arg(QGuiApplication::clipboard()->text())),
                                  5000);
    }

private slots:
    void initTestCase()
    {
        m_focus = FocusedTextField::create();
        m_clipboard = Clipboard::create();
        m_injector = std::make_unique<TextInjector>(m_focus, m_clipboard, KeySynthesizer::create());
        TextInjector::Timing timing;
        timing.fetchWait = fetchWait;
        m_injector->setTiming(timing);
        m_delivery = std::make_unique<DictationDelivery>(
            DictationDelivery::Services {*m_injector, {}, m_monitor, m_overlay});
    }

    void init() { m_shown = -1; }

    void cleanupTestCase()
    {
        m_delivery.reset();
        m_injector.reset();
    }

    // A GTK 3 text view asks for the clipboard from a callback after the
    // thaw, stamped with the server's time then.
    void mousepadTextView()
    {
        GtkTarget copier(QStringLiteral(GTK_TARGET)); // the other program the user copies from
        QVERIFY(copier.start(false));
        Mousepad mousepad;
        QVERIFY(mousepad.process.waitForStarted());
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const auto closeDisplay = qScopeGuard([&] { XCloseDisplay(display); });
        Window window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = shownWindowOf(display, mousepad.process.processId())) != 0, 20000);
        QString before;
        for (int number = 0; number < 20; ++number) {
            QVERIFY(otherProgramCopies(copier, oldClipboard(number)));
            QVERIFY(focusOffTheBus([&] {
                XSetInputFocus(display, window, RevertToParent, CurrentTime);
                XSync(display, False);
                return true;
            }));
            std::optional<QString> text;
            take(number, mousepad.process.processId(), [&]() -> std::optional<QString> {
                text = mousepad.text(display);
                return text ? std::optional(text->mid(before.size())) : std::nullopt;
            });
            if (QTest::currentTestFailed())
                return;
            before = text.value_or(before);
        }
    }

    // A GTK window, off the bus, whose button had the focus when the text
    // was pasted: nothing asked for it, and the copy pill offers it. The
    // window answers at once (it is not frozen), so the next dictation, into
    // its entry, is pasted at once.
    void aliveWindowThatIgnoredThePaste()
    {
        GtkTarget gtk(QStringLiteral(GTK_TARGET));
        QVERIFY(gtk.start(false));
        for (int number = 0; number < 10; ++number) {
            QVERIFY(otherProgramCopies(gtk, oldClipboard(number)));
            QCOMPARE(gtk.command("clear"), QByteArray("ok"));
            QVERIFY(focusOffTheBus([&] { return gtk.command("focusbutton") == "ok"; }));
            QCoro::waitFor(deliver(2 * number, dictated(number, 'A')));
            QCOMPARE(pill(), OverlayState::noTarget(dictated(number, 'A')));
            QVERIFY(focusOffTheBus([&] { return gtk.command("focus") == "ok"; }));
            QCoro::waitFor(deliver(2 * number + 1, dictated(number, 'B')));
            QCOMPARE(pill(), OverlayState::success(dictated(number, 'B')));
            QTRY_COMPARE(gtk.value(), dictated(number, 'B'));
            // The text the first pill offered, since nothing received it.
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), dictated(number, 'A'));
        }
    }

    // A GTK 3 entry asks with the time of the key that pasted.
    void gtkEntry()
    {
        GtkTarget copier(QStringLiteral(GTK_TARGET));
        QVERIFY(copier.start(false));
        GtkTarget gtk(QStringLiteral(GTK_TARGET));
        QVERIFY(gtk.start(false));
        for (int number = 0; number < 20; ++number) {
            QVERIFY(otherProgramCopies(copier, oldClipboard(number)));
            QCOMPARE(gtk.command("clear"), QByteArray("ok"));
            QVERIFY(focusOffTheBus([&] { return gtk.command("focus") == "ok"; }));
            take(number, gtk.process.processId(), [&] { return std::optional(gtk.value()); });
            if (QTest::currentTestFailed())
                return;
        }
    }
};

PARLINO_TEST_MAIN_IMPL(TestFrozenPasteDesktop, QGuiApplication)
#include "tst_frozen_paste_desktop.moc"
