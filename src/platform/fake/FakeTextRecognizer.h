#pragma once

#include "platform/TextRecognizer.h"

#include <atomic>

// Returns fixed lines after an optional delay during which it watches its
// stop token and time limit, as a real engine does.
class FakeTextRecognizer : public TextRecognizer
{
public:
    TextRecognition recognize(const QImage &image, std::chrono::milliseconds timeLimit,
                              std::stop_token stop, const EnoughText &enough = {}) override;

    QList<RecognizedLine> lines;
    QString error;
    std::chrono::milliseconds delay {0};
    std::atomic<int> calls {0};
    std::atomic<bool> finished {false};
    std::atomic<bool> stoppedEarly {false};
};
