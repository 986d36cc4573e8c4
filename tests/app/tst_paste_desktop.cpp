// Dictated text pasted into real applications that the accessibility bus
// cannot write to, in series of dictations (a fault that shows once in three
// takes needs many): a GTK 3 entry off the bus (with and without a clipboard
// manager that fetches every new clipboard), an idle GTK entry on the bus
// (written through the bus), a GTK entry whose main loop is busy at the
// stop, on the bus and off it, xterm and a Qt Widgets application off the bus. Each take: the outcome the pill would show
// matches what the field holds, the text lands at most once, the user's
// clipboard is never pasted, and afterwards the clipboard holds the user's
// content (a confirmed paste) or the dictated text (an unconfirmed one).
#include "CatTerminal.h"
#include "GtkTarget.h"
#include "InjectionTarget.h"
#include "TestEnvironment.h"
#include "app/TextInjector.h"
#include "platform/Clipboard.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <functional>
#include <optional>

// Last: Xlib's macros clash with the names above.
#include "X11Windows.h"

namespace {

QString oldClipboard(int take)
{
    return QStringLiteral("OLD-CLIPBOARD %1").arg(take);
}

QString dictated(int take)
{
    return QStringLiteral("第%1句 dictated text %1.").arg(take);
}

} // namespace

class TestPasteDesktop : public QObject
{
    Q_OBJECT
private:
    std::shared_ptr<FocusedTextField> m_focus;
    std::shared_ptr<Clipboard> m_clipboard;
    std::unique_ptr<TextInjector> m_injector;

    FocusLookup lookUp() { return QCoro::waitFor(m_focus->focusedElement()); }

    // Delivers text as a dictation's result does: a text that did not go in
    // is put on the clipboard for the user (the pill's copy state).
    TextInjector::Outcome deliver(const QString &text)
    {
        const TextInjector::Outcome outcome = QCoro::waitFor(m_injector->injectText(text));
        if (!TextInjector::injected(outcome))
            m_clipboard->putText(text);
        return outcome;
    }

    // What one take must show, once the target has handled every key:
    // success exactly when the field holds the text, once; never the user's
    // clipboard in the field; the user's clipboard back after a success, the
    // dictated text there otherwise, as the target sees it.
    void checkTake(bool injected, const std::function<QString()> &field, const QString &text, const QString &old,
                   const std::function<std::optional<QString>()> &clipboard)
    {
        if (injected)
            QTRY_VERIFY2(field().count(text) == 1, qPrintable(QStringLiteral("the field holds \"%1\"").arg(field())));
        else
            QVERIFY2(!field().contains(text), qPrintable(QStringLiteral("no success, the field holds \"%1\"").arg(field())));
        QVERIFY2(!field().contains(old), qPrintable(field()));
        // Asking the target would keep the clipboard busy, and its restore waiting: ask ours first.
        const QString expected = injected ? old : text;
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), expected);
        const std::optional<QString> seen = clipboard();
        QVERIFY2(seen == expected, qPrintable(QStringLiteral("the target sees \"%1\"").arg(seen.value_or(QStringLiteral("<nothing>")))));
    }

    bool focusOffTheBus(const std::function<bool()> &focus)
    {
        return focus() && QTest::qWaitFor([&] { return lookUp().error == LookupError::notOnBus; }, 10000);
    }

    // The GTK entry has the focus and the accessibility bus says so.
    bool focusOnTheBus(GtkTarget &gtk)
    {
        if (gtk.command("focus") != "ok")
            return false;
        return QTest::qWaitFor(
            [&] {
                const FocusLookup lookup = lookUp();
                return lookup.element && QCoro::waitFor(lookup.element->value()) == gtk.value();
            },
            10000);
    }

    bool otherProgramCopies(CommandProcess &program, const QString &text)
    {
        return program.command("copytext " + text.toUtf8()) == "ok"
            && QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == text; }, 5000);
    }

