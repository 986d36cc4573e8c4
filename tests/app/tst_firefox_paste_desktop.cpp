// Dictated text with an emoji pasted into a <textarea> in Firefox ESR, on
// the accessibility bus: the field reads back the text in another form than
// it was written, but the bytes the browser received confirm the paste. In a
// series of dictations with the user's text on the clipboard before each:
// the text lands once, the outcome says so, and the clipboard holds the
// user's text again afterwards. The page shows the length of the field's
// text and its end in its title, which is how the test reads it.
#include "GtkTarget.h"
#include "TestEnvironment.h"
#include "app/TextInjector.h"
#include "platform/Clipboard.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <QCoroTask>

// Last: Xlib's macros clash with the names above.
#include "X11Windows.h"

namespace {

const char page[] = R"(<!doctype html>
<meta charset="utf-8">
<title>loading</title>
<textarea id="field" autofocus></textarea>
<script>
const field = document.getElementById('field');
const show = () => { document.title = 'F' + field.value.length + '[' + field.value.slice(-60) + ']'; };
field.addEventListener('input', show);
show();
</script>
)";

const char preferences[] = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.disabledForTesting", true);
user_pref("browser.sessionstore.resume_from_crash", false);
)";

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestFirefoxPasteDesktop : public QObject
{
    Q_OBJECT
private:
    // The length of the field's text (in 16-bit units) and its end, from the
    // window's title; none before the page shows them.
    static std::optional<std::pair<qsizetype, QString>> fieldOf(Display *display, Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 65536, False,
                               XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after, &data)
                != Success
            || !data)
            return std::nullopt;
        const QString title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
        XFree(data);
        const qsizetype start = title.indexOf(QLatin1Char('[')), end = title.lastIndexOf(QLatin1Char(']'));
        bool number = false;
        const qsizetype length = title.mid(1, start - 1).toLongLong(&number);
        if (!title.startsWith(QLatin1Char('F')) || start < 0 || end < start || !number)
            return std::nullopt;
        return std::pair(length, title.mid(start + 1, end - start - 1));
    }

private slots:
    void emojiInATextarea()
    {
        QTemporaryDir dir;
        const QString profile = dir.filePath(QStringLiteral("profile"));
        QVERIFY(QDir().mkpath(profile));
        QVERIFY(write(profile + QStringLiteral("/user.js"), preferences));
        QVERIFY(write(dir.filePath(QStringLiteral("page.html")), page));

        GtkTarget user(QStringLiteral(GTK_TARGET)); // the program the user copied from
        QVERIFY(user.start(false));
        QProcess firefox;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        env.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("0"));
        firefox.setProcessEnvironment(env);
        firefox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        firefox.setStandardOutputFile(QProcess::nullDevice());
        firefox.start(QStringLiteral("firefox-esr"),
                      {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"),
                       profile, QUrl::fromLocalFile(dir.filePath(QStringLiteral("page.html"))).toString()});
        QVERIFY(firefox.waitForStarted());
        const auto quit = qScopeGuard([&] {
            firefox.terminate();
            if (!firefox.waitForFinished(5000))
                firefox.kill();
            firefox.waitForFinished();
        });
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const auto closeDisplay = qScopeGuard([&] { XCloseDisplay(display); });
        Window window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = X11Windows::windowOfProcess(display, firefox.processId(), [&](Window w) {
                                      return fieldOf(display, w) == std::pair(qsizetype(0), QString());
                                  })) != 0,
                                 90000);

        const std::shared_ptr<FocusedTextField> focus = FocusedTextField::create();
        TextInjector injector(focus, Clipboard::create(), KeySynthesizer::create());
        TextInjector::Timing timing;
        timing.fetchWait = std::chrono::milliseconds(2500);
        injector.setTiming(timing);
        // The textarea has the focus, on the bus (asked once: the injector asks at each dictation).
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        const QDeadlineTimer deadline(20000);
        bool readable = false;
        while (!readable && !deadline.hasExpired()) {
            const FocusLookup lookup = QCoro::waitFor(focus->focusedElement());
            readable = lookup.element && QCoro::waitFor(lookup.element->value()).has_value();
            if (!readable)
                QTest::qWait(200);
        }
        QVERIFY2(readable, "the textarea was not readable on the bus");
        qsizetype before = 0;
        for (int take = 0; take < 20; ++take) {
            const QString copied = QStringLiteral("OLD-CLIPBOARD %1").arg(take);
            const QString text = QStringLiteral("第%1句 emoji 😀 𠮷 %1.").arg(take);
            QCOMPARE(user.command("copytext " + copied.toUtf8()), QByteArray("ok"));
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), copied);
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
            QTest::qWait(100); // the browser has the keyboard again

            const TextInjector::Outcome outcome = QCoro::waitFor(injector.injectText(text));
            // The field grew by the text, once.
            const auto field = [&] { return fieldOf(display, window).value_or(std::pair(qsizetype(0), QString())); };
            const auto report = [&] {
                return QStringLiteral("take %1: outcome %2, field of %3 ending \"%4\"")
                    .arg(take)
                    .arg(int(outcome))
                    .arg(field().first)
                    .arg(field().second);
            };
            QTRY_VERIFY2(field().first == before + text.size() && field().second.endsWith(text), qPrintable(report()));
            QVERIFY2(TextInjector::injected(outcome), qPrintable(report()));
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), copied);
            QCOMPARE(user.ask("clipboard"), std::optional(copied));
            before += text.size();
        }
    }
};

PARLINO_TEST_MAIN_IMPL(TestFirefoxPasteDesktop, QGuiApplication)
#include "tst_firefox_paste_desktop.moc"
