/*
 * Replays a short list of hot-word edits into a fresh store and checks what
 * SessionVocabulary::gather then reads from the prompt store and the hot-word store. Each data row
 * holds the selected engines, the edits in order and the vocabulary expected from them. The test
 * body applies the edits one by one, because the outcome depends on their order as well as their
 * content.
 */
#include "speech/SessionVocabulary.h"
#include "shared/Settings.h"
#include "speech/HotWordStore.h"
#include "speech/PromptStore.h"
#include "TestEnvironment.h"

#include <QTemporaryDir>
#include <QTest>

// One change to the hot-word library, in the order the user made them: a
// word typed in the settings, or one learned from an accepted correction of
// what was heard.
struct Step
{
    QString word;
    // Picks the store call that replays the step: addWord when true, addLearnedPair when false.
    bool typed = false;
    // Read only for learned steps; nullopt stands for a learned word that has no mis-heard form.
    std::optional<QString> heardAs;
};
using Steps = QList<Step>;
using Engines = QSet<ASRProvider>;
// QTest carries column values through the meta-type system, so the types used with addColumn and
// QFETCH are declared to it.
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Engines)
Q_DECLARE_METATYPE(SessionVocabulary)

namespace {

Step typed(const QString &word)
{
    return {word, true, std::nullopt};
}

Step learned(const QString &word, const std::optional<QString> &heardAs = std::nullopt)
{
    return {word, false, heardAs};
}

} // namespace

// A live dictation and the re-recognition of a stored recording both start
// their session with what this gathers, so both send the service the same
// words in the same order.
class TestSessionVocabulary : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void gatheredFromTheStores_data()
    {
        QTest::addColumn<Engines>("selected");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<SessionVocabulary>("expected");
        const QString a = QStringLiteral("帕里诺"), b = QStringLiteral("Kubernetes"), c = QStringLiteral("QCoro"),
                      d = QStringLiteral("Qt");
        // The expected braces list engines, manual words, automatic words, then replacements as
        // pairs of mis-heard form and word.
        QTest::newRow("an empty library sends the engine alone")
            << Engines{ASRProvider::doubao} << Steps{} << SessionVocabulary{{QStringLiteral("doubao")}, {}, {}, {}};
        QTest::newRow("no engine selected sends no engine")
            << Engines{} << Steps{typed(a)} << SessionVocabulary{{}, {a}, {}, {}};
        // The edits interleave b, a, d, c, and come out as typed {a, c} and learned {b, d}. Only b
        // was given a mis-heard form, so there is one replacement.
        QTest::newRow("typed and learned words apart, each in the order added")
            << Engines{ASRProvider::qwenASR}
            << Steps{learned(b, QStringLiteral("酷伯")), typed(a), learned(d), typed(c)}
            << SessionVocabulary{{QStringLiteral("qwen-asr")}, {a, c}, {b, d}, {{QStringLiteral("酷伯"), b}}};
        QTest::newRow("a learned word corrected again stays with the learned words")
            << Engines{ASRProvider::zhipu} << Steps{learned(b), learned(b, QStringLiteral("酷伯")), typed(a)}
            << SessionVocabulary{{QStringLiteral("zhipu")}, {a}, {b}, {{QStringLiteral("酷伯"), b}}};
        // Typing a moves it out of the learned list, leaving {b} there, while the pair recorded
        // earlier still yields its replacement.
        QTest::newRow("a learned word typed later is a typed word and keeps its mis-heard form")
            << Engines{ASRProvider::stepfun} << Steps{learned(a, QStringLiteral("怕里诺")), learned(b), typed(a)}
            << SessionVocabulary{{QStringLiteral("stepfun")}, {a}, {b}, {{QStringLiteral("怕里诺"), a}}};
        QTest::newRow("a typed word corrected later gains a mis-heard form")
            << Engines{ASRProvider::iflytek} << Steps{typed(a), learned(a, QStringLiteral("怕里诺"))}
            << SessionVocabulary{{QStringLiteral("iflytek")}, {a}, {}, {{QStringLiteral("怕里诺"), a}}};
        // Both words still count as learned; only their replacement pairs are dropped.
        QTest::newRow("a mis-heard form equal to its word or blank is no replacement")
            << Engines{ASRProvider::doubao} << Steps{learned(d, d), learned(c, QStringLiteral("  "))}
            << SessionVocabulary{{QStringLiteral("doubao")}, {}, {d, c}, {}};
        // Both b and d claim 酷伯, and d was added later, so the pair points to d while b stays
        // among the learned words. 啊 was added last yet comes first, so the pairs do not follow
        // the order of adding.
        QTest::newRow("replacements in the order of their mis-heard forms; on a shared form the later word wins")
            << Engines{ASRProvider::doubao}
            << Steps{learned(b, QStringLiteral("酷伯")), learned(c, QStringLiteral("扣肉")), learned(d, QStringLiteral("酷伯")),
                     learned(a, QStringLiteral("啊"))}
            << SessionVocabulary{{QStringLiteral("doubao")},
                                 {},
                                 {b, c, d, a},
                                 {{QStringLiteral("啊"), a}, {QStringLiteral("扣肉"), c}, {QStringLiteral("酷伯"), d}}};
    }
    void gatheredFromTheStores()
    {
        QFETCH(Engines, selected);
        QFETCH(Steps, steps);
        QFETCH(SessionVocabulary, expected);
        // The rows share m_dir, so the file is named after the row's tag; with one common file,
        // words saved by one row could turn up in the next. A tag therefore has to be usable as a
        // file name.
        const QString iniPath = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".conf"));
        Settings settings(iniPath);
        PromptStore prompts(settings);
        prompts.setHighPrecisionSelectedEngines(selected);
        HotWordStore hotWords(settings);
        for (const Step &step : steps) {
            if (step.typed)
                hotWords.addWord(step.word);
            else
                hotWords.addLearnedPair(step.heardAs, step.word);
        }
        const SessionVocabulary gathered = SessionVocabulary::gather(prompts, hotWords);
        // Comparing field by field first makes a failure name the list that differs; the
        // whole-value comparison at the end also exercises the type's own equality.
        QCOMPARE(gathered.engines, expected.engines);
        QCOMPARE(gathered.manualWords, expected.manualWords);
        QCOMPARE(gathered.autoWords, expected.autoWords);
        QCOMPARE(gathered.replacements, expected.replacements);
        QCOMPARE(gathered, expected);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestSessionVocabulary)
#include "tst_sessionvocabulary.moc"
