#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

typedef struct _XDisplay Display;

// Reading window properties (Xlib). Atoms are looked up by name and not
// created: a property whose name the server does not know is absent.
namespace X11Property {

// A property of 32-bit items (CARDINAL, WINDOW, ATOM …), at most maxItems of them.
std::vector<unsigned long> items(Display *display, unsigned long window, const char *name, unsigned long type,
                                 long maxItems);
// A property of exactly one 32-bit item.
std::optional<unsigned long> item(Display *display, unsigned long window, const char *name, unsigned long type);
// A text property (STRING or UTF8_STRING), at most maxBytes of it.
QByteArray text(Display *display, unsigned long window, const char *name, long maxBytes = 1024);

} // namespace X11Property
