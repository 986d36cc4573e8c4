/*
 * Reads one window property per call and copies it into a container the caller owns. items() and
 * text() go through read(), which fills a Raw whose destructor frees Xlib's buffer on every way
 * out; item() is items() limited to one. An absent property or an unexpected item width gives an
 * empty result.
 */
#include "platform/linux/X11Property.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

struct Raw
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char *data = nullptr;

    ~Raw()
    {
        if (data)
            XFree(data);
    }
};

// Reads up to length 32-bit units of the property; AnyPropertyType for type.
bool read(Display *display, Window window, const char *name, Atom type, long length, Raw &raw)
{
    if (!display || window == 0)
        return false;
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return false;
    unsigned long after = 0;
    // The call also succeeds for a property the window does not have, leaving the data null, hence
    // the second test.
    return XGetWindowProperty(display, window, property, 0, length, False, type, &raw.type, &raw.format,
                              &raw.count, &after, &raw.data)
               == Success
        && raw.data;
}

} // namespace

namespace X11Property {

std::vector<unsigned long> items(Display *display, unsigned long window, const char *name, unsigned long type,
                                 long maxItems)
{
    Raw raw;
    if (!read(display, window, name, type, maxItems, raw) || raw.format != 32)
        return {};
    // Xlib hands 32-bit items out as longs.
    const auto *values = reinterpret_cast<const unsigned long *>(raw.data);
    return std::vector<unsigned long>(values, values + raw.count);
}

std::optional<unsigned long> item(Display *display, unsigned long window, const char *name, unsigned long type)
{
    const std::vector<unsigned long> values = items(display, window, name, type, 1);
    // items() stops after one value, so a longer property gives its first and an empty one gives
    // nothing.
    if (values.size() != 1)
        return std::nullopt;
    return values.front();
}

QByteArray text(Display *display, unsigned long window, const char *name, long maxBytes)
{
    Raw raw;
    // Xlib counts the length in 32-bit units, so bytes are rounded up: 1024 gives 256, 10 gives 3.
    if (!read(display, window, name, AnyPropertyType, (maxBytes + 3) / 4, raw) || raw.format != 8)
        return {};
    QByteArray value(reinterpret_cast<const char *>(raw.data), qsizetype(raw.count));
    // A list of texts is separated by NUL bytes: keep the first.
    const qsizetype end = value.indexOf('\0');
    return end < 0 ? value : value.left(end);
}

} // namespace X11Property
