#include "platform/KeySymName.h"

#include "platform/KeyNames.h"

#include <QHash>
#include <QMutex>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

// The names read so far, and the connection they are read on (opened at the
// first name asked for; none without an X server).
struct Names {
    QMutex mutex;
    QHash<quint16, QString> read;
    Display *display = nullptr;
    bool opened = false;
};

Names &names()
{
    static Names instance;
    return instance;
}

} // namespace

QString keySymName(quint16 code)
{
    if (code < KeyNames::unnamedKeyBase || code - KeyNames::unnamedKeyBase > 255)
        return {};
    Names &all = names();
    const QMutexLocker lock(&all.mutex);
    if (const auto it = all.read.constFind(code); it != all.read.constEnd())
        return *it;
    if (!all.opened) {
        all.opened = true;
        all.display = XOpenDisplay(nullptr);
    }
    if (!all.display)
        return {};
    const KeyCode keycode = KeyCode(code - KeyNames::unnamedKeyBase);
    const KeySym sym = XkbKeycodeToKeysym(all.display, keycode, 0, 0);
    const char *name = sym == NoSymbol ? nullptr : XKeysymToString(sym);
    const QString result = name ? QString::fromLatin1(name) : QString();
    all.read.insert(code, result);
    return result;
}
