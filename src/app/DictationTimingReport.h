#pragma once

#include <QJsonObject>
#include <QStringList>

// The log lines that tell where one dictation's time went: the client's own
// waits and the service's "debug" figures. Recognised texts appear only as
// their lengths.
namespace DictationTimingReport {

QStringList lines(const QJsonObject &debug, qint64 finishMs, qint64 stopToTextMs);

} // namespace DictationTimingReport
