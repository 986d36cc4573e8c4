#pragma once

#include "speech/TextMeasures.h"

#include <QString>

// The window of a longer text that best matches a shorter one: windows of
// 3 characters fewer to 3 more than the needle, shorter lengths first, then
// earlier starts; the first window with the highest similarity wins.
struct SubstringMatch {
    enum class Outcome {
        needleNotShorter, // the haystack came back unchanged
        searched,         // best holds the winning window (or the haystack when none scored)
        tooLong,          // the texts exceed what the search may spend: nothing was searched
    };
    Outcome outcome = Outcome::needleNotShorter;
    QString best;
    // Where best stands in the haystack, in clusters.
    qsizetype bestStart = 0;
    qsizetype bestLength = 0;
    double similarity = 0.0;
    qsizetype needleLength = 0;
    qsizetype haystackLength = 0;
};

// Texts longer than this many characters are not searched.
inline constexpr qsizetype maxSearchedLength = 10000;
// The search gives up past this many edit-distance cells (a fraction of a second).
inline constexpr qint64 maxSearchCells = 200'000'000;

SubstringMatch findBestMatchingSubstring(const QString &needle, const QString &haystack);
SubstringMatch findBestMatchingSubstring(const GraphemeText &needle, const GraphemeText &haystack);
