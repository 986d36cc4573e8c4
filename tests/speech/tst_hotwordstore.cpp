/*
 * Drives HotWordStore through typed words, learned correction pairs, removal and reload, and
 * checks word order, source, counts and times. Stores built here read a clock that the tests set,
 * and keep their words in a settings file inside a temporary directory. A usual test fills
 * settings or seeds a store, performs one step, then compares the word list; tests of persistence
 * then reload the settings and build a fresh store. Because init() gives each test function or
 * data row an empty file and a fixed time, the cases do not depend on the order in which they run.
 */
#include "speech/HotWordStore.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

// How a test fills the library before the step under test.
enum class Kind { manual, learned, confirmed };
// One word to put in the library, in the order in which seed() adds it. The two-value form {text,
// kind} used in the data tables leaves the last field false, so such a seed gets a moment of its
// own.
struct Seed
{
    QString text;
    Kind kind;
    // When true, seed() leaves the clock alone, so this word shares its trigger time with the one
    // before it. That is how a tie between two words is set up.
    bool sameMomentAsPrevious = false;
};
using Seeds = QList<Seed>;
// Lets a whole seed list be a column type, so that addColumn and QFETCH can carry it through the
// data table inside a QVariant.
Q_DECLARE_METATYPE(Seeds)

class TestHotWordStore : public QObject
{
    Q_OBJECT
private:
    // One directory serves the whole test object, which is why init() has to delete the settings
    // file between cases.
    QTemporaryDir m_dir;
    // The time the stores see. It stands still unless a test or seed() moves it, so timestamps can
    // be compared for exact equality.
    QDateTime m_now;
    std::unique_ptr<Settings> m_settings;

    QString iniPath() const { return m_dir.filePath(QStringLiteral("settings.conf")); }

    // The lambda reads m_now when it is called, not when the store is made, so moving m_now later
    // also changes the time for a store that already exists. The store is given the Settings
    // object current at this moment; after relaunchSettings() the tests make a new store for their
    // checks.
    std::unique_ptr<HotWordStore> makeStore()
    {
        return std::make_unique<HotWordStore>(*m_settings, [this] { return m_now; });
    }

    // Writes the settings file and reads it again, as a relaunch does.
    void relaunchSettings()
    {
        // Has to come before the next statement: the new Settings object is constructed while the
        // old one still exists, so values not yet written out would be absent from what it reads.
        m_settings->sync();
        m_settings = std::make_unique<Settings>(iniPath());
    }

    // Each seed one second after the previous one (unless it is marked as
    // added in the same moment), so that the first seeds are the least
    // recently triggered.
    void seed(HotWordStore &store, const Seeds &seeds)
    {
        for (const Seed &s : seeds) {
            // For three plain seeds starting at 09:00:00 the words are stamped 09:00:01, 09:00:02
            // and 09:00:03, and the clock ends at 09:00:04.
            if (!s.sameMomentAsPrevious)
                m_now = m_now.addSecs(1);
            if (s.kind == Kind::manual) {
                // Goes through the ordinary entry point, so the store's limit of 20 manual words
                // applies here as well. A seed list with more manual words than that would come
                // out shorter than it was written.
                store.addWord(s.text);
            } else {
                // The first pair makes the word learned, with a correction count of 1. A second
                // pair for the same text raises the count to 2, which makes it confirmed. The
                // "wrong-" prefix gives each word a wrong form that differs from its text, and
                // manualLimit() expects exactly that form.
                store.addLearnedPair(QStringLiteral("wrong-") + s.text, s.text);
                if (s.kind == Kind::confirmed)
                    store.addLearnedPair(std::nullopt, s.text);
            }
        }
        // Puts the step under test later than the last seed, so a time written by that step can be
        // told from a seeded one.
        m_now = m_now.addSecs(1);
    }

