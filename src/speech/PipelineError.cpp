/*
 * Maps the kind of a failure to the user's message and to a fixed name for the log.
 */
#include "speech/PipelineError.h"

PipelineError::PipelineError(Kind kind, const QString &detail)
    : m_kind(kind)
    , m_detail(detail)
{
}

QString PipelineError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::connectionFailed:
    case Kind::serverError:
        return QStringLiteral("网络连接失败，请重试");
    // The detail is itself the message here; the other kinds keep theirs out of the user's sight.
    case Kind::tokenExpired:
        return m_detail;
    case Kind::timeout:
        return QStringLiteral("Pipeline 超时");
    }
    // Reached only by a value outside the enum.
    return {};
}

const char *PipelineError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::connectionFailed:
        return "connectionFailed";
    case Kind::serverError:
        return "serverError";
    case Kind::tokenExpired:
        return "tokenExpired";
    case Kind::timeout:
        return "timeout";
    }
    return "unknown";
}
