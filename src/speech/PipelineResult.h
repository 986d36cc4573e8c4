#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The service's final answer for one recognition.
struct PipelineResult
{
    QString text;                     // may be empty: no speech
    std::optional<QJsonObject> debug; // the service's "debug" object as parsed
};
