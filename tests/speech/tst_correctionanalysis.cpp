/*
 * Checks the path from an edited text to a proposed hot word: texts are measured in characters as
 * the user sees them, the dictated text is located in a longer screen line, the difference is cut
 * out, compared by sound and turned into a verdict, and answered pairs are filtered against the
 * known hot words. Qt Test runs a slot once per row of the table filled by the slot of the same
 * name with _data. The class holds no fields, so rows pass nothing to each other through it. The
 * two randomised slots use fixed seeds, so a failure comes back on the next run.
 */
#include "speech/CorrectionAnalysis.h"
#include "speech/HotWordSuggestions.h"
#include "speech/SubstringMatch.h"
#include "speech/TextMeasures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The search as plainly stated: every window, in order, full edit distances.
QString plainBestWindow(const QString &needle, const QString &haystack, double *similarity)
{
    // Windows are cut from the list of characters, not from the string, so no window starts or
    // ends inside an emoji sequence or a surrogate pair.
    const QStringList hay = graphemes(haystack);
    const int n = int(graphemes(needle).size());
    const int h = int(hay.size());
    QString best = haystack;
    double bestSimilarity = 0;
    // A needle at least as long as the haystack leaves no window worth choosing. The haystack
    // comes back whole with similarity 0, even where the two texts are equal.
    if (n >= h) {
        *similarity = 0;
        return haystack;
    }
    // Window lengths stay within three characters of the needle. For a needle of 2 the loop runs
    // from -1 to 5, and the check below drops -1, 0 and whatever exceeds the haystack.
    for (int length = n - 3; length <= n + 3; ++length) {
        if (length < 1 || length > h)
            continue;
        for (int start = 0; start + length <= h; ++start) {
            const QString window = hay.mid(start, length).join(QString());
            const double s = stringSimilarity(window, needle);
            // The strict comparison decides ties: the shorter length wins, then the leftmost
            // start. If no window scores above 0, best is still the whole haystack.
            if (s > bestSimilarity) {
                bestSimilarity = s;
                best = window;
            }
        }
    }
    *similarity = bestSimilarity;
    return best;
}

} // namespace

class TestCorrectionAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void distanceCountsCharactersAsSeen_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("distance");
        QTest::addColumn<double>("similarity");
        QTest::newRow("two empty texts") << "" << "" << 0 << 1.0;
        QTest::newRow("one empty text") << "" << "abc" << 3 << 0.0;
        // Similarity is 1 minus the distance over the longer length: 3 edits against the 7 letters
        // of "sitting".
        QTest::newRow("kitten, sitting") << "kitten" << "sitting" << 3 << 1.0 - 3.0 / 7;
        QTest::newRow("one Chinese character replaced") << "我爱北京" << "我爱南京" << 1 << 0.75;
        // The two families differ in their last member only. Counted as seen, each text has 3
        // characters and one is replaced, hence 1 - 1/3; counting code units would give other
        // lengths.
        QTest::newRow("a family emoji is one character")
            << QString::fromUtf8("a👨‍👩‍👧b") << QString::fromUtf8("a👨‍👩‍👦b") << 1 << 2.0 / 3;
        // The mark joins its letter, so both texts have 4 characters and the last one differs: 1 -
        // 1/4. Counted as a fifth character it would give 0.8.
        QTest::newRow("an accent on a combining mark is one character")
            << QString::fromUtf8("cafe\u0301") << "cafe" << 1 << 0.75;
        // Each ideograph takes two UTF-16 units, yet removing one costs a single edit: 1 - 1/2.
        QTest::newRow("characters outside the basic plane")
            << QString::fromUtf8("𠀀𠀁") << QString::fromUtf8("𠀀") << 1 << 0.5;
    }
    void distanceCountsCharactersAsSeen()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, distance);
        QFETCH(double, similarity);
        QCOMPARE(levenshteinDistance(a, b), distance);
        // Swapping the texts must not change the distance, as an insertion one way is a deletion
        // the other way.
        QCOMPARE(levenshteinDistance(b, a), distance);
        // QCOMPARE compares doubles with a relative tolerance, so quotients such as 2.0 / 3 need
        // not match to the last bit.
        QCOMPARE(stringSimilarity(a, b), similarity);
    }

    void textsAreNormalised_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stripped");
        QTest::addColumn<QString>("trimmed");
        // The two functions differ in reach: stripPunctuation removes marks and spaces throughout
        // the text, while trimOCRGarbage works on the ends and leaves the inner comma and space.
        QTest::newRow("full stop and spaces") << "你好， 世界。" << "你好世界" << "你好， 世界";
        QTest::newRow("ellipsis, middle dot, enumeration comma")
            << "甲…乙·丙、丁" << "甲乙丙丁" << "甲…乙·丙、丁";
        // The bars and angle brackets are not punctuation to stripPunctuation, but they are
        // garbage to trimOCRGarbage when they stand at an end.
        QTest::newRow("framed by symbols") << "|<张三>|" << "|<张三>|" << "张三";
        QTest::newRow("line breaks") << "a\nb\r\nc" << "abc" << "a\nb\r\nc";
        // With no solid character to stop at, trimming from both ends must finish with an empty
        // text and not run past the bounds.
        QTest::newRow("nothing solid") << "<>|" << "<>|" << "";
        QTest::newRow("extension A ideograph at an end") << "㐀!" << "㐀" << "㐀";
        // Trimming has to look at whole code points here: half of a surrogate pair is no
        // ideograph, and judging by halves would eat the first and last character.
        QTest::newRow("extension B ideographs at the ends")
            << QString::fromUtf8("𠀀，张三！𠀁") << QString::fromUtf8("𠀀张三𠀁") << QString::fromUtf8("𠀀，张三！𠀁");
        // Emoji survive stripPunctuation but are trimmed from the ends, the family as one unit
        // with its joiners.
        QTest::newRow("emoji at the ends") << QString::fromUtf8("👍张三。👨‍👩‍👧") << QString::fromUtf8("👍张三👨‍👩‍👧")
                                           << QStringLiteral("张三");
    }
    void textsAreNormalised()
    {
        QFETCH(QString, input);
        QFETCH(QString, stripped);
        QFETCH(QString, trimmed);
        QCOMPARE(stripPunctuation(input), stripped);
        QCOMPARE(trimOCRGarbage(input), trimmed);
    }

    void minimalDiffCutsCommonEnds_data()
    {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::newRow("middle replaced") << "abcdef" << "abXYef" << "cd" << "XY";
        // The common prefix takes both letters of "aa". The suffix may then use only what the
        // prefix left, which is nothing in the new text, so one "a" remains as wrong. An
        // overlapping suffix would count the same letters twice.
        QTest::newRow("suffix never overlaps the prefix") << "aaa" << "aa" << "a" << "";
        QTest::newRow("Chinese word") << "我和张珊去了" << "我和张三去了" << "珊" << "三";
        // An insertion leaves the wrong side empty, a deletion the right side. The analysis rows
        // below expect such differences to be turned down as 纯插入 and 纯删除.
        QTest::newRow("insertion") << "ab" << "aXb" << "" << "X";
    }
    void minimalDiffCutsCommonEnds()
    {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        const MinimalDiff diff = extractMinimalDiff(oldText, newText);
        QCOMPARE(diff.wrong, wrong);
        QCOMPARE(diff.right, right);
    }

    void substringSearchPicksTheFirstBestWindow_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("haystack");
        QTest::addColumn<QString>("best");
        QTest::newRow("needle not shorter: haystack unchanged") << "abcd" << "abc" << "abc";
        QTest::newRow("needle inside a longer line") << "今天天气很好" << "标题栏今天天气很好按钮" << "今天天气很好";
        // The window of 8 characters with one replaced scores 7/8. Taking in a neighbouring space
        // makes it 2 edits over 9, so the exact length wins.
        QTest::newRow("corrected needle inside a longer line")
            << "我和张珊去了公园" << "聊天 我和张三去了公园 发送" << "我和张三去了公园";
        QTest::newRow("nothing in common gives the haystack")
            << "ab" << "xyzxyz" << "xyzxyz";
    }
    void substringSearchPicksTheFirstBestWindow()
    {
        QFETCH(QString, needle);
        QFETCH(QString, haystack);
        QFETCH(QString, best);
        QCOMPARE(findBestMatchingSubstring(needle, haystack).best, best);
    }

    // The pruned search must choose exactly what the plain one chooses.
    void substringSearchAgreesWithThePlainSearch()
    {
        // The fixed seed gives the same 600 rounds on each run.
        QRandomGenerator random(20261216);
        // Small alphabets make equal scores frequent, which puts the tie rule to the test. Their
        // characters are single UTF-16 units, so picking and overwriting by index below never
        // splits one.
        const QString alphabets[] = {QStringLiteral("ab"), QStringLiteral("abcd"), QStringLiteral("张三珊山李")};
        for (int round = 0; round < 600; ++round) {
            const QString &alphabet = alphabets[round % 3];
            const auto text = [&](int length) {
                QString s;
                for (int i = 0; i < length; ++i)
                    s += alphabet.at(random.bounded(alphabet.size()));
                return s;
            };
            // The upper bound is excluded: needles have 0 to 13 characters. An empty needle scores
            // 0 against every window and must give back the haystack.
            const QString needle = text(random.bounded(0, 14));
            QString haystack = text(random.bounded(0, 8)) + needle + text(random.bounded(0, 8));
            // Disturb the copy of the needle a little, or a lot.
            for (int edits = random.bounded(0, 6); edits > 0 && !haystack.isEmpty(); --edits)
                haystack[random.bounded(haystack.size())] = alphabet.at(random.bounded(alphabet.size()));
            // Every seventh round drops the planted copy for an unrelated text of 0 to 29
            // characters, which may be shorter than the needle or empty.
            if (round % 7 == 0)
                haystack = text(random.bounded(0, 30));
            double plainSimilarity = 0;
            const QString expected = plainBestWindow(needle, haystack, &plainSimilarity);
            const SubstringMatch match = findBestMatchingSubstring(needle, haystack);
            // Similarities are compared only where a search takes place. For a needle that is not
            // shorter, the plain search sets 0 without measuring, so there only the chosen text
            // has to agree.
            if (graphemes(needle).size() < graphemes(haystack).size())
                QCOMPARE(match.similarity, plainSimilarity);
            QVERIFY2(match.best == expected,
                     qPrintable(QStringLiteral("needle %1 haystack %2: %3 instead of %4")
                                    .arg(needle, haystack, match.best, expected)));
        }
    }

    void overlongTextsAreNotSearched()
    {
        // Ten characters over the limit. The search must report tooLong as its outcome, and the
        // analysis must end without asking the service and give the length as its last log line.
        const QString haystack(maxSearchedLength + 10, QLatin1Char('x'));
        const SubstringMatch match = findBestMatchingSubstring(QStringLiteral("abc"), haystack);
        QCOMPARE(match.outcome, SubstringMatch::Outcome::tooLong);
        const CorrectionVerdict verdict = analyseCorrection(QStringLiteral("abc"), haystack);
        QVERIFY(!verdict.askService);
        QVERIFY(verdict.log.last().contains(QStringLiteral("文本过长")));
    }

    // Real corrections into homophones or near-homophones pass the pinyin
    // gate; words the user replaced by something else stay below it. The
    // table holds polyphonic characters whose reading the transliteration
    // picks without context (行, 长, 重, 乐).
    void pinyinGateSeparatesCorrectionsFromNoise_data()
    {
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("passes");
        QTest::newRow("name homophone 张珊 → 张三") << "张珊" << "张三" << true;
        QTest::newRow("term homophone 在线 → 再现") << "在线" << "再现" << true;
        QTest::newRow("near homophone 机器 → 机气") << "机器" << "激起" << true;
        QTest::newRow("brand near homophone 派林诺 → 帕林诺") << "派林诺" << "帕林诺" << true;
        // Both words sound the same in speech, so the pair has to pass whichever reading the
        // transliteration picks for 行.
        QTest::newRow("polyphonic 银行 → 因航") << "银行" << "因航" << true;
        QTest::newRow("polyphonic 长城 → 常城") << "长城" << "常城" << true;
        QTest::newRow("polyphonic 重庆 → 崇庆") << "重庆" << "崇庆" << true;
        QTest::newRow("polyphonic 音乐 → 音月") << "音乐" << "音月" << true;
        // Latin text takes the same gate. Letters come out in lower case, as the ABC row further
        // down shows, so these meet as "jason" and "json".
        QTest::newRow("English mis-hearing") << "Jason" << "JSON" << true;
        QTest::newRow("unrelated word 北京 → 上海") << "北京" << "上海" << false;
        QTest::newRow("unrelated word 苹果 → 电脑") << "苹果" << "电脑" << false;
        QTest::newRow("unrelated word 开会 → 吃饭") << "开会" << "吃饭" << false;
        QTest::newRow("rewritten clause") << "我们下午开会" << "周末去爬山" << false;
        QTest::newRow("unrelated English") << "meeting" << "holiday" << false;
        QTest::newRow("polyphonic against unrelated 银行 → 邮局") << "银行" << "邮局" << false;
    }
    void pinyinGateSeparatesCorrectionsFromNoise()
    {
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        QFETCH(bool, passes);
        const double similarity = pinyinSimilarity(wrong, right);
        // Reaching the threshold exactly counts as passing. Comparing the two booleans makes a row
        // fail in both directions, so moving the threshold to admit one pair shows up if it lets
        // in an unrelated one.
        QVERIFY2((similarity >= pinyinSimilarityThreshold) == passes,
                 qPrintable(QStringLiteral("%1 (%2) vs %3 (%4): %5")
                                .arg(wrong, pinyinOf(wrong), right, pinyinOf(right))
                                .arg(similarity)));
    }

    // Each Han character's syllable is looked up once and reused; the rules
    // still read a character from the one after it where they do (重庆), and
    // every other text goes through them whole.
    void pinyinReadsEachTextAsTheRulesDo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("重 alone") << "重" << "zhong";
        QTest::newRow("重 before 庆") << "重庆" << "chong qing";
        QTest::newRow("重 elsewhere") << "重要" << "zhong yao";
        QTest::newRow("重庆 inside a sentence") << "我去重庆了" << "wo qu chong qing le";
        // This row runs after the 重庆 rows. A reading of chong kept from them must not be reused
        // here, where 重 is followed by 要.
        QTest::newRow("重 again after 重庆") << "重要的事" << "zhong yao de shi";
        QTest::newRow("秘 before 鲁") << "秘鲁" << "bi lu";
        QTest::newRow("秘 elsewhere") << "秘密" << "mi mi";
        // The first 藏 takes zang from the 文 after it; the last one has nothing after it and reads
        // cang. One text thus needs both readings of the same character.
        QTest::newRow("藏 before 文, 藏 elsewhere") << "藏文西藏" << "zang wen xi cang";
        QTest::newRow("letters before Han") << "ABC中国" << "abc zhong guo";
        QTest::newRow("letters after Han") << "中国ab" << "zhong guo ab";
        // The comma stays attached to the syllable before it, and the space goes before the next
        // syllable.
        QTest::newRow("punctuation between") << "中,国" << "zhong, guo";
        // The space of the text also serves as the separator, so the result holds one space, not
        // two.
        QTest::newRow("space between") << "中 国" << "zhong guo";
        QTest::newRow("outside the basic plane") << QString::fromUtf8("𠀀𠀁") << "he qi";
        QTest::newRow("a combining mark on a Han character") << QString::fromUtf8("中\u0301国") << "zhong guo";
        // An emoji passes through unchanged and gets no spaces around it, unlike a Latin letter
        // next to a Han character.
        QTest::newRow("an emoji between") << QString::fromUtf8("中😀国") << QString::fromUtf8("zhong😀guo");
        QTest::newRow("a compatibility ideograph") << QString::fromUtf8("豈") << "qi";
        QTest::newRow("a parenthesised ideograph") << QString::fromUtf8("㈠") << "(yi)";
    }
    void pinyinReadsEachTextAsTheRulesDo()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        QCOMPARE(pinyinOf(text), pinyin);
        QCOMPARE(pinyinOf(text), pinyin); // again, from what the first call kept
    }

    // A long Chinese text read character by character must read as the rules
    // read it whole: a Latin letter after it makes the rules take the text
    // whole, with a space before the letter.
    void aLongChineseTextReadsAsTheRulesReadIt()
    {
        QRandomGenerator random(11);
        // The set includes both halves of 重庆, 秘鲁 and 藏文, so random neighbours can form pairs in
        // which one character changes the reading of another.
        const QString characters = QStringLiteral("的一是在不了有和人这中大为上个国我以要他时来用们生到作地重庆长行乐藏秘鲁文沈阳𠀀");
        // Picking by code point keeps the last character, a surrogate pair, in one piece.
        const QList<uint> codePoints = characters.toUcs4();
        QString text;
        for (int i = 0; i < 2000; ++i) {
            const char32_t c = codePoints.at(random.bounded(int(codePoints.size())));
            text += QString::fromUcs4(&c, 1);
        }
        const QString whole = pinyinOf(text + QLatin1Char('a'));
        // Makes sure the two characters cut off below are exactly the added space and letter;
        // otherwise the cut could remove part of the last syllable.
        QVERIFY(whole.endsWith(QStringLiteral(" a")));
        QCOMPARE(pinyinOf(text), whole.chopped(2));
    }

    void analysisGates_data()
    {
        QTest::addColumn<QString>("injected");
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<bool>("askService");
        // A part of the last log line, which names the gate that ended the analysis. Without it a
        // row could pass by being refused for another reason.
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("only punctuation differs") << "今天开会。" << "今天开会" << false << "第1关";
        QTest::newRow("only spaces differ") << "hello world" << "helloworld" << false << "第1关";
        QTest::newRow("pure insertion") << "我去公园" << "我们去公园" << false << "纯插入";
        QTest::newRow("pure deletion") << "我们去公园" << "我去公园" << false << "纯删除";
        // An emptied field counts as a deletion of everything and stops there, so no pair with an
        // empty right side is proposed.
        QTest::newRow("empty final text") << "我们去公园" << "" << false << "纯删除";
        QTest::newRow("homophone correction") << "我和张珊去公园" << "我和张三去公园" << true << "通过规则前置";
        // The words differ in sound (bei jing, shang hai), so the pair gets through the earlier
        // checks and is stopped by the pinyin gate.
        QTest::newRow("unrelated replacement") << "我们去北京吧" << "我们去上海吧" << false << "第4关";
        QTest::newRow("framed by symbols") << "张珊" << "|<张三>|" << true << "通过规则前置";
        QTest::newRow("a longer screen line is cut to the field")
            << "我和张珊去公园" << "文件 编辑 我和张三去公园 帮助" << true << "通过规则前置";
        // The reverse of the row above: here the dictated text is the longer one and is cut to the
        // part that matches the screen, or the missing first sentence would land in the
        // difference.
        QTest::newRow("a longer field is cut to what the screen shows")
            << "第一句话很长。我和张珊去公园" << "我和张三去公园" << true << "通过规则前置";
    }
    void analysisGates()
    {
        QFETCH(QString, injected);
        QFETCH(QString, finalText);
        QFETCH(bool, askService);
        QFETCH(QString, lastLine);
        const CorrectionVerdict verdict = analyseCorrection(injected, finalText);
        QCOMPARE(verdict.askService, askService);
        QVERIFY2(verdict.log.last().contains(lastLine), qPrintable(verdict.log.join(u'\n')));
    }

    // The analysis splits each text into characters once and cuts runs out
    // of the split; a run must split as its own text would.
    void aRunOfCharactersSplitsAsItsOwnText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("family emoji") << QString::fromUtf8("a👨‍👩‍👧b👨‍👩‍👦");
        // A flag is a pair of regional indicators. The lone one after x is a character of its own,
        // so the text has 4.
        QTest::newRow("flags") << QString::fromUtf8("🇨🇳🇺🇸x🇯");
        QTest::newRow("combining marks") << QString::fromUtf8("cafe\u0301 nai\u0308ve");
        // A combining mark cannot join a line break, so it stands alone here. A run starting at
        // the mark must split the same way.
        QTest::newRow("a mark after a line break") << QString::fromUtf8("a\n\u0301b");
        QTest::newRow("outside the basic plane") << QString::fromUtf8("𠀀张𠀁三");
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb\nc");
    }
    void aRunOfCharactersSplitsAsItsOwnText()
    {
        QFETCH(QString, text);
        const GraphemeText split(text);
        QCOMPARE(split.size(), graphemes(text).size());
        // Goes through every run, the empty ones included; at first == size() only the empty run
        // is left. The work grows steeply with the length, so rows should stay short.
        for (qsizetype first = 0; first <= split.size(); ++first) {
            for (qsizetype count = 0; first + count <= split.size(); ++count) {
                const GraphemeText run = split.mid(first, count);
                QCOMPARE(run.text(), graphemes(text).mid(first, count).join(QString()));
                // Splits the text of the run afresh. This catches a run whose characters would
                // merge or part differently once cut from their neighbours.
                const QStringList clusters = graphemes(run.text());
                QCOMPARE(run.size(), clusters.size());
                for (qsizetype i = 0; i < run.size(); ++i)
                    QCOMPARE(run.at(i).toString(), clusters.at(i));
            }
        }
    }

    // The proposed pair is made of whole characters as the user sees them.
    void theProposedPairIsWholeCharacters_data()
    {
        QTest::addColumn<QString>("injected");
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::newRow("beside a family emoji")
            << QString::fromUtf8("我和张珊👨‍👩‍👧去公园") << QString::fromUtf8("我和张三👨‍👩‍👧去公园") << "珊" << "三";
        // The screen line is first cut to the field. A cut through the flag's two indicators would
        // leave a stray half in the pair.
        QTest::newRow("beside a flag, the screen line longer")
            << QString::fromUtf8("🇨🇳我和张珊去公园") << QString::fromUtf8("聊天 🇨🇳我和张三去公园 发送") << "珊" << "三";
        // Both characters read "he", so the pair gets past the pinyin gate and the test reaches
        // the pair itself. The wrong side must hold the full surrogate pair.
        QTest::newRow("a character outside the basic plane")
            << QString::fromUtf8("我和𠀀去公园") << QString::fromUtf8("我和和去公园") << QString::fromUtf8("𠀀") << "和";
        // The two spellings of the letter look alike but differ as text. The pair must carry the
        // letter with its mark, not the bare mark.
        QTest::newRow("a combining mark stays on its letter")
            << QString::fromUtf8("I met Jose\u0301 today") << QString::fromUtf8("I met Jos\u00e9 today")
            << QString::fromUtf8("e\u0301") << QString::fromUtf8("\u00e9");
    }
    void theProposedPairIsWholeCharacters()
    {
        QFETCH(QString, injected);
        QFETCH(QString, finalText);
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        const CorrectionVerdict verdict = analyseCorrection(injected, finalText);
        QVERIFY2(verdict.askService, qPrintable(verdict.log.join(u'\n')));
        QCOMPARE(verdict.wrong, wrong);
        QCOMPARE(verdict.right, right);
    }

    // What the user typed reaches the log only as lengths and the proposed pair.
    void theLogHoldsLengthsAndThePairOnly()
    {
        // The secret part is the same in both texts, so it lies outside the pair and has no reason
        // to appear in the log.
        const QString injected = QStringLiteral("密码是秘密口令 我和张珊去公园");
        const QString typed = QStringLiteral("密码是秘密口令 我和张三去公园");
        const CorrectionVerdict verdict = analyseCorrection(injected, typed);
        QVERIFY(verdict.askService);
        const QString log = verdict.log.join(QLatin1Char('\n'));
        QVERIFY(!log.contains(QStringLiteral("秘密口令")));
        QVERIFY(!log.contains(QStringLiteral("公园")));
        QVERIFY(log.contains(QStringLiteral("\"珊\"→\"三\"")));
    }

    void pairRule_data()
    {
        QTest::addColumn<QByteArray>("pairs");
        QTest::addColumn<QStringList>("queued"); // "wrong>right"
        QTest::addColumn<int>("skippedAsKnown");
        QTest::newRow("one pair")
            << QByteArray(R"([{"wrong":"张珊","right":"张三"}])") << QStringList{QStringLiteral("张珊>张三")} << 0;
        // In order: wrong is a number, wrong is absent, wrong is empty, both sides are equal, and
        // the entry is no object. The last pair must still come through, and none of the others
        // counts as a known hot word.
        QTest::newRow("malformed, empty and equal pairs are skipped one by one")
            << QByteArray(R"([{"wrong":1,"right":"a"},{"right":"b"},{"wrong":"","right":"c"},
                              {"wrong":"d","right":"d"},"e",{"wrong":"f","right":"g"}])")
            << QStringList{QStringLiteral("f>g")} << 0;
        QTest::newRow("a hot word with a wrong form is skipped")
            << QByteArray(R"([{"wrong":"派林","right":"帕林诺"}])") << QStringList{} << 1;
        // The wrong form "X" matches nothing stored, so the pair is recognised by its right side
        // alone.
        QTest::newRow("a hot word with an empty wrong form is skipped too")
            << QByteArray(R"([{"wrong":"X","right":"空形式"}])") << QStringList{} << 1;
        QTest::newRow("a manual hot word without a wrong form is queued")
            << QByteArray(R"([{"wrong":"派森","right":"Python"}])") << QStringList{QStringLiteral("派森>Python")} << 0;
        QTest::newRow("the same pair twice is queued twice")
            << QByteArray(R"([{"wrong":"a","right":"b"},{"wrong":"a","right":"b"}])")
            << QStringList{QStringLiteral("a>b"), QStringLiteral("a>b")} << 0;
    }
    void pairRule()
    {
        QFETCH(QByteArray, pairs);
        QFETCH(QStringList, queued);
        QList<HotWord> words;
        HotWord learned;
        learned.text = QStringLiteral("帕林诺");
        learned.wrongForm = QStringLiteral("派林");
        learned.source = HotWord::Source::learned;
        HotWord emptyForm;
        emptyForm.text = QStringLiteral("空形式");
        // Assigned on purpose, where the manual word below leaves the field untouched: the rows
        // expect this word to be skipped and Python to be queued.
        emptyForm.wrongForm = QString();
        emptyForm.source = HotWord::Source::learned;
        HotWord manual;
        manual.text = QStringLiteral("Python");
        manual.source = HotWord::Source::manual;
        words << learned << emptyForm << manual;

        QStringList log;
        // JSON that fails to parse becomes an empty array. The rows that queue nothing also expect
        // one skip line, so a typo in a row cannot pass unnoticed.
        const QList<SuggestionPair> suggestions =
            suggestionsFromPairs(QJsonDocument::fromJson(pairs).array(), words, log);
        QStringList got;
        for (const SuggestionPair &pair : suggestions)
            got << pair.wrong.value_or(QString()) + QLatin1Char('>') + pair.right;
        QCOMPARE(got, queued);
        QFETCH(int, skippedAsKnown);
        QCOMPARE(log.filter(QStringLiteral("跳过已有热词")).size(), skippedAsKnown);
    }
};

QTEST_GUILESS_MAIN(TestCorrectionAnalysis)
#include "tst_correctionanalysis.moc"
