#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Measures and transformations of texts, counted in user-perceived
// characters (extended grapheme clusters), never in bytes or code units.
// Pure functions: callable on any thread.

// A text split once into its grapheme clusters, which are read as views
// into it.
class GraphemeText
{
public:
    GraphemeText() = default;
    explicit GraphemeText(QString text);

    const QString &text() const { return m_text; }
    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    QStringView at(qsizetype cluster) const;
    // The clusters [first, first + count), split as the text of their own.
    GraphemeText mid(qsizetype first, qsizetype count) const;

private:
    QString m_text;
    std::vector<qsizetype> m_starts {0}; // where each cluster starts, then the text's end
};

// The grapheme clusters of a text, in order.
QStringList graphemes(const QString &text);

// A text as one number per grapheme cluster; equal clusters get equal
// numbers within one Interner, so texts can be compared cluster by cluster.
class GraphemeInterner
{
public:
    std::vector<std::uint32_t> encode(const QString &text);
    std::vector<std::uint32_t> encode(const GraphemeText &text);

private:
    QHash<QString, std::uint32_t> m_ids;
};

// Edit distance (insertion, deletion, substitution: 1 each).
int levenshteinDistance(const QString &a, const QString &b);
int levenshteinDistance(const std::vector<std::uint32_t> &a, const std::vector<std::uint32_t> &b);

// 1 − distance ÷ the longer length; 1 for two empty texts, 0 when only one is empty.
double stringSimilarity(const QString &a, const QString &b);
double similarityFromDistance(int distance, qsizetype lengthA, qsizetype lengthB);

// Drops punctuation (Pc, Pd, Ps, Pe, Pi, Pf, Po), white space and "…", "·", "、".
QString stripPunctuation(const QString &text);

// Trims both ends down to a letter, digit or CJK ideograph.
QString trimOCRGarbage(const QString &text);
GraphemeText trimOCRGarbage(const GraphemeText &text);

struct MinimalDiff {
    QString wrong;
    QString right;
};
// The differing middle of two texts once their common prefix and suffix are cut.
MinimalDiff extractMinimalDiff(const QString &oldText, const QString &newText);
MinimalDiff extractMinimalDiff(const GraphemeText &oldText, const GraphemeText &newText);

// Similarity of the two texts' pinyin (tone marks dropped, lower case).
double pinyinSimilarity(const QString &a, const QString &b);
QString pinyinOf(const QString &text);
