/*
 * Finds the window of a haystack nearest to a needle by edit distance over numbered character
 * clusters. An exact occurrence ends the search at once; otherwise a cheap seed window sets a
 * distance limit, a banded table scores the windows at each start under that limit, and a last
 * pass picks the winner. Until a window is chosen the result holds the whole haystack with
 * similarity 0, which is what the other early returns hand back.
 */
#include "speech/SubstringMatch.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

using Text = std::vector<std::uint32_t>;
constexpr int windowSpread = 3;

// Distances of the needle to every prefix of `window` whose length lies in
// [minLength, window.size()], each exact when at most `limit` and limit + 1
// otherwise. Only cells within `limit` of the diagonal are computed, and the
// rows stop once every cell exceeds the limit. Returns the cells it visited.
qint64 boundedPrefixDistances(const Text &needle, const std::uint32_t *window, int windowLength,
                              int minLength, int limit, std::vector<int> &out)
{
    const int n = int(needle.size());
    const int over = limit + 1;
    // One extra column is for the empty prefix, the other lets the cell right of the band be
    // written even at the window's end.
    std::vector<int> previous(windowLength + 2, over), current(windowLength + 2, over);
    for (int j = 0; j <= std::min(windowLength, limit); ++j)
        previous[j] = j;
    qint64 cells = 0;
    for (int i = 1; i <= n; ++i) {
        const int lo = std::max(0, i - limit);
        const int hi = std::min(windowLength, i + limit);
        if (lo > hi) {
            out.assign(windowLength + 1, over);
            return cells;
        }
        // After a swap this row still holds values from two rows back. The cells on both sides of
        // the band are reset because this row reads the left one and the next row the right one.
        if (lo > 0)
            current[lo - 1] = over;
        int rowMin = over;
        for (int j = lo; j <= hi; ++j) {
            int value;
            if (j == 0) {
                value = i;
            } else {
                const int substitution = previous[j - 1] + (needle[i - 1] == window[j - 1] ? 0 : 1);
                value = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            }
            current[j] = std::min(value, over);
            rowMin = std::min(rowMin, current[j]);
        }
        current[hi + 1] = over;
        cells += hi - lo + 1;
        std::swap(previous, current);
        // No later row can fall below the smallest cell of this one, so no prefix gets back under
        // the limit.
        if (rowMin > limit) {
            out.assign(windowLength + 1, over);
            return cells;
        }
    }
    // After the last swap this is the row of the whole needle. It was rewritten only from column n
    // - limit - 1 up, so minLength must not lie below that; the caller's n - 3 fits, as its limit
    // is at least 2 for a needle that is not empty.
    out.assign(previous.begin(), previous.begin() + windowLength + 1);
    for (int j = 0; j < minLength && j <= windowLength; ++j)
        out[j] = over;
    return cells;
}

// Distance of two texts after cutting their common prefix and suffix, which
// leaves the edit distance unchanged.
int trimmedDistance(const std::uint32_t *a, int lengthA, const Text &b)
{
    int prefix = 0;
    while (prefix < lengthA && prefix < int(b.size()) && a[prefix] == b[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < lengthA - prefix && suffix < int(b.size()) - prefix
           && a[lengthA - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    return levenshteinDistance(Text(a + prefix, a + lengthA - suffix),
                               Text(b.begin() + prefix, b.end() - suffix));
}

} // namespace

SubstringMatch findBestMatchingSubstring(const QString &needle, const QString &haystack)
{
    return findBestMatchingSubstring(GraphemeText(needle), GraphemeText(haystack));
}

SubstringMatch findBestMatchingSubstring(const GraphemeText &needleText, const GraphemeText &haystackText)
{
    SubstringMatch match;
    // Both texts share one interner, so equal clusters get equal numbers.
    GraphemeInterner interner;
    const Text needle = interner.encode(needleText);
    const Text haystack = interner.encode(haystackText);
    const int n = int(needle.size());
    const int h = int(haystack.size());
    match.needleLength = n;
    match.haystackLength = h;
    const auto choose = [&](int start, int length) {
        match.best = haystackText.mid(start, length).text();
        match.bestStart = start;
        match.bestLength = length;
    };
    choose(0, h);
    if (n >= h)
        return match;
    if (n > maxSearchedLength || h > maxSearchedLength) {
        match.outcome = SubstringMatch::Outcome::tooLong;
        return match;
    }
    match.outcome = SubstringMatch::Outcome::searched;

    // The needle itself: no window of another length can reach similarity 1.
    if (n > 0) {
        const auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
        if (found != haystack.end()) {
            choose(int(found - haystack.begin()), n);
            match.similarity = 1.0;
            return match;
        }
    }

    // A window of the needle's length that shares the longest ends with it
    // gives a first similarity; only windows that can reach it are computed.
    int seedStart = 0;
    int seedOverlap = -1;
    for (int start = 0; start + n <= h; ++start) {
        int overlap = 0;
        while (overlap < n && haystack[start + overlap] == needle[overlap])
            ++overlap;
        int tail = 0;
        while (tail < n - overlap && haystack[start + n - 1 - tail] == needle[n - 1 - tail])
            ++tail;
        if (overlap + tail > seedOverlap) {
            seedOverlap = overlap + tail;
            seedStart = start;
        }
    }
    const double seedSimilarity =
        similarityFromDistance(trimmedDistance(haystack.data() + seedStart, n, needle), n, n);
    // The largest distance at which the longest window still reaches the seed's similarity,
    // rounded up. With n = 10 and a seed distance of 2 the similarity is 0.8; a window of 13 may
    // then differ by 2.6 at most, and the limit is 3.
    const int limit = int((1.0 - seedSimilarity) * (n + windowSpread)) + 1;

    // distances[length - (n - 3)][start]
    const int minLength = std::max(1, n - windowSpread);
    const int maxLength = std::min(h, n + windowSpread);
    // Filled start by start, since one table gives all lengths from a start, but read length by
    // length below; an empty entry is a distance past the limit.
    std::vector<std::vector<std::optional<int>>> distances(maxLength - minLength + 1);
    for (auto &row : distances)
        row.assign(h, std::nullopt);
    qint64 cells = 0;
    std::vector<int> prefixDistances;
    for (int start = 0; start + minLength <= h; ++start) {
        const int windowLength = std::min(maxLength, h - start);
        cells += boundedPrefixDistances(needle, haystack.data() + start, windowLength, minLength, limit,
                                        prefixDistances);
        // Checked after each start. Distances found so far are dropped, and similarity is still 0
        // here.
        if (cells > maxSearchCells) {
            match.outcome = SubstringMatch::Outcome::tooLong;
            choose(0, h);
            return match;
        }
        for (int length = minLength; length <= windowLength; ++length) {
            if (prefixDistances[length] <= limit)
                distances[length - minLength][start] = prefixDistances[length];
        }
    }

    for (int length = minLength; length <= maxLength; ++length) {
        for (int start = 0; start + length <= h; ++start) {
            const auto &distance = distances[length - minLength][start];
            if (!distance)
                continue;
            const double similarity = similarityFromDistance(*distance, n, length);
            // Strictly greater, so a tie keeps the shorter, then the earlier window. For n = 10,
            // distance 2 gives 0.8 at lengths 8 and 10, and 8 stays; at length 12 it gives 0.83
            // and wins.
            if (similarity > match.similarity) {
                match.similarity = similarity;
                choose(start, length);
            }
        }
    }
    return match;
}
