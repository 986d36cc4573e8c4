#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Whether the final text of a watched field shows a correction worth asking
// the service about. The log lines name lengths and the proposed pair only,
// never the rest of what the user typed.
struct CorrectionVerdict {
    bool askService = false;
    QString wrong; // the differing part of the injected text, when the gates passed
    QString right; // what the user made of it
    QStringList log;
};

inline constexpr double pinyinSimilarityThreshold = 0.5;

CorrectionVerdict analyseCorrection(const QString &injectedText, const QString &finalText);
