#include "speech/TextMeasures.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <unicode/translit.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>

GraphemeText::GraphemeText(QString text) : m_text(std::move(text))
{
    m_starts.reserve(m_text.size() + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
    while (finder.toNextBoundary() != -1) {
        if (finder.position() > m_starts.back())
            m_starts.push_back(finder.position());
    }
}

QStringView GraphemeText::at(qsizetype cluster) const
{
    return QStringView(m_text).mid(m_starts[cluster], m_starts[cluster + 1] - m_starts[cluster]);
}

// A run of whole clusters splits the same on its own: the boundaries inside
// it never depend on what stood before or after it.
GraphemeText GraphemeText::mid(qsizetype first, qsizetype count) const
{
    GraphemeText part;
    if (count <= 0)
        return part;
    const qsizetype from = m_starts[first];
    part.m_text = m_text.mid(from, m_starts[first + count] - from);
    part.m_starts.clear();
    for (qsizetype i = first; i <= first + count; ++i)
        part.m_starts.push_back(m_starts[i] - from);
    return part;
}

QStringList graphemes(const QString &text)
{
    const GraphemeText split(text);
    QStringList clusters;
    clusters.reserve(split.size());
    for (qsizetype i = 0; i < split.size(); ++i)
        clusters.append(split.at(i).toString());
    return clusters;
}

std::vector<std::uint32_t> GraphemeInterner::encode(const QString &text)
{
    return encode(GraphemeText(text));
}

std::vector<std::uint32_t> GraphemeInterner::encode(const GraphemeText &text)
{
    std::vector<std::uint32_t> ids;
    ids.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QStringView cluster = text.at(i);
        if (cluster.size() == 1) {
            // A single code unit stands for itself; longer clusters are numbered above them.
            ids.push_back(cluster.at(0).unicode());
            continue;
        }
        auto it = m_ids.constFind(cluster.toString());
        if (it == m_ids.constEnd())
            it = m_ids.insert(cluster.toString(), std::uint32_t(0x10000 + m_ids.size()));
        ids.push_back(*it);
    }
    return ids;
}