    // Texts count from zero: prefix "m" with count 3 gives m0, m1 and m2. A count of 0 gives an
    // empty list.
    static Seeds numbered(const QString &prefix, int count, Kind kind)
    {
        Seeds seeds;
        for (int i = 0; i < count; ++i)
            seeds.append({prefix + QString::number(i), kind});
        return seeds;
    }

    static QStringList texts(const HotWordStore &store) { return store.words(); }

private slots:
    // QTest calls this before each test function and again before each row of a data table.
    void init()
    {
        // The old object goes before the file does, so nothing it still holds can be written back
        // after the removal and leak into the next case.
        m_settings.reset();
        QFile::remove(iniPath());
        m_settings = std::make_unique<Settings>(iniPath());
        m_now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    }

    void addWord_data()
    {
        QTest::addColumn<Seeds>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("spaces and line breaks around a word are dropped")
            << Seeds{} << QStringLiteral(" \t张三\n ") << QStringList{QStringLiteral("张三")};
        QTest::newRow("ideographic spaces around a word are dropped")
            << Seeds{} << QStringLiteral("\u3000李四\u3000") << QStringList{QStringLiteral("李四")};
        QTest::newRow("white space only adds nothing") << Seeds{} << QStringLiteral(" \n\t ") << QStringList{};
        // addWord() takes its input as a single word. Cutting a typed list at commas is the work
        // of splitWords(), tested at the end.
        QTest::newRow("commas stay part of one word")
            << Seeds{} << QStringLiteral("甲，乙、丙,丁") << QStringList{QStringLiteral("甲，乙、丙,丁")};
        QTest::newRow("an existing manual word is skipped")
            << Seeds{{QStringLiteral("张三"), Kind::manual}, {QStringLiteral("李四"), Kind::manual}} << QStringLiteral("张三")
            << QStringList{QStringLiteral("张三"), QStringLiteral("李四")};
        QTest::newRow("case differs: a new word")
            << Seeds{{QStringLiteral("Parlino"),
                      Kind::manual}} << QStringLiteral("parlino") << QStringList{QStringLiteral("Parlino"),
                                                                                 QStringLiteral("parlino")};
        // The list is kept in the order of adding, not grouped by source: the learned word b stays
        // ahead of the manual word a.
        QTest::newRow("new words go to the end")
            << Seeds{{QStringLiteral("b"), Kind::learned}, {QStringLiteral("a"), Kind::manual}} << QStringLiteral("c")
            << QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
    }

    void addWord()
    {
        QFETCH(Seeds, before);
        QFETCH(QString, typed);
        QFETCH(QStringList, after);
        auto store = makeStore();
        seed(*store, before);
        store->addWord(typed);
        QCOMPARE(texts(*store), after);
        // Holds just for the rows in which the typed text was added. For a duplicate or blank
        // input both lists are equally long, and the last word, if there is one, comes from the
        // seeds.
        if (before.size() < after.size()) {
            const HotWord &last = store->hotWords().constLast();
            QCOMPARE(last.source, HotWord::Source::manual);
            QCOMPARE(last.correctionCount, 0);
            QCOMPARE(last.wrongForm, std::nullopt);
            QCOMPARE(last.createdAt, m_now);
        }
    }

    void manualLimit_data()
    {
        QTest::addColumn<int>("manualWords");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("20 manual words: a new word is refused") << 20 << QStringLiteral("new") << false;
        // Turning a learned word into a manual one uses up a manual place too, so it is refused at
        // 20 just as a new word is.
        QTest::newRow("20 manual words: a learned word is not upgraded") << 20 << QStringLiteral("learned") << false;
        QTest::newRow("19 manual words: a new word is added") << 19 << QStringLiteral("new") << true;
        QTest::newRow("19 manual words: a learned word becomes manual") << 19 << QStringLiteral("learned") << true;
    }

