/*
 * Decides whether the difference between an injected text and the text found later looks like a
 * correction of a misheard word. Both texts are stripped of punctuation, the longer one is cut to
 * the part that best matches the other, and the remaining difference is reduced to a wrong/right
 * pair. The pair must have text on both sides and sound alike in pinyin. Each way out leaves its
 * reason in the verdict's log, and only the last one asks for the service.
 */
#include "speech/CorrectionAnalysis.h"

#include "speech/SubstringMatch.h"
#include "speech/TextMeasures.h"


namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString percent(double value)
{
    // The cast cuts off rather than rounds: 0.499 is shown as 49, so a value just under a
    // threshold does not look as if it had reached it.
    return QString::number(int(value * 100));
}

QString lengthOf(const GraphemeText &text)
{
    return QString::number(text.size()) + QStringLiteral("字");
}

QString matchLine(const SubstringMatch &match)
{
    if (match.outcome == SubstringMatch::Outcome::tooLong)
        return QStringLiteral("子串匹配: 文本过长，跳过 needle=%1字 haystack=%2字")
            .arg(match.needleLength)
            .arg(match.haystackLength);
    return QStringLiteral("子串匹配: 相似度%1% needle=%2字 haystack=%3字")
        .arg(percent(match.similarity))
        .arg(match.needleLength)
        .arg(match.haystackLength);
}

} // namespace

CorrectionVerdict analyseCorrection(const QString &injectedText, const QString &finalText)
{
    CorrectionVerdict verdict;
    QStringList &log = verdict.log;
    // Each text is split into its characters once.
    GraphemeText original(stripPunctuation(injectedText));
    GraphemeText modified = trimOCRGarbage(GraphemeText(stripPunctuation(finalText)));
    const qsizetype originalLength = original.size();
    const qsizetype modifiedLength = modified.size();
    log << QStringLiteral("原文(%1字)").arg(originalLength)
        << QStringLiteral("OCR(%1字)").arg(modifiedLength);

    // For an original of 10 characters, a final text of 13 or more is searched for the original,
    // one of 9 or fewer is searched for within the original, and 10 to 12 go on uncut.
    if (modifiedLength >= originalLength + 3) {
        const SubstringMatch match = findBestMatchingSubstring(original, modified);
        log << matchLine(match);
        if (match.outcome == SubstringMatch::Outcome::tooLong)
            return verdict;
        modified = modified.mid(match.bestStart, match.bestLength);
        log << QStringLiteral("对齐: OCR 较长，在 OCR 中定位原文 → modified=%1").arg(lengthOf(modified));
    } else if (modifiedLength < originalLength) {
        const SubstringMatch match = findBestMatchingSubstring(modified, original);
        log << matchLine(match);
        if (match.outcome == SubstringMatch::Outcome::tooLong)
            return verdict;
        original = original.mid(match.bestStart, match.bestLength);
        log << QStringLiteral("对齐: 原文较长，在原文中定位 OCR → original=%1").arg(lengthOf(original));
    }

    // Compared after the alignment, so text that merely surrounds an unchanged passage does not
    // count as a change.
    if (original.text() == modified.text()) {
        log << QStringLiteral("第1关: 文本相同，跳过");
        return verdict;
    }
    const MinimalDiff diff = extractMinimalDiff(original, modified);
    if (diff.wrong.isEmpty()) {
        log << QStringLiteral("第3关: 纯插入(原文侧为空)，跳过");
        return verdict;
    }
    if (diff.right.isEmpty()) {
        log << QStringLiteral("第3关: 纯删除(修改侧为空)，跳过");
        return verdict;
    }
    const double similarity = pinyinSimilarity(diff.wrong, diff.right);
    // A similarity of exactly the threshold passes.
    if (similarity < pinyinSimilarityThreshold) {
        log << QStringLiteral("第4关: 拼音相似度%1% < %2%，跳过 (%3 vs %4)")
                   .arg(percent(similarity), percent(pinyinSimilarityThreshold), quoted(diff.wrong),
                        quoted(diff.right));
        return verdict;
    }
    log << QStringLiteral("✅ 通过规则前置: diff=%1→%2 拼音%3%，调 LLM 精确提取热词")
               .arg(quoted(diff.wrong), quoted(diff.right), percent(similarity));
    // The pair is filled in only here; the earlier returns leave askService false and both strings
    // empty.
    verdict.askService = true;
    verdict.wrong = diff.wrong;
    verdict.right = diff.right;
    return verdict;
}
