// FeatherPad, a Qt 5 editor, on the accessibility bus, in a series of takes
// whose texts (from the reference service) hold characters beyond the Basic
// Multilingual Plane: emoji and CJK Extension B characters of names (𠮷, 𬌗).
// Qt 5 counts a write's length in 16-bit units and its focused element
// names no toolkit (only its application object says "Qt"): each text must
// be written whole, once. Each take, with the user's own text on the
// clipboard before it: the pill says success exactly when the editor holds
// the text once; the user's clipboard is untouched.
#include "DebugLogText.h"
#include "DesktopDelivery.h"
#include "GtkTarget.h"
#include "ServiceProcess.h"
#include "ServiceText.h"
#include "TestEnvironment.h"
#include "platform/AccessibilityBus.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

// Last: Xlib's macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>

namespace {

// Puts the accessibility bus's address on the display's root window, as the
// desktop's bus launcher does: Qt 5 running as root finds the bus only there.
bool publishBusAddress()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call);
    Display *display = XOpenDisplay(nullptr);
    if (!address.isValid() || !display)
        return false;
    const QByteArray value = address.value().toUtf8();
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "AT_SPI_BUS", False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(value.constData()), int(value.size()));
    XCloseDisplay(display);
    return true;
}

} // namespace

class TestQt5AtspiDesktop : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("featherpad")).isEmpty())
            QSKIP("needs FeatherPad (scripts/bootstrap)");
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QVERIFY(QCoro::waitFor(AccessibilityBus::enableForApplications()));
        QVERIFY(publishBusAddress());
    }

    void textsBeyondTheBasicPlaneLandWhole()
    {
        DesktopDelivery d;
        GtkTarget copier(QStringLiteral(GTK_TARGET)); // the program the user copied from, off the bus
        QVERIFY(copier.start(false));
        QProcess featherPad;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        featherPad.setProcessEnvironment(env);
        featherPad.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        featherPad.setStandardErrorFile(QProcess::nullDevice());
        featherPad.start(QStringLiteral("featherpad"), {QStringLiteral("--standalone")});
        QVERIFY(featherPad.waitForStarted());
        const auto stop = qScopeGuard([&] {
            featherPad.kill();
            featherPad.waitForFinished();
        });
        // Its editor has the focus, as the bus reports.
        std::shared_ptr<FocusedElement> editor;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const FocusLookup lookup = d.lookUp();
                if (!lookup.element)
                    return false;
                const std::optional<ElementRole> role = QCoro::waitFor(lookup.element->role());
                editor = lookup.element;
                return role && role->field;
            },
            20000));
        const auto field = [&] { return QCoro::waitFor(editor->value()).value_or(QStringLiteral("<no answer>")); };

        const QStringList endings = {QStringLiteral("𠮷野家 end%1"), QStringLiteral("刘𬌗 😀 end%1"),
                                     QStringLiteral("😀😀 end%1"), QStringLiteral("plain end%1")};
        for (int take = 0; take < 20; ++take) {
            const QString old = QStringLiteral("OLD-CLIPBOARD %1").arg(take);
            QCOMPARE(copier.command("copytext " + old.toUtf8()), QByteArray("ok"));
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), old);
            const std::optional<QString> text =
                serviceText(m_service, QStringLiteral("第%1句 ").arg(take) + endings.at(take % endings.size()).arg(take));
            QVERIFY(text);
            const QString before = field();
            const qsizetype logBefore = debugLogText().size();
            const OverlayState pill = d.deliver(*text);
            const QString log = debugLogText().mid(logBefore);
            QVERIFY2(log.contains(QStringLiteral("[Injector] AX API 注入成功")), qPrintable(log));
            QCOMPARE(pill, OverlayState::success(*text));
            QVERIFY2(field().count(*text) == 1, qPrintable(field()));
            QCOMPARE(field().size(), before.size() + text->size());
            // Written through the bus: the clipboard was never touched.
            QCOMPARE(QGuiApplication::clipboard()->text(), old);
            QCOMPARE(copier.clipboard(), std::optional(old));
        }
    }
};

PARLINO_TEST_MAIN_IMPL(TestQt5AtspiDesktop, QGuiApplication)
#include "tst_qt5_atspi_desktop.moc"