    void manualLimit()
    {
        QFETCH(int, manualWords);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        auto store = makeStore();
        // The learned word is seeded first and therefore sits at index 0. The library holds at
        // most 21 words here, far below maxCount, so a refusal can come from the manual limit but
        // not from a full library.
        seed(*store, Seeds{{QStringLiteral("learned"), Kind::learned}} + numbered(QStringLiteral("m"), manualWords,
                                                                                  Kind::manual));
        // A copy taken before the step: the refused rows compare it with the list afterwards, and
        // the upgrade row takes the original creation time from it.
        const QList<HotWord> before = store->hotWords();

        store->addWord(typed);

        if (!accepted) {
            // Compares the words themselves rather than their texts, so a refused "learned" must
            // also keep its source and not turn manual.
            QCOMPARE(store->hotWords(), before);
            return;
        }
        // Both accepted rows end at 19 + 1 = 20, one by adding a word and the other by changing
        // the source of an existing one.
        QCOMPARE(store->manualCount(), manualWords + 1);
        const int index = int(store->words().indexOf(typed));
        const HotWord &word = store->hotWords().at(index);
        QCOMPARE(word.source, HotWord::Source::manual);
        QCOMPARE(word.lastTriggeredAt, m_now);
        if (typed == QLatin1String("learned")) {
            // Upgraded in place, keeping what it learned.
            QCOMPARE(index, 0);
            QCOMPARE(word.wrongForm, QStringLiteral("wrong-learned"));
            QCOMPARE(word.correctionCount, 1);
            QCOMPARE(word.createdAt, before.first().createdAt);
        }
    }

    void eviction_data()
    {
        QTest::addColumn<Seeds>("library");
        QTest::addColumn<QString>("evicted");
        const Seeds manual = numbered(QStringLiteral("m"), 10, Kind::manual);
        // l0 and l1 were learned in the same moment: the one stored first goes.
        Seeds learned = numbered(QStringLiteral("l"), 80, Kind::learned);
        // seed() stamps l0 and then l1 without moving the clock, so time cannot decide between
        // them and their position in the list has to.
        learned[1].sameMomentAsPrevious = true;
        // 10 manual + 10 confirmed + 80 learned words make exactly 100. The manual and confirmed
        // words are older than l0, so the row also shows that the source is weighed before the
        // age.
        QTest::newRow("a full library drops the least recently triggered learned word, the earlier one on a tie")
            << Seeds(manual + numbered(QStringLiteral("c"), 10, Kind::confirmed) + learned) << QStringLiteral("l0");
        // 90 confirmed + 10 manual words are again 100. c0 would be the oldest, but the test
        // triggers it once more before the step, which leaves c1 as the least recent.
        QTest::newRow("without learned words the least recently triggered confirmed word goes")
            << Seeds(numbered(QStringLiteral("c"), 90, Kind::confirmed) + manual) << QStringLiteral("c1");
    }

    void eviction()
    {
        QFETCH(Seeds, library);
        QFETCH(QString, evicted);
        auto store = makeStore();
        seed(*store, library);
        QCOMPARE(store->hotWords().size(), HotWordStore::maxCount);
        // The first word, triggered again, is no longer the oldest of its kind.
        store->addLearnedPair(std::nullopt, library.first().text);
        m_now = m_now.addSecs(1);

        // The library holds 10 manual words, so this one passes the manual limit and reaches the
        // code that makes room for it.
        store->addWord(QStringLiteral("new"));

        QCOMPARE(store->hotWords().size(), HotWordStore::maxCount);
        QCOMPARE(store->words().constLast(), QStringLiteral("new"));
        QVERIFY(!store->words().contains(evicted));
        QVERIFY(store->words().contains(library.first().text));
    }

