#pragma once

#include <QString>

// The keyboard map's own name of a key outside KeyNames' table (a code of
// KeyNames::unnamedKeyBase + its X keycode): the X keysym name of the key's
// first symbol ("XF86Calculator", "Help", "Henkan_Mode"). Empty for any
// other code, for a keycode without a symbol, or without an X server. Names
// are kept once read. Any thread.
QString keySymName(quint16 code);
