/*
 * Waits out the delay in short sleeps, then returns the set lines and error, or an empty stopped
 * result if interrupted.
 */
#include "platform/fake/FakeTextRecognizer.h"

#include <thread>

TextRecognition FakeTextRecognizer::recognize(const QImage &, std::chrono::milliseconds timeLimit,
                                              std::stop_token stop, const EnoughText &)
{
    ++calls;
    const auto start = std::chrono::steady_clock::now();
    TextRecognition result;
    // A zero delay skips the loop, and with it the stop and time checks. A delay of 50 ms with a
    // limit of 20 stops after about 20.
    while (std::chrono::steady_clock::now() - start < delay) {
        if (stop.stop_requested() || std::chrono::steady_clock::now() - start >= timeLimit) {
            result.stopped = true;
            stoppedEarly = true;
            finished = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.lines = lines;
    result.error = error;
    finished = true;
    return result;
}
