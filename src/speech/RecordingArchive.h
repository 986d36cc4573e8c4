#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The copies of dictation recordings kept beside the history: one WAV file
// per dictation in the recordings folder, named by the local date and time
// of the copy ("20260305_142501.wav"); a second copy within the same second
// gets a number ("20260305_142501-2.wav").
namespace RecordingArchive {

// Puts file into folder (created when missing) and gives the copy's path;
// none when it could not be made. On the same disk the copy is a second name
// of the same file (it takes no room, so a full disk does not stop it);
// elsewhere the bytes are copied. The original is left alone.
std::optional<QString> save(const QString &file, const QString &folder, const QDateTime &now);

} // namespace RecordingArchive
