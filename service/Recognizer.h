#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Everything one recognition received from its client.
struct RecognitionInput
{
    QJsonObject announce; // the "prepare" or "start" message as received
    QJsonObject context;  // the "context" message; empty when none came
    QByteArray pcm;       // 16 kHz mono s16le, in arrival order
    double duration = 0;  // seconds, from "stop"
};

// Turns one finished recording into text. The service holds one recognizer
// and calls it on the main thread once per "stop".
class Recognizer
{
public:
    virtual ~Recognizer() = default;
    virtual QString recognize(const RecognitionInput &input) = 0;
};
