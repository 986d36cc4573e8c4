// Dictated text into a <textarea> of a local page in Chromium, in a series
// of takes in one browser (it starts slowly). With the desktop's
// accessibility switched on, as the application does at its start, Chromium
// sits on the bus but shows no focused element unless a screen reader runs:
// the text is pasted, and counts once Chromium has fetched it whole. Each
// take, with the user's own text on the clipboard before it: the pill says
// success exactly when the textarea holds the text, once; afterwards the
// clipboard holds the user's text again.
#include "DebugLogText.h"
#include "DesktopDelivery.h"
#include "GtkTarget.h"
#include "ServiceProcess.h"
#include "ServiceText.h"
#include "TestEnvironment.h"
#include "platform/AccessibilityBus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

// Last: Xlib's macros clash with the names above.
#include "ChromiumPage.h"

class TestChromiumDesktop : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;

private slots:
    void initTestCase()
    {
        if (!ChromiumPage::installed())
            QSKIP("needs Debian's chromium (scripts/bootstrap)");
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QVERIFY(QCoro::waitFor(AccessibilityBus::enableForApplications()));
    }

    void textareaOnALocalPage()
    {
        DesktopDelivery d;
        GtkTarget copier(QStringLiteral(GTK_TARGET)); // the program the user copied from, off the bus
        QVERIFY(copier.start(false));
        ChromiumPage chromium;
        QVERIFY2(chromium.start(), "Chromium did not show the page");
        // On the bus, as the application's switch asks, with no focused element.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const FocusLookup lookup = d.lookUp();
                return !lookup.element && lookup.error == LookupError::noFocusedElement;
            },
            20000));
        // A click gives the textarea the keyboard: what is typed shows in the title.
        XTestInput keys;
        QVERIFY(chromium.giveTextareaTheKeyboard(keys));

        for (int take = 0; take < 20; ++take) {
            const QString old = QStringLiteral("OLD-CLIPBOARD %1").arg(take);
            QCOMPARE(copier.command("copytext " + old.toUtf8()), QByteArray("ok"));
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), old);
            const std::optional<QString> text = serviceText(
                m_service, QStringLiteral("第%1句 网页里的文字 %1%2").arg(take).arg(take % 2 ? QStringLiteral(" 𠮷😀") : QString()));
            QVERIFY(text);
            const qsizetype logBefore = debugLogText().size();
            const OverlayState pill = d.deliver(*text);
            const auto log = [&] { return debugLogText().mid(logBefore); };
            QCOMPARE(pill, OverlayState::success(*text));
            const auto shown = [&] { return chromium.value().value_or(QStringLiteral("<no page>")); };
            QTRY_VERIFY2_WITH_TIMEOUT(
                shown() == *text,
                qPrintable(QStringLiteral("take %1: the textarea holds \"%2\"; %3").arg(take).arg(shown(), log())), 5000);
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), old);
            QCOMPARE(copier.clipboard(), std::optional(old));
            QTest::qWait(100); // a second paste would have come by now
            QVERIFY2(shown() == *text, qPrintable(shown()));
            QVERIFY(chromium.clear(keys));
        }
    }
};

PARLINO_TEST_MAIN_IMPL(TestChromiumDesktop, QGuiApplication)
#include "tst_chromium_desktop.moc"
