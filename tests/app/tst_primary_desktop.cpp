// xterm pastes the primary selection (Shift+Insert), so the dictated text
// goes there as well as on the clipboard. In a series of dictations, with
// text the user copied on the clipboard and other text selected (the
// primary selection) before each: the text lands once, and afterwards both
// the clipboard and the primary selection hold what the user had, as another
// program sees them.
#include "CatTerminal.h"
#include "GtkTarget.h"
#include "TestEnvironment.h"
#include "app/TextInjector.h"
#include "platform/Clipboard.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTest>

#include <QCoroTask>

// Last: Xlib's macros clash with the names above.
#include "X11Windows.h"

class TestPrimaryDesktop : public QObject
{
    Q_OBJECT
private slots:
    void xtermKeepsTheUsersSelection()
    {
        const std::shared_ptr<FocusedTextField> focus = FocusedTextField::create();
        TextInjector injector(focus, Clipboard::create(), KeySynthesizer::create());
        GtkTarget user(QStringLiteral(GTK_TARGET)); // the program the user copied and selected in
        QVERIFY(user.start(false));
        CatTerminal xterm({QStringLiteral("-T"), QStringLiteral("primary-xterm")});
        QVERIFY(xterm.process.waitForStarted());
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const auto closeDisplay = qScopeGuard([&] { XCloseDisplay(display); });
        const auto shownWindow = [&] {
            return X11Windows::windowOfProcess(display, xterm.process.processId(), [display](Window window) {
                XWindowAttributes attributes {};
                return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
            });
        };
        Window window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = shownWindow()) != 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(xterm.ready(), 15000);
        QString before;
        for (int take = 0; take < 20; ++take) {
            const QString copied = QStringLiteral("OLD-CLIPBOARD %1").arg(take);
            const QString selected = QStringLiteral("OLD-PRIMARY 选中 %1").arg(take);
            const QString text = QStringLiteral("第%1句 dictated text %1.").arg(take);
            QCOMPARE(user.command("copytext " + copied.toUtf8()), QByteArray("ok"));
            QCOMPARE(user.command("selecttext " + selected.toUtf8()), QByteArray("ok"));
            QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), selected);
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), copied);
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
            QTRY_VERIFY_WITH_TIMEOUT(QCoro::waitFor(focus->focusedElement()).error == LookupError::notOnBus, 10000);

            QCOMPARE(QCoro::waitFor(injector.injectText(text)), TextInjector::Outcome::pasteDelivered);
            QTRY_COMPARE(xterm.received().mid(before.size()), text);
            // Ask ours first: asking the other program keeps the selections busy, and the restore waiting.
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), copied);
            QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), selected);
            QCOMPARE(user.ask("clipboard"), std::optional(copied));
            QCOMPARE(user.ask("primary"), std::optional(selected));
            before = xterm.received();
        }
    }
};

PARLINO_TEST_MAIN_IMPL(TestPrimaryDesktop, QGuiApplication)
#include "tst_primary_desktop.moc"
