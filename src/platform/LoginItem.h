#pragma once

#include <QString>

// Starting the application with the user's desktop session.
namespace LoginItem {

// Where the entry lives: $XDG_CONFIG_HOME/autostart/parlinoonline.desktop.
QString entryPath();

// Writes the entry that starts executable at login (replacing one that is
// there). False, with the reason in error, when it cannot be written.
bool registerApplication(const QString &executable, QString *error);

// The lines every desktop entry of the application holds, each ending in a
// newline: its type, its names in English and Chinese (Name, Name[zh_CN],
// GenericName, Keywords: what the user searches the menu for), its icon.
QString entryLines();

// The Exec value that runs path with no arguments, quoted as desktop entries
// require.
QString execLine(const QString &path);

} // namespace LoginItem