int levenshteinDistance(const std::vector<std::uint32_t> &a, const std::vector<std::uint32_t> &b)
{
    if (a.empty())
        return int(b.size());
    if (b.empty())
        return int(a.size());
    // Two rows over the shorter text.
    const auto &outer = a.size() >= b.size() ? a : b;
    const auto &inner = a.size() >= b.size() ? b : a;
    std::vector<int> previous(inner.size() + 1), current(inner.size() + 1);
    std::iota(previous.begin(), previous.end(), 0);
    for (std::size_t i = 1; i <= outer.size(); ++i) {
        current[0] = int(i);
        for (std::size_t j = 1; j <= inner.size(); ++j) {
            const int substitution = previous[j - 1] + (outer[i - 1] == inner[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[inner.size()];
}

int levenshteinDistance(const QString &a, const QString &b)
{
    GraphemeInterner interner;
    return levenshteinDistance(interner.encode(a), interner.encode(b));
}

double similarityFromDistance(int distance, qsizetype lengthA, qsizetype lengthB)
{
    const qsizetype longer = std::max(lengthA, lengthB);
    if (longer == 0)
        return 1.0;
    if (lengthA == 0 || lengthB == 0)
        return 0.0;
    return 1.0 - double(distance) / double(longer);
}

double stringSimilarity(const QString &a, const QString &b)
{
    GraphemeInterner interner;
    const auto ea = interner.encode(a);
    const auto eb = interner.encode(b);
    return similarityFromDistance(levenshteinDistance(ea, eb), qsizetype(ea.size()), qsizetype(eb.size()));
}

namespace {

bool isDroppedPunctuation(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        break;
    }
    // White_Space: the separators plus the control characters that count as space.
    if (QChar::isSpace(c) || c == 0x85)
        return true;
    return c == U'…' || c == U'·' || c == U'、';
}

char32_t firstScalar(QStringView cluster)
{
    if (cluster.isEmpty())
        return 0;
    return cluster.size() > 1 && cluster.at(0).isHighSurrogate() && cluster.at(1).isLowSurrogate()
        ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
        : cluster.at(0).unicode();
}

bool isSolid(QStringView cluster)
{
    const char32_t c = firstScalar(cluster);
    return QChar::isLetterOrNumber(c) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
}

} // namespace

QString stripPunctuation(const QString &text)
{
    const GraphemeText split(text);
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < split.size(); ++i) {
        if (!isDroppedPunctuation(firstScalar(split.at(i))))
            kept += split.at(i);
    }
    return kept;
}

QString trimOCRGarbage(const QString &text)
{
    return trimOCRGarbage(GraphemeText(text)).text();
}

GraphemeText trimOCRGarbage(const GraphemeText &text)
{
    qsizetype first = 0;
    qsizetype last = text.size() - 1;
    while (first <= last && !isSolid(text.at(first)))
        ++first;
    while (last >= first && !isSolid(text.at(last)))
        --last;
    return text.mid(first, last - first + 1);
}

MinimalDiff extractMinimalDiff(const QString &oldText, const QString &newText)
{
    return extractMinimalDiff(GraphemeText(oldText), GraphemeText(newText));
}

MinimalDiff extractMinimalDiff(const GraphemeText &a, const GraphemeText &b)
{
    qsizetype prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a.at(prefix) == b.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix
           && a.at(a.size() - 1 - suffix) == b.at(b.size() - 1 - suffix))
        ++suffix;
    return {a.mid(prefix, a.size() - prefix - suffix).text(), b.mid(prefix, b.size() - prefix - suffix).text()};
}

namespace {

// The pinyin transliteration with a cache of each Han character's own
// syllable: transliterating a text costs far more than looking its
// characters up. Building the transliterator loads its rules (a few hundred
// ms); each thread keeps its own, since one instance must not be used by two
// threads at once. The cache holds at most one entry per Han code point.
class PinyinTable
{
public:
    PinyinTable()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_transliterator.reset(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII; Lower"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            m_transliterator.reset();
        else
            findCharactersReadInContext();
    }

    QString pinyinOf(const QString &text)
    {
        if (!m_transliterator)
            return text.toLower();
        if (const std::optional<QString> joined = fromSyllables(text))
            return *joined;
        return transliterate(text);
    }

private:
    QString transliterate(const QString &text) const
    {
        icu::UnicodeString value(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
        m_transliterator->transliterate(value);
        return QString(reinterpret_cast<const QChar *>(value.getBuffer()), value.length());
    }

    // A text of Han characters only, each read on its own: the syllables
    // joined by a space, as the transliteration writes them. Nothing for any
    // other text, which goes through the transliteration whole.
    std::optional<QString> fromSyllables(const QString &text)
    {
        QString joined;
        joined.reserve(text.size() * 4);
        for (const char32_t c : QStringView(text).toUcs4()) {
            const QString syllable = syllableOf(c);
            if (syllable.isEmpty())
                return std::nullopt;
            if (!joined.isEmpty())
                joined += QLatin1Char(' ');
            joined += syllable;
        }
        return joined;
    }

    // Empty for a character that is not a plain Han one.
    QString syllableOf(char32_t c)
    {
        if (QChar::script(c) != QChar::Script_Han || QChar::category(c) != QChar::Letter_Other
            || m_readInContext.contains(c))
            return {};
        auto it = m_syllables.constFind(c);
        if (it != m_syllables.constEnd())
            return *it;
        QString syllable = transliterate(QString::fromUcs4(&c, 1));
        const bool plain = !syllable.isEmpty() && std::all_of(syllable.begin(), syllable.end(), [](QChar ch) {
            return ch >= QLatin1Char('a') && ch <= QLatin1Char('z');
        });
        if (!plain)
            syllable.clear(); // untransliterated: the whole text goes through the rules
        m_syllables.insert(c, syllable);
        return syllable;
    }

    // The Han rules read a few characters from the one after them (重 in
    // 重庆 is chóng, elsewhere zhòng); those rules start with the character in braces.
    void findCharactersReadInContext()
    {
        if (m_transliterator->countElements() == 0)
            return;
        UErrorCode status = U_ZERO_ERROR;
        const icu::Transliterator &han = m_transliterator->getElement(0, status);
        if (U_FAILURE(status))
            return;
        icu::UnicodeString rules;
        han.toRules(rules, false);
        const QString text(reinterpret_cast<const QChar *>(rules.getBuffer()), rules.length());
        static const QRegularExpression contextRule(QStringLiteral("^\\{(.)\\}"),
                                                    QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch &match : contextRule.globalMatch(text))
            m_readInContext.insert(match.capturedView(1).toUcs4().value(0));
    }

    std::unique_ptr<icu::Transliterator> m_transliterator;
    QSet<char32_t> m_readInContext;
    QHash<char32_t, QString> m_syllables;
};

} // namespace

QString pinyinOf(const QString &text)
{
    thread_local PinyinTable table;
    return table.pinyinOf(text);
}

double pinyinSimilarity(const QString &a, const QString &b)
{
    return stringSimilarity(pinyinOf(a), pinyinOf(b));
}
