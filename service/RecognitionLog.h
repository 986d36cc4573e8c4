#pragma once

#include <QDateTime>
#include <QString>

// One recognition whose result was sent to its client.
struct FinishedRecognition
{
    QString token;        // the login token the connection was opened with
    QString text;         // the text sent in "result"
    double duration = 0;  // seconds of audio received (not the client's claim)
    QDateTime finishedAt; // UTC
};

// Receives every finished recognition, for usage statistics. The base class
// keeps nothing.
class RecognitionLog
{
public:
    virtual ~RecognitionLog() = default;
    virtual void recognitionFinished(const FinishedRecognition &) {}
};
