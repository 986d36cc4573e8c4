#pragma once

#include <QString>

#include <chrono>

// The outcome of AudioRecorder::stopRecording().
struct RecordingResult
{
    enum class Kind {
        success,          // fileURL names the 16 kHz WAV in the temporary folder
        tooShort,         // under 0.3 s: discarded
        conversionFailed, // the WAV could not be written completely
        noFile,           // nothing was recording, or no take file was known
    };

    Kind kind = Kind::noFile;
    QString fileURL; // a local path; set for success only
    // When the take ended: audio captured after this moment is not in it.
    std::chrono::steady_clock::time_point stoppedAt;
    // The capture broke before the stop (the sound server went away, the
    // source was removed): the take holds only the audio up to then.
    bool cutShort = false;

    static RecordingResult success(const QString &path) { return {Kind::success, path, {}, false}; }
    static RecordingResult of(Kind kind) { return {kind, {}, {}, false}; }
};
