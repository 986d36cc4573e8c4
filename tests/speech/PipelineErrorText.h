#pragma once

#include "speech/PipelineError.h"

// "<kind>:<detail>", the form the recognition session tests compare errors in.
inline QString describe(const PipelineError &e)
{
    return QString::fromLatin1(PipelineError::kindName(e.kind())) + QLatin1Char(':') + e.detail();
}
