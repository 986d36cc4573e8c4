#pragma once

#include <QByteArray>

#include <array>
#include <optional>

typedef struct _XDisplay Display;

// The application's key code (a US ANSI layout's virtual key code) of an XKB
// key name such as "RWIN" or "AC01". Names do not depend on the layout or on
// the server's keycode numbering. Alt Gr keys ("RALT" acting as
// ISO_Level3_Shift) keep their right Option code.
std::optional<quint16> keyCodeForXkbName(const QByteArray &name);

// Codes for keys outside the table: unique per X keycode, never a named key.
constexpr quint16 unnamedKeyBase = 0x1000;

// The application's key code of every X keycode of the display's keyboard
// map: named keys by keyCodeForXkbName, the others unnamedKeyBase + keycode.
std::array<quint16, 256> applicationKeyCodes(Display *display);
