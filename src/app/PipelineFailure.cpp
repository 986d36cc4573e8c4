/*
 * Joins an error's kind and detail for the log; an empty detail leaves "()".
 */
#include "app/PipelineFailure.h"

QString PipelineFailure::describe(const PipelineError &error)
{
    return QString::fromLatin1(PipelineError::kindName(error.kind())) + QLatin1Char('(') + error.detail()
        + QLatin1Char(')');
}