    void fullLibraryOfManualWordsDropsTheFirst()
    {
        // Migrating a legacy list does not apply the limit of 20 manual words, which makes it the
        // way to fill a library with 100 of them; addWord() would stop at 20.
        QStringList legacy;
        for (int i = 0; i < 100; ++i)
            legacy.append(QStringLiteral("w%1").arg(i));
        m_settings->setValue(SettingsKeys::hotWords, QVariant(legacy));
        auto store = makeStore();
        QCOMPARE(store->manualCount(), 100);

        // The new word is the sole learned one in a library of manual words. It must not be picked
        // for eviction itself, although learned words otherwise go first; w0 at the front makes
        // room instead.
        store->addLearnedPair(QStringLiteral("x"), QStringLiteral("learned"));

        QCOMPARE(store->words().size(), 100);
        QCOMPARE(store->words().first(), QStringLiteral("w1"));
        QCOMPARE(store->words().constLast(), QStringLiteral("learned"));
    }

    void learnedPairs()
    {
        auto store = makeStore();
        store->addLearnedPair(QStringLiteral(" 章三 "), QStringLiteral(" 张三 "));
        const QDateTime learnedAt = m_now;
        m_now = m_now.addSecs(60);
        // A different wrong form for the same text counts as another correction of that word. It
        // raises the count from 1 to 2 and moves the trigger time on by 60 seconds, but creates no
        // second entry.
        store->addLearnedPair(QStringLiteral("张山"), QStringLiteral("张三"));

        const HotWord confirmed = store->hotWords().at(0);
        QCOMPARE(confirmed.text, QStringLiteral("张三"));
        QCOMPARE(confirmed.correctionCount, 2);
        QCOMPARE(confirmed.source, HotWord::Source::confirmed);
        QCOMPARE(confirmed.wrongForm, QStringLiteral("章三")); // the first wrong form stays
        QCOMPARE(confirmed.createdAt, learnedAt);
        QCOMPARE(confirmed.lastTriggeredAt, m_now);

        // A typed word starts with no corrections and no wrong form. The pair that follows fills
        // in both, yet leaves the source manual, since a correction does not take a word away from
        // the user's own list.
        store->addWord(QStringLiteral("李四"));
        store->addLearnedPair(QStringLiteral("里四"), QStringLiteral("李四"));
        const HotWord manual = store->hotWords().at(1);
        QCOMPARE(manual.source, HotWord::Source::manual);
        QCOMPARE(manual.correctionCount, 1);
        QCOMPARE(manual.wrongForm, QStringLiteral("里四"));

        // A blank wrong form is stored as none, while the word itself is still added. In the next
        // call it is the word that is blank, and nothing is added.
        store->addLearnedPair(QStringLiteral("  "), QStringLiteral("王五"));
        QCOMPARE(store->hotWords().at(2).wrongForm, std::nullopt);
        store->addLearnedPair(std::nullopt, QStringLiteral(" \n"));
        QCOMPARE(store->hotWords().size(), 3);
        QCOMPARE(store->manualWords(), QStringList{QStringLiteral("李四")});
        // Covers both learned and confirmed words, in list order: 张三 has been corrected twice, 王五
        // once.
        QCOMPARE(store->autoWords(), QStringList({QStringLiteral("张三"), QStringLiteral("王五")}));
    }

    void replacementDict()
    {
        auto store = makeStore();
        // Two words share one wrong form, and a dictionary can hold just one of them: the word
        // later in the list wins. The pair "self" to "self" would replace a text with itself and
        // is left out, as is the typed word, which has no wrong form.
        store->addLearnedPair(QStringLiteral("same"), QStringLiteral("first"));
        store->addLearnedPair(QStringLiteral("same"), QStringLiteral("second"));
        store->addLearnedPair(QStringLiteral("self"), QStringLiteral("self"));
        store->addLearnedPair(QStringLiteral("wrong"), QStringLiteral("right"));
        store->addWord(QStringLiteral("typed"));
        const QHash<QString, QString> expected{{QStringLiteral("same"), QStringLiteral("second")},
                                               {QStringLiteral("wrong"), QStringLiteral("right")}};
        QCOMPARE(store->replacementDict(), expected);
    }

