#pragma once

#include <QString>

// Where the application keeps its files.
namespace AppPaths {

// Private per-user scratch folder for the debug log, the last recording and
// other transient files: $XDG_RUNTIME_DIR/parlinoonline (0700), else
// /tmp/parlinoonline-<uid> ($TMPDIR in place of /tmp when set) created 0700
// and checked to be ours and not a link; when it is not, a fresh folder
// beside it, made for this process. Returns an empty string when no safe
// folder can be had.
QString privateDir();

// A file inside privateDir(), or an empty string when that folder is unusable.
QString privateFile(const QString &name);

// The copy of the newest recording kept for feedback reports, inside
// privateDir(); an empty string when that folder is unusable.
QString lastRecordingFile();

// $XDG_DATA_HOME/ParlinoOnline: history.json and recordings/.
QString applicationSupportDir();

// "takes" in applicationSupportDir(): the takes being recorded and the ones
// not yet moved into the recordings, where the end of the desktop session
// (which empties privateDir()) cannot reach them.
QString takesDir();

// Creates folder (and its missing parents) and gives the folder itself mode
// 0700; false when it cannot be had, or is a link or not ours.
bool makePrivateFolder(const QString &folder);

// Gives file mode 0600, creating it empty when missing; false when that fails
// or it is a link.
bool makePrivateFile(const QString &file);

} // namespace AppPaths
