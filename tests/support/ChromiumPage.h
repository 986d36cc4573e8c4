#pragma once

// Debian's Chromium showing a local page with one <textarea> that has the
// focus, in a window of its own (app mode), as a user types into a web page.
// The page puts the textarea's text, percent-encoded, in its title, which
// the window carries: the text can be read without the accessibility bus,
// where Chromium, with no screen reader running, shows no focused element.
// Chromium starts slowly: start it once and run a series in it. Header only.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <optional>

// Last: Xlib's macros clash with Qt's names (XTestInput takes them away again).
#include "XTestInput.h"
#include <X11/Xatom.h>

class ChromiumPage
{
public:
    static constexpr char title[] = "dictation-textarea";

    ChromiumPage() = default;
    ChromiumPage(const ChromiumPage &) = delete;
    ChromiumPage &operator=(const ChromiumPage &) = delete;
    ~ChromiumPage()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished();
        }
        // Its helper processes may still write to the profile for a moment.
        for (int attempt = 0; attempt < 20 && !QDir(m_dir.path()).removeRecursively(); ++attempt)
            QTest::qWait(100);
        if (m_display)
            XCloseDisplay(m_display);
    }

    static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty(); }

    // Starts Chromium on the page and waits (at most 60 s) until its window
    // shows the page's empty textarea. The flags keep it off the network,
    // which this machine may not reach, and let it run as root.
    bool start()
    {
        m_display = XOpenDisplay(nullptr);
        const QString page = m_dir.filePath(QStringLiteral("page.html"));
        QFile file(page);
        if (!m_display || !file.open(QIODevice::WriteOnly))
            return false;
        file.write("<!doctype html><html><head><meta charset=\"utf-8\"><title>dictation-textarea</title></head>\n"
                   "<body><textarea id=\"t\" autofocus rows=\"10\" cols=\"60\"></textarea><script>\n"
                   "const t = document.getElementById('t');\n"
                   "const show = () => { document.title = 'dictation-textarea:' + encodeURIComponent(t.value); };\n"
                   "t.addEventListener('input', show); show();\n"
                   "</script></body></html>\n");
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("chromium.log")));
        m_process.start(QStringLiteral("chromium"),
                        {QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                         QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                         QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                         QStringLiteral("--disable-sync"), QStringLiteral("--password-store=basic"),
                         QStringLiteral("--user-data-dir=") + m_dir.filePath(QStringLiteral("profile")),
                         QStringLiteral("--app=") + QUrl::fromLocalFile(page).toString()});
        return m_process.waitForStarted() && QTest::qWaitFor([this] { return value() == QString(); }, 60000);
    }

    // Clicks into the textarea as a user does, until what is typed shows
    // there (three tries); leaves it empty.
    bool giveTextareaTheKeyboard(XTestInput &input)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<QPoint> point = textareaPoint();
            if (!point)
                return false;
            input.click(*point);
            input.type(QStringLiteral("ok"));
            if (QTest::qWaitFor([this] { return value() == QStringLiteral("ok"); }, 3000))
                return clear(input);
            clear(input);
        }
        return false;
    }

    // Empties the textarea with the keys a user presses: Ctrl+A, Backspace.
    bool clear(XTestInput &input)
    {
        input.press(XK_Control_L, true);
        input.tap(XK_a);
        input.press(XK_Control_L, false);
        input.tap(XK_BackSpace);
        return QTest::qWaitFor([this] { return value() == QString(); }, 5000);
    }

    // Where a click lands in the textarea (near the page's top left corner),
    // in the screen's pixels; none before the window is there.
    std::optional<QPoint> textareaPoint()
    {
        const Window w = window();
        int x = 0, y = 0;
        Window child = 0;
        if (!w || !XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 40, 30, &x, &y, &child))
            return std::nullopt;
        return QPoint(x, y);
    }

    // The textarea's text as the window's title shows it; none before the page has loaded.
    std::optional<QString> value()
    {
        const QByteArray name = windowName();
        const QByteArray prefix = QByteArray(title) + ':';
        if (!name.startsWith(prefix))
            return std::nullopt;
        return QUrl::fromPercentEncoding(name.mid(prefix.size()));
    }

    // The top-level window of the page; 0 until it is there.
    Window window()
    {
        const Atom clientList = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
        Window found = 0;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), clientList, 0, 1024, False, XA_WINDOW, &type,
                               &format, &count, &after, &data)
                == Success
            && data) {
            const auto *windows = reinterpret_cast<const Window *>(data);
            for (unsigned long i = 0; i < count && !found; ++i)
                if (nameOf(windows[i]).startsWith(title))
                    found = windows[i];
            XFree(data);
        }
        return found;
    }

private:
    QByteArray windowName()
    {
        const Window w = window();
        return w ? nameOf(w) : QByteArray();
    }

    QByteArray nameOf(Window w)
    {
        const Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        QByteArray name;
        if (XGetWindowProperty(m_display, w, netName, 0, 16384, False, utf8, &type, &format, &items, &after, &data)
                == Success
            && data) {
            name = QByteArray(reinterpret_cast<const char *>(data), int(items));
            XFree(data);
        }
        return name;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    Display *m_display = nullptr;
};