    void removeWord()
    {
        auto store = makeStore();
        seed(*store, {{QStringLiteral("a"), Kind::manual}, {QStringLiteral("b"), Kind::learned}, {QStringLiteral("c"),
                                                                                                  Kind::manual}});
        // Created after seeding, so the signals sent while filling the library are not counted.
        QSignalSpy changed(store.get(), &HotWordStore::hotWordsChanged);
        // With three words the valid indexes are 0 to 2. One below and one above that range must
        // change nothing and stay silent.
        store->removeWord(-1);
        store->removeWord(3);
        QCOMPARE(changed.size(), 0);
        store->removeWord(1);
        QCOMPARE(store->words(), QStringList({QStringLiteral("a"), QStringLiteral("c")}));
        store->clearAll();
        QVERIFY(store->hotWords().isEmpty());
        // One signal for removeWord(1) and one for clearAll(), which reports once and not per
        // word.
        QCOMPARE(changed.size(), 2);
        relaunchSettings();
        // Shows that the removal reached the settings file as well, not just the list in memory.
        QVERIFY(makeStore()->hotWords().isEmpty());
    }

    void storedFormSurvivesRelaunch()
    {
        // One day and half a second after the start of 2001 in UTC. Times are stored as seconds
        // counted from that start, so the JSON must hold 86400 + 0.5 = 86400.5; the half second
        // shows that milliseconds are not lost.
        m_now = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC);
        auto store = makeStore();
        store->addWord(QStringLiteral("手动"));
        store->addLearnedPair(QStringLiteral("错"), QStringLiteral("对"));
        const QList<HotWord> before = store->hotWords();
        relaunchSettings();

        const QJsonArray stored =
            QJsonDocument::fromJson(m_settings->stringValue(SettingsKeys::hotWordsV2).toUtf8()).array();
        QCOMPARE(stored.size(), 2);
        const QJsonObject manual = stored.at(0).toObject();
        QCOMPARE(manual.value(QStringLiteral("createdAt")).toDouble(), 86400.5);
        QCOMPARE(manual.value(QStringLiteral("lastTriggeredAt")).toDouble(), 86400.5);
        QCOMPARE(manual.value(QStringLiteral("source")).toString(), QStringLiteral("manual"));
        QCOMPARE(manual.value(QStringLiteral("correctionCount")).toInt(), 0);
        // A word without a wrong form omits the key altogether. Reading accepts an explicit null
        // as well, which unreadableStoredValue() covers.
        QVERIFY(!manual.contains(QStringLiteral("wrongForm")));
        QCOMPARE(stored.at(1).toObject().value(QStringLiteral("wrongForm")).toString(), QStringLiteral("错"));

