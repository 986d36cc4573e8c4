#pragma once

#include <QtGlobal>

// The waveform level of one captured buffer, 0 to 1: tanh(20 × RMS) of the
// samples (full scale ±1). An empty buffer is silent.
float audioLevel(const float *samples, qsizetype frames);
