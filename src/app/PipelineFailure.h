#pragma once

#include "speech/PipelineError.h"

#include <QString>

#include <exception>
#include <optional>

// What a recognition session threw, read for the controller's decisions,
// its log and the user.
namespace PipelineFailure {

// The session's own error; none for any other exception.
std::optional<PipelineError> pipelineError(std::exception_ptr failure);
// For the log: the case with its detail, "serverError(busy)".
QString describe(std::exception_ptr failure);
// For the user: the error's own text.
QString localizedDescription(std::exception_ptr failure);

} // namespace PipelineFailure
