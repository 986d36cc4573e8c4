#pragma once

#include "Recognizer.h"

// A recognizer for tests: its text is derived from the audio alone,
// "pcm bytes=<count> fnv=<FNV-1a 32 of all bytes, 8 lower-case hex digits>",
// so a test can prove that every byte arrived, once, in order.
class DeterministicRecognizer : public Recognizer
{
public:
    QString recognize(const RecognitionInput &input) override;
};