        // The learned word is among those compared. It survives because the first store already
        // did the one-time clearing of learned words, so the second one does not repeat it.
        QCOMPARE(makeStore()->hotWords(), before);
    }

    void legacyListMigrates()
    {
        QStringList legacy;
        for (int i = 0; i < 30; ++i)
            legacy.append(QStringLiteral("词%1").arg(i));
        // Migration copies the list as it is: the blanks around this entry stay, and the next line
        // makes 词5 appear twice. addWord() would have trimmed the one and skipped the other.
        legacy[3] = QStringLiteral(" padded ");
        legacy[4] = legacy[5];
        // The legacy list is stored here as JSON text, whereas
        // fullLibraryOfManualWordsDropsTheFirst() stores a plain string list. Both forms have to
        // load.
        m_settings->setValue(SettingsKeys::hotWords, StoredJsonText(legacy));
        relaunchSettings();

        auto store = makeStore();
        QCOMPARE(store->words(), legacy);
        QCOMPARE(store->manualCount(), 30);
        for (const HotWord &word : store->hotWords()) {
            QCOMPARE(word.correctionCount, 0);
            QCOMPARE(word.createdAt, m_now);
            QCOMPARE(word.lastTriggeredAt, m_now);
        }
        // The old key is gone after migration, so the reload below can find the words just in
        // their new form.
        QVERIFY(!m_settings->contains(SettingsKeys::hotWords));
        relaunchSettings();
        QCOMPARE(makeStore()->words(), legacy);
    }

    void firstLaunchClearsOldLearnedWordsOnce()
    {
        // Builds entries with the store's own toJson(), so the stored value has the format that
        // the loader expects.
        const auto word = [this](const QString &text, HotWord::Source source) {
            return HotWord{text, QStringLiteral("w"), source, 1, m_now, m_now}.toJson();
        };
        m_settings->setValue(SettingsKeys::hotWordsV2,
                             QString::fromUtf8(QJsonDocument(QJsonArray{
                                 word(QStringLiteral("learned"), HotWord::Source::learned),
                                 word(QStringLiteral("manual1"), HotWord::Source::manual),
                                 word(QStringLiteral("confirmed"), HotWord::Source::confirmed),
                                 word(QStringLiteral("manual2"), HotWord::Source::manual),
                             }).toJson()));
        {
            // The flag hotWordsV3ClearAuto is not set yet, so loading drops the learned and the
            // confirmed word, keeps the manual ones in their order, and sets the flag. The inner
            // block ends the store's life before relaunchSettings() replaces the Settings object
            // it was made from.
            auto store = makeStore();
            QCOMPARE(store->words(), QStringList({QStringLiteral("manual1"), QStringLiteral("manual2")}));
            QVERIFY(m_settings->boolValue(SettingsKeys::hotWordsV3ClearAuto));
            // Learned after the clearing, so it has to be present after the relaunch; if the flag
            // were ignored, this word would disappear at each start.
            store->addLearnedPair(QStringLiteral("x"), QStringLiteral("kept"));
        }
        relaunchSettings();
        QCOMPARE(makeStore()->words(), QStringList({QStringLiteral("manual1"), QStringLiteral("manual2"),
                                                    QStringLiteral("kept")}));
    }

    void unreadableStoredValue_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<bool>("setAside");
        // A valid stored word with a place for its text. One time is fractional and the other a
        // whole number, and both have to be accepted. The rows below damage or extend copies of
        // it.
        const QString good = QStringLiteral(
            R"({"text":"%1","source":"manual","correctionCount":0,"createdAt":1.5,"lastTriggeredAt":2})");
        const auto array = [](const QStringList &items) {
            return QVariant(QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'));
        };
        QTest::newRow("one bad word keeps the others")
            << array({good.arg(QStringLiteral("a")), QStringLiteral(R"({"text":5})"), good.arg(QStringLiteral("b"))})
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << true;
        QTest::newRow("a word of an unknown source is left out")
            << array({good.arg(QStringLiteral("a")),
                      QString(good.arg(QStringLiteral("b"))).replace(QStringLiteral("manual"), QStringLiteral("imported"))})
            << QStringList{QStringLiteral("a")} << true;
        // The pattern ":0," occurs once in the template, at correctionCount, so just that value
        // becomes 0.5. The word is rejected, not rounded.
        QTest::newRow("a fractional correction count is left out")
            << array({QString(good.arg(QStringLiteral("a"))).replace(QStringLiteral(":0,"), QStringLiteral(":0.5,")),
                      good.arg(QStringLiteral("b"))}) << QStringList{QStringLiteral("b")} << true;
        const QString whole = array({good.arg(QStringLiteral("a")), good.arg(QStringLiteral("b")), good.arg(QStringLiteral("c")),
                                     good.arg(QStringLiteral("d"))}).toString();
        // The text is cut right after "c" and its comma: three characters for the quoted letter
        // plus one. What remains ends in an unfinished third object, so a and b load while c and d
        // are lost.
        QTest::newRow("a list cut short keeps its whole words")
            << QVariant(whole.left(whole.indexOf(QStringLiteral("\"c\"")) + 4)) << QStringList{QStringLiteral("a"), QStringLiteral("b")}
            << true;
        // The 20 characters overwritten run from the opening quote of "b" through the word manual,
        // and leave that value's closing quote standing. The damaged object therefore has an
        // unpaired quote, and the loader still has to find c and d behind it.
        QTest::newRow("NULs over a word keep the words around it")
            << QVariant(QString(whole).replace(whole.indexOf(QStringLiteral("\"b\"")), 20, QString(20, QChar(0))))
            << QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")} << true;
        // No word can be recovered here, so the list stored under the older key is used. The test
        // body writes that key for all rows; where words do load, it must not show up in the
        // result.
        QTest::newRow("text that is no JSON falls back to the legacy list")
            << QVariant(QStringLiteral("{not json")) << QStringList{QStringLiteral("legacy")} << true;
        QTest::newRow("extra keys of a newer version are ignored")
            << array({QString(good.arg(QStringLiteral("a"))).replace(QLatin1String("{"), QLatin1String(R"({"colour":"red",)"))}) << QStringList{QStringLiteral("a")} << false;
        QTest::newRow("a null wrong form counts as none")
            << array({QString(good.arg(QStringLiteral("a"))).replace(QLatin1String("{"), QLatin1String(R"({"wrongForm":null,)"))}) << QStringList{QStringLiteral("a")} << false;
        // The same JSON held as a byte array instead of a string. It counts as readable, so
        // nothing is set aside.
        QTest::newRow("bytes written by another build load")
            << QVariant(array({good.arg(QStringLiteral("a"))}).toString().toUtf8()) << QStringList{QStringLiteral("a")} << false;
    }

    void unreadableStoredValue()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, loaded);
        QFETCH(bool, setAside);
        // Marks the one-time clearing as done, so that what is missing from the result is missing
        // because of the damage.
        m_settings->setValue(SettingsKeys::hotWordsV3ClearAuto, true);
        m_settings->setValue(SettingsKeys::hotWords, StoredJsonText({QStringLiteral("legacy")}));
        m_settings->setValue(SettingsKeys::hotWordsV2, stored);
        relaunchSettings();

        auto store = makeStore();
        QCOMPARE(store->words(), loaded);
        QCOMPARE(m_settings->contains(SettingsKeys::hotWordsV2Unreadable), setAside);
        if (setAside)
            QCOMPARE(m_settings->value(SettingsKeys::hotWordsV2Unreadable), stored);
        // Adding a word makes the store save its list over the damaged value. The copy set aside
        // must come through that save unchanged, and the words that were recovered must now load
        // normally together with the new one.
        store->addWord(QStringLiteral("later"));
        relaunchSettings();
        if (setAside)
            QCOMPARE(m_settings->value(SettingsKeys::hotWordsV2Unreadable), stored);
        QCOMPARE(makeStore()->words(), loaded + QStringList{QStringLiteral("later")});
    }

    // A list damaged again after an earlier one was kept aside: both copies
    // stay, each under a setting of its own, and the store names the new one.
    void secondDamagedListKeepsTheFirstCopy()
    {
        m_settings->setValue(SettingsKeys::hotWordsV3ClearAuto, true);
        const QVariant first(QStringLiteral("{first damage"));
        const QVariant second(QStringLiteral("{second damage"));
        m_settings->setValue(SettingsKeys::hotWordsV2, first);
        relaunchSettings();
        QCOMPARE(makeStore()->setAsideKey(), SettingsKeys::hotWordsV2Unreadable);

        m_settings->setValue(SettingsKeys::hotWordsV2, first); // not saved over yet: kept and told already
        relaunchSettings();
        // The damaged value equals the copy already kept, so no second copy is made and the empty
        // key says there is nothing new to report.
        QCOMPARE(makeStore()->setAsideKey(), QString());

        m_settings->setValue(SettingsKeys::hotWordsV2, second);
        relaunchSettings();
        QCOMPARE(makeStore()->setAsideKey(), SettingsKeys::hotWordsV2Unreadable + QStringLiteral("2"));
        QCOMPARE(m_settings->value(SettingsKeys::hotWordsV2Unreadable), first);
        QCOMPARE(m_settings->value(SettingsKeys::hotWordsV2Unreadable + QStringLiteral("2")), second);
        // The numbered key holds the same kind of word data as the plain one, so it must be
        // recognised as sensitive too, although its name is formed by adding a digit.
        QVERIFY(SettingsKeys::isSensitive(SettingsKeys::hotWordsV2Unreadable + QStringLiteral("2")));
    }

    // A stored library far beyond the store's size would make every
    // recognition request too large: it loads cut to the limit, in the
    // eviction order, and the whole value is kept aside.
    void outsizedLibraryIsCutAtLoad()
    {
        m_settings->setValue(SettingsKeys::hotWordsV3ClearAuto, true);
        QJsonArray words;
        for (int i = 0; i < 20000; ++i) {
            // Odd numbers become confirmed words, each triggered i seconds before m_now; even
            // numbers become manual words that share one time. That gives 10000 of each.
            const HotWord::Source source = i % 2 ? HotWord::Source::confirmed : HotWord::Source::manual;
            words.append(HotWord{QStringLiteral("词%1").arg(i), std::nullopt, source, 1, m_now,
                                 m_now.addSecs(i % 2 ? -i : 0)}
                             .toJson());
        }
        const QVariant stored(QString::fromUtf8(QJsonDocument(words).toJson(QJsonDocument::Compact)));
        m_settings->setValue(SettingsKeys::hotWordsV2, stored);
        relaunchSettings();

        auto store = makeStore();
        QCOMPARE(store->hotWords().size(), HotWordStore::maxCount);
        // Confirmed words go first, oldest first; then manual ones from the front.
        QCOMPARE(store->manualCount(), HotWordStore::maxCount);
        // Dropping the 10000 confirmed words is not enough, so 9900 manual ones follow from the
        // front. These are the even numbers 0 to 19798, which leaves 19800 to 19998, exactly 100
        // words. The limit of 20 manual words is not applied at load.
        QCOMPARE(store->words().first(), QStringLiteral("词19800"));
        QCOMPARE(store->setAsideKey(), SettingsKeys::hotWordsV2Unreadable);
        QCOMPARE(m_settings->value(SettingsKeys::hotWordsV2Unreadable), stored);
        relaunchSettings();
        QCOMPARE(makeStore()->hotWords().size(), HotWordStore::maxCount);
    }

    void splitWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("three kinds of comma, blanks around")
            << QStringLiteral(" 张三, 李四，王五 、 Parlino \n") << QStringList {QStringLiteral("张三"), QStringLiteral("李四"),
                                                                         QStringLiteral("王五"), QStringLiteral("Parlino")};
        // The pieces between the separators are empty once trimmed, and empty pieces are dropped,
        // so the result is an empty list and not a list of blanks.
        QTest::newRow("only commas and blanks") << QStringLiteral(" ,，、 , ") << QStringList {};
        QTest::newRow("one word") << QStringLiteral("智谱") << QStringList {QStringLiteral("智谱")};
        QTest::newRow("a blank inside a word stays") << QStringLiteral("New York,北京") << QStringList {QStringLiteral("New York"), QStringLiteral("北京")};
    }

    void splitWords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(HotWordStore::splitWords(text), words);
    }

private:
    // Gives a legacy list in its JSON text form. It stands outside the private slots section
    // because QTest would run a slot without parameters as a test, and helpers belong apart from
    // those.
    static QString StoredJsonText(const QStringList &strings)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(strings)).toJson());
    }

};

// QTest finds the test functions through the class's meta-object. As the class is defined in a
// .cpp file, the generated moc code has to be included here at the end, after the class
// definition.
PARLINO_TEST_GUILESS_MAIN(TestHotWordStore)
#include "tst_hotwordstore.moc"
