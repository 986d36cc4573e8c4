#include "app/PipelineFailure.h"

QString PipelineFailure::describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PipelineError &error) {
        return QString::fromLatin1(PipelineError::kindName(error.kind())) + QLatin1Char('(') + error.detail()
            + QLatin1Char(')');
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::optional<PipelineError> PipelineFailure::pipelineError(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PipelineError &error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

QString PipelineFailure::localizedDescription(std::exception_ptr failure)
{
    if (const auto error = pipelineError(failure))
        return error->localizedDescription();
    return describe(failure);
}