private slots:
    void initTestCase()
    {
        m_focus = FocusedTextField::create();
        m_clipboard = Clipboard::create();
        m_injector = std::make_unique<TextInjector>(m_focus, m_clipboard, KeySynthesizer::create());
    }

    // Every text format a client may ask for gets the text in its own
    // encoding; one that cannot carry it is refused, so the client asks for
    // another. A text too large for one request comes in pieces.
    void everyTextFormatIsAnsweredInItsEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<std::optional<QString>>("received");
        const QString chinese = QStringLiteral("明天 Grüße \"ok\"");
        const QString latin = QStringLiteral("Grüße, café\tok");
        for (const char *target : {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "COMPOUND_TEXT"})
            QTest::addRow("Chinese as %s", target) << chinese << QByteArray(target) << std::optional(chinese);
        QTest::newRow("Chinese as STRING is refused") << chinese << QByteArray("STRING") << std::optional<QString>();
        for (const char *target : {"UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT"})
            QTest::addRow("Latin-1 as %s", target) << latin << QByteArray(target) << std::optional(latin);
        const QString large = QString(QStringLiteral("大")).repeated(1024 * 1024) + QStringLiteral("end");
        QTest::newRow("three megabytes in pieces") << large << QByteArray("UTF8_STRING") << std::optional(large);
    }

    void everyTextFormatIsAnsweredInItsEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, target);
        QFETCH(std::optional<QString>, received);
        GtkTarget gtk(QStringLiteral(GTK_TARGET));
        QVERIFY(gtk.start(false));
        m_clipboard->putText(text);
        const std::optional<QString> fetched = gtk.ask("fetch " + target);
        QCOMPARE(fetched.has_value(), received.has_value());
        if (fetched)
            QVERIFY2(*fetched == *received, qPrintable(fetched->left(100)));
    }

    // GTK asks for one format after another; with the user's text on the
    // clipboard before each dictation.
    void gtkEntryOffTheBus_data()
    {
        QTest::addColumn<bool>("withManager");
        QTest::newRow("alone") << false;
        QTest::newRow("with a clipboard manager") << true;
    }

    void gtkEntryOffTheBus()
    {
        QFETCH(bool, withManager);
        GtkTarget manager(QStringLiteral(GTK_TARGET));
        if (withManager)
            QVERIFY(manager.start(false, {QStringLiteral("-manager")}));
        GtkTarget gtk(QStringLiteral(GTK_TARGET));
        QVERIFY(gtk.start(false));
        for (int take = 0; take < 20; ++take) {
            QVERIFY(otherProgramCopies(gtk, oldClipboard(take)));
            QCOMPARE(gtk.command("clear"), QByteArray("ok"));
            QVERIFY(focusOffTheBus([&] { return gtk.command("focus") == "ok"; }));
            const TextInjector::Outcome outcome = deliver(dictated(take));
            QCOMPARE(outcome, TextInjector::Outcome::pasteDelivered);
            checkTake(true, [&] { return gtk.value(); }, dictated(take), oldClipboard(take), [&] { return gtk.clipboard(); });
            if (QTest::currentTestFailed())
                return;
        }
        if (withManager)
            QVERIFY(manager.command("fetches").mid(8).toInt() >= 20);
    }

    // An idle GTK entry on the bus: each read of it is answered at once, and
    // each dictation is written through the bus, not pasted. GTK answers on
    // a connection of its own to this process, whose replies the main
    // thread's event loop must not take from the AT-SPI thread.
    void idleGtkEntryOnTheBus()
    {
        GtkTarget gtk(QStringLiteral(GTK_TARGET));
        QVERIFY(gtk.start(true));
        QVERIFY(focusOnTheBus(gtk));
        for (int take = 0; take < 20; ++take) {
            QVERIFY(otherProgramCopies(gtk, oldClipboard(take)));
            QCOMPARE(gtk.command("clear"), QByteArray("ok"));
            const FocusLookup lookup = lookUp();
            QVERIFY(lookup.element);
            const std::optional<ElementRole> role = QCoro::waitFor(lookup.element->role());
            QVERIFY2(role && role->field == FieldRole::textField, "the entry's role was not answered");
            QCOMPARE(QCoro::waitFor(lookup.element->value()), std::optional(QString()));
            QCOMPARE(deliver(dictated(take)), TextInjector::Outcome::inserted);
            checkTake(true, [&] { return gtk.value(); }, dictated(take), oldClipboard(take), [&] { return gtk.clipboard(); });
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The application's main loop is busy for one to four seconds when the
    // dictation ends: on the bus its element cannot be read meanwhile, off
    // the bus it handles the paste late.
    void busyGtkEntry_data()
    {
        QTest::addColumn<bool>("onBus");
        QTest::newRow("off the bus") << false;
        QTest::newRow("on the bus, its reads time out") << true;
    }

    void busyGtkEntry()
    {
        QFETCH(bool, onBus);
        GtkTarget gtk(QStringLiteral(GTK_TARGET));
        QVERIFY(gtk.start(onBus));
        int injected = 0;
        for (int take = 0; take < 20; ++take) {
            QVERIFY(otherProgramCopies(gtk, oldClipboard(take)));
            QCOMPARE(gtk.command("clear"), QByteArray("ok"));
            QVERIFY(onBus ? focusOnTheBus(gtk) : focusOffTheBus([&] { return gtk.command("focus") == "ok"; }));
            gtk.process.write(QByteArray("freeze ") + QByteArray::number(1000 + take % 4 * 1000) + '\n');
            QTest::qWait(50); // it has begun
            const bool success = TextInjector::injected(deliver(dictated(take)));
            injected += success;
            QTRY_VERIFY_WITH_TIMEOUT(gtk.process.canReadLine(), 10000);
            QCOMPARE(gtk.process.readLine().trimmed(), QByteArray("ok"));
            QTest::qWait(200); // the keys that waited are handled
            checkTake(success, [&] { return gtk.value(); }, dictated(take), oldClipboard(take), [&] { return gtk.clipboard(); });
            if (QTest::currentTestFailed())
                return;
        }
        qInfo("%d of 20 delivered", injected);
        if (!onBus)
            QCOMPARE(injected, 20);
    }

    // The application is busy for longer than a paste waits: the first
    // dictation's text is offered for copying. A second dictation while the
    // first paste still waits in the application's queue: each paste brings
    // the text it was sent for, once; the second text never comes twice.
    void laterDictationDoesNotGoThroughAnEarlierPaste()
    {
        GtkTarget gtk(QStringLiteral(GTK_TARGET));
        QVERIFY(gtk.start(false));
        GtkTarget copier(QStringLiteral(GTK_TARGET)); // not the busy one: its clipboard can be read meanwhile
        QVERIFY(copier.start(false));
        for (int take = 0; take < 2; ++take) {
            QVERIFY(otherProgramCopies(copier, oldClipboard(take)));
            QCOMPARE(gtk.command("clear"), QByteArray("ok"));
            QVERIFY(focusOffTheBus([&] { return gtk.command("focus") == "ok"; }));
            gtk.process.write("freeze 6500\n");
            QTest::qWait(50); // it has begun
            const QString first = dictated(2 * take), second = dictated(2 * take + 1);
            QCOMPARE(deliver(first), TextInjector::Outcome::leftOnClipboard);
            QCOMPARE(deliver(second), TextInjector::Outcome::pasteDelivered);
            QTRY_VERIFY_WITH_TIMEOUT(gtk.process.canReadLine(), 10000);
            QCOMPARE(gtk.process.readLine().trimmed(), QByteArray("ok"));
            QTest::qWait(300); // the keys that waited are handled
            QCOMPARE(gtk.value(), first + second);
            // The first text landed after all: the user's clipboard comes back.
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), oldClipboard(take));
        }
    }

    // xterm pastes the primary selection (Shift+Insert).
    void xtermOffTheBus()
    {
        GtkTarget copier(QStringLiteral(GTK_TARGET)); // the other program the user copied from
        QVERIFY(copier.start(false));
        CatTerminal xterm({QStringLiteral("-T"), QStringLiteral("paste-xterm")});
        QVERIFY(xterm.process.waitForStarted());
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const auto closeDisplay = qScopeGuard([&] { XCloseDisplay(display); });
        Window window = 0;
        const auto titled = [&](const char *title) {
            for (const Window client : X11Windows::clientWindows(display)) {
                char *name = nullptr;
                const bool match = XFetchName(display, client, &name) && name && qstrcmp(name, title) == 0;
                if (name)
                    XFree(name);
                if (match)
                    return client;
            }
            return Window(0);
        };
        QTRY_VERIFY_WITH_TIMEOUT((window = titled("paste-xterm")) != 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(xterm.ready(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                XWindowAttributes attributes {};
                return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
            }(),
            15000);
        const auto content = [&] { return xterm.received(); };
        QString before;
        for (int take = 0; take < 20; ++take) {
            QVERIFY(otherProgramCopies(copier, oldClipboard(take)));
            QVERIFY(focusOffTheBus([&] {
                XSetInputFocus(display, window, RevertToParent, CurrentTime);
                XSync(display, False);
                return true;
            }));
            QCOMPARE(deliver(dictated(take)), TextInjector::Outcome::pasteDelivered);
            checkTake(true, [&] { return content().mid(before.size()); }, dictated(take), oldClipboard(take),
                      [&] { return copier.clipboard(); });
            if (QTest::currentTestFailed())
                return;
            before = content();
        }
    }

    void qtWidgetsOffTheBus()
    {
        InjectionTarget qt(QStringLiteral(INJECTION_TARGET));
        QVERIFY(qt.start({}, Bus::Off));
        for (int take = 0; take < 20; ++take) {
            QVERIFY(otherProgramCopies(qt, oldClipboard(take)));
            QCOMPARE(qt.command("clear line"), QByteArray("ok"));
            QVERIFY(focusOffTheBus([&] { return qt.command("focus line") == "ok"; }));
            QCOMPARE(deliver(dictated(take)), TextInjector::Outcome::pasteDelivered);
            checkTake(true, [&] { return qt.value("line"); }, dictated(take), oldClipboard(take), [&] {
                return std::optional(qt.clipboard().value(QStringLiteral("text")).toString());
            });
            if (QTest::currentTestFailed())
                return;
        }
    }
};

PARLINO_TEST_MAIN_IMPL(TestPasteDesktop, QGuiApplication)
#include "tst_paste_desktop.moc"
