#pragma once

#include "speech/PipelineError.h"

// "<kind>:<detail>", the form the recognition session tests compare errors in.
inline QString describe(const PipelineError &e)
{
    static const char *kinds[] = {"connectionFailed", "serverError", "tokenExpired", "timeout"};
    return QString::fromLatin1(kinds[int(e.kind())]) + QLatin1Char(':') + e.detail();
}
