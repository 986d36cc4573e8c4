#pragma once

#include <QByteArray>

#include <optional>

// The application's key code (a US ANSI layout's virtual key code) of an XKB
// key name such as "RWIN" or "AC01". Names do not depend on the layout or on
// the server's keycode numbering. Alt Gr keys ("RALT" acting as
// ISO_Level3_Shift) keep their right Option code.
std::optional<quint16> keyCodeForXkbName(const QByteArray &name);

// Codes for keys outside the table: unique per X keycode, never a named key.
constexpr quint16 unnamedKeyBase = 0x1000;
