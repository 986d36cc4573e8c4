#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// What a user does with the pointer and the keyboard, sent through XTest to
// the X display in DISPLAY: the X server delivers it to whichever window is
// under the pointer or has the focus, as it does a real device's input.
// Points are given as an item and a point in it; they are turned into the
// screen's own pixels (QT_SCALE_FACTOR and Xft.dpi included).
class XTestInput
{
public:
    XTestInput() : m_display(XOpenDisplay(nullptr)) {}
    XTestInput(const XTestInput &) = delete;
    XTestInput &operator=(const XTestInput &) = delete;
    ~XTestInput()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool isOpen() const { return m_display != nullptr; }

    // The point of item at local, in the screen's pixels.
    static QPoint screenPoint(const QQuickItem *item, QPointF local)
    {
        const QQuickWindow *window = item->window();
        const QPointF global = window->mapToGlobal(item->mapToScene(local));
        return (global * window->devicePixelRatio()).toPoint();
    }
    static QPoint screenPoint(const QQuickItem *item)
    {
        return screenPoint(item, QPointF(item->width() / 2, item->height() / 2));
    }

    void moveTo(QPoint screen)
    {
        XTestFakeMotionEvent(m_display, -1, screen.x(), screen.y(), CurrentTime);
        flush(60);
    }
    void click(QPoint screen)
    {
        moveTo(screen);
        button(1, true);
        QTest::qWait(30);
        button(1, false);
        flush(60);
    }
    // Both clicks reach the X server at once, so that their times are a
    // double click's however late this process or the window manager runs.
    void doubleClick(QPoint screen)
    {
        moveTo(screen);
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
            XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        }
        flush(60);
    }
    // The left button held from one point to another, in steps a window
    // manager follows (a title bar's move).
    void drag(QPoint from, QPoint to)
    {
        moveTo(from);
        button(1, true);
        flush(60);
        for (int step = 1; step <= 10; ++step)
            moveTo(from + (to - from) * step / 10);
        button(1, false);
        flush(60);
    }
    void click(const QQuickItem *item) { click(screenPoint(item)); }
    void click(const QQuickItem *item, QPointF local) { click(screenPoint(item, local)); }

    // Turns of the wheel over a point: positive scrolls down, negative up.
    void wheel(QPoint screen, int notches)
    {
        moveTo(screen);
        const unsigned int wheelButton = notches > 0 ? 5 : 4;
        for (int i = 0; i < qAbs(notches); ++i) {
            button(wheelButton, true);
            button(wheelButton, false);
            flush(40);
        }
    }

    void press(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), down, CurrentTime);
        flush(0);
    }
    // A press and its release holdMs later. The X server times the hold, so
    // however late this process runs the key is not held long enough to
    // repeat.
    void tap(KeySym sym, int holdMs = 20)
    {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, holdMs);
        flush(holdMs + 30);
    }
    // Types lower-case Latin letters, digits, spaces and commas.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            if (c == u',')
                tap(XK_comma);
            else if (c == u' ')
                tap(XK_space);
            else
                tap(XStringToKeysym(QString(c).toLatin1().constData()));
        }
    }

private:
    void button(unsigned int number, bool down)
    {
        XTestFakeButtonEvent(m_display, number, down, CurrentTime);
        XFlush(m_display);
    }
    void flush(int waitMs)
    {
        XFlush(m_display);
        if (waitMs > 0)
            QTest::qWait(waitMs);
    }

    Display *m_display = nullptr;
};

// Xlib's macros that clash with Qt's names.
#undef KeyPress
#undef KeyRelease
#undef None
#undef Status
#undef Bool
#undef Unsorted
#undef FocusIn
#undef FocusOut
