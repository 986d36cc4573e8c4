#pragma once

#include <QString>

// Why AudioRecorder::startRecording() could not start a take.
struct AudioRecorderError
{
    enum class Code {
        engineNotReady,     // no sound server or no usable input
        fileCreationFailed, // the take file could not be created
        engineStartFailed,  // the server refused to start capturing
    };

    Code code = Code::engineNotReady;
    QString detail; // the system's own message, when there is one

    QString localizedDescription() const
    {
        if (code == Code::engineNotReady || detail.isEmpty())
            return QStringLiteral("音频引擎未就绪");
        return detail;
    }
};
