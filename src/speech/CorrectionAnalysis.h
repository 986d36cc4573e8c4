#pragma once

#include "speech/HotWord.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A hot word proposed from a correction: the form the recogniser produced
// and the form the user wanted.
struct SuggestionPair {
    std::optional<QString> wrong;
    QString right;
    bool operator==(const SuggestionPair &) const = default;
};

// Whether the final text of a watched field shows a correction worth asking
// the service about. The log lines name lengths and the proposed pair only,
// never the rest of what the user typed.
struct CorrectionVerdict {
    bool askService = false;
    QStringList log;
};

inline constexpr double pinyinSimilarityThreshold = 0.5;

CorrectionVerdict analyseCorrection(const QString &injectedText, const QString &finalText);

// The service's "pairs" turned into suggestions: malformed, empty and
// identical pairs are skipped, and so is a pair whose right side is a hot word
// that already carries a wrong form.
QList<SuggestionPair> suggestionsFromPairs(const QJsonArray &pairs, const QList<HotWord> &hotWords,
                                           QStringList &log);
