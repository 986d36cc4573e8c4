#pragma once

#include "speech/PipelineError.h"

#include <QString>

// How a recognition session's error reads in the controller's log.
namespace PipelineFailure {

// The case with its detail, "serverError(busy)".
QString describe(const PipelineError &error);

} // namespace PipelineFailure
