/*
 * Finds the client window that has the keyboard, copies its class and process id, and picks a
 * paste shortcut from the class. find() starts at the window manager's active window or the X
 * input focus and climbs parent by parent, handing each window to describe() until one has a
 * WM_CLASS. pasteKeys() works on the copied strings alone and needs no display connection.
 */
#include "platform/linux/X11ActiveWindow.h"

#include "platform/linux/X11Property.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QStringList>

namespace {

// Gives 0 when the query fails or the parent is the root, which ends the climb in find() before
// the root itself is described.
Window parentOf(Display *display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    // Xlib allocates the child list even though just the parent is wanted; it stays null for a
    // window without children.
    if (children)
        XFree(children);
    return parent == root ? 0 : parent;
}

} // namespace

std::optional<X11ActiveWindow> X11ActiveWindow::find(Display *display)
{
    if (!display)
        return std::nullopt;
    const Window root = DefaultRootWindow(display);
    // A missing property and a stored 0 both lead to the focus query below.
    Window window = X11Property::item(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW).value_or(0);
    if (window == 0) {
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        if (window == None || window == PointerRoot || window == root)
            return std::nullopt;
    }
    // The focus may sit on a child of the client window; WM_CLASS and the pid
    // are set on the client window itself.
    for (Window w = window; w != 0; w = parentOf(display, w))
        if (std::optional<X11ActiveWindow> found = describe(display, w))
            return found;
    return std::nullopt;
}

std::optional<X11ActiveWindow> X11ActiveWindow::describe(Display *display, unsigned long window)
{
    XClassHint hint {};
    if (!display || window == 0 || !XGetClassHint(display, window, &hint))
        return std::nullopt;
    X11ActiveWindow found;
    found.window = window;
    found.wmInstance = QString::fromLocal8Bit(hint.res_name);
    found.wmClass = QString::fromLocal8Bit(hint.res_class);
    // The hint's strings are the caller's to free, and fromLocal8Bit() has copied them by now.
    XFree(hint.res_name);
    XFree(hint.res_class);
    found.pid = qint64(X11Property::item(display, window, "_NET_WM_PID", XA_CARDINAL).value_or(0));
    return found;
}

X11ActiveWindow::PasteKeys X11ActiveWindow::pasteKeys() const
{
    static const QStringList primaryPasters {
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("urxvt"), QStringLiteral("rxvt"),
        QStringLiteral("rxvt-unicode"),
    };
    static const QStringList terminals {
        QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"), QStringLiteral("kgx"),
        QStringLiteral("konsole"), QStringLiteral("xfce4-terminal"), QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"), QStringLiteral("qterminal"), QStringLiteral("tilix"),
        QStringLiteral("terminator"), QStringLiteral("alacritty"), QStringLiteral("kitty"),
        QStringLiteral("wezterm"), QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("st-256color"),
        QStringLiteral("terminology"), QStringLiteral("guake"), QStringLiteral("tilda"),
        QStringLiteral("yakuake"), QStringLiteral("cool-retro-term"), QStringLiteral("ptyxis"),
        QStringLiteral("foot"), QStringLiteral("blackbox"), QStringLiteral("com.raggesilver.blackbox"),
    };
    const auto named = [this](const QStringList &names) {
        // Either half of WM_CLASS may match, as a whole name and ignoring case: "XTerm" matches
        // "xterm", while "xterm-dev" matches neither list and gets Ctrl+V.
        return names.contains(wmClass, Qt::CaseInsensitive) || names.contains(wmInstance, Qt::CaseInsensitive);
    };
    if (named(primaryPasters))
        return PasteKeys::shiftInsert;
    return named(terminals) ? PasteKeys::ctrlShiftV : PasteKeys::ctrlV;
}
