#include "speech/AudioLevel.h"

#include <cmath>

float audioLevel(const float *samples, qsizetype frames)
{
    if (frames <= 0)
        return 0.0f;
    double sumOfSquares = 0;
    for (qsizetype i = 0; i < frames; ++i)
        sumOfSquares += double(samples[i]) * samples[i];
    return float(std::tanh(20.0 * std::sqrt(sumOfSquares / double(frames))));
}
