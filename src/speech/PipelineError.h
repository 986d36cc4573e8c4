#pragma once

#include <QString>

// Why a recognition session failed. localizedDescription() is the text shown
// to the user; detail() carries what went wrong for the log.
class PipelineError
{
public:
    enum class Kind { connectionFailed, serverError, tokenExpired, timeout };

    static PipelineError connectionFailed(const QString &detail) { return {Kind::connectionFailed, detail}; }
    static PipelineError serverError(const QString &message) { return {Kind::serverError, message}; }
    static PipelineError tokenExpired(const QString &message) { return {Kind::tokenExpired, message}; }
    static PipelineError timeout() { return {Kind::timeout, {}}; }

    Kind kind() const { return m_kind; }
    static const char *kindName(Kind kind);
    QString detail() const { return m_detail; }
    QString localizedDescription() const;

    bool operator==(const PipelineError &other) const
    {
        return m_kind == other.m_kind && m_detail == other.m_detail;
    }

private:
    PipelineError(Kind kind, const QString &detail);

    Kind m_kind;
    QString m_detail;
};
