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

// The service's "pairs" turned into suggestions: malformed, empty and
// identical pairs are skipped, and so is a pair whose right side is a hot word
// that already carries a wrong form.
QList<SuggestionPair> suggestionsFromPairs(const QJsonArray &pairs, const QList<HotWord> &hotWords,
                                           QStringList &log);
