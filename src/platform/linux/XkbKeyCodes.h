#pragma once

#include <QtGlobal>

#include <array>

typedef struct _XDisplay Display;

// The application's key code of every X keycode of the display's keyboard
// map: named keys by their XKB key name (KeyNames), the others
// KeyNames::unnamedKeyBase + keycode.
std::array<quint16, 256> applicationKeyCodes(Display *display);
