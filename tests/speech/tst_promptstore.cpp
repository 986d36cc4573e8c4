/*
 * Checks how a PromptStore loads, toggles and saves the set of selected engines, using a settings
 * file in a temporary folder. A restart is imitated by opening another Settings on the same path,
 * so each test first closes its own Settings or calls sync. The cases keep apart a missing or
 * malformed value, which selects all engines, and a valid list that names none, which selects
 * nothing.
 */
#include "speech/PromptStore.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

using Engines = QSet<ASRProvider>;
// Lets QTest carry the set through a data column and QFETCH.
Q_DECLARE_METATYPE(Engines)

class TestPromptStore : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString iniPath() const { return m_dir.filePath(QStringLiteral("settings.conf")); }

    // A store built from what the settings file holds, as at a new launch.
    Engines selectionAfterRestart()
    {
        // The store is a temporary that is destroyed before the Settings it refers to, and the set
        // is returned by value.
        Settings settings(iniPath());
        return PromptStore(settings).highPrecisionSelectedEngines();
    }

private slots:
    // QTest calls this before every test function and every data row, so each one starts without a
    // settings file.
    void init() { QFile::remove(iniPath()); }

    void rawValuesAreTheWireNames()
    {
        QStringList names;
        for (ASRProvider engine : ASRProviders::allCases())
            names.append(ASRProviders::rawValue(engine));
        QCOMPARE(names, QStringList({QStringLiteral("zhipu"), QStringLiteral("qwen-asr"), QStringLiteral("doubao"),
                                     QStringLiteral("iflytek"), QStringLiteral("stepfun")}));
        // Lookup accepts the exact stored name only: neither another case nor the enumerator's
        // spelling, qwenASR, finds an engine.
        QCOMPARE(ASRProviders::fromRawValue(QStringLiteral("qwen-asr")), ASRProvider::qwenASR);
        QCOMPARE(ASRProviders::fromRawValue(QStringLiteral("Doubao")), std::nullopt);
        QCOMPARE(ASRProviders::fromRawValue(QStringLiteral("qwenASR")), std::nullopt);
    }

    void storedSelection_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<Engines>("expected");
        const QList<ASRProvider> all = ASRProviders::allCases();
        const Engines allEngines(all.begin(), all.end());
        // An invalid QVariant tells the test to write no key at all.
        QTest::newRow("nothing stored selects all five") << QVariant() << allEngines;
        // The unknown name is skipped and the repeat collapses, leaving one engine.
        QTest::newRow("doubao twice and an unknown name select doubao alone")
            << QVariant(QStringLiteral(R"(["doubao","whisper","doubao"])")) << Engines{ASRProvider::doubao};
        QTest::newRow("stored empty list selects none") << QVariant(QStringLiteral("[]")) << Engines{};
        QTest::newRow("a value of another type selects all five") << QVariant(42) << allEngines;
        // One element that is not a string discards the whole list, unlike an unknown name, which
        // is merely skipped.
        QTest::newRow("a list holding a number selects all five")
            << QVariant(QStringLiteral(R"(["zhipu",3])")) << allEngines;
        QTest::newRow("names differing in case select nothing")
            << QVariant(QStringLiteral(R"(["ZHIPU"])")) << Engines{};
        QTest::newRow("a plain list in the settings file is read too")
            << QVariant(QStringList{QStringLiteral("zhipu"), QStringLiteral("stepfun")}) << Engines{ASRProvider::zhipu,
                                                                                                    ASRProvider::stepfun};
    }

    void storedSelection()
    {
        QFETCH(QVariant, stored);
        QFETCH(Engines, expected);
        {
            // This Settings is closed at the end of the block, before the next one reads the file.
            Settings settings(iniPath());
            if (stored.isValid())
                settings.setValue(SettingsKeys::highPrecisionSelectedEngines, stored);
        }
        Settings settings(iniPath());
        PromptStore store(settings);
        QCOMPARE(store.highPrecisionSelectedEngines(), expected);
        const QStringList names = store.engineNames();
        // Equal sizes together with the loop below rule out extra and repeated names.
        QCOMPARE(names.size(), expected.size());
        for (ASRProvider engine : expected)
            QVERIFY(names.contains(ASRProviders::rawValue(engine)));
        // Loading writes nothing back.
        QCOMPARE(settings.value(SettingsKeys::highPrecisionSelectedEngines), stored);
    }

    void emptySelectionSurvivesRestart()
    {
        {
            Settings settings(iniPath());
            PromptStore store(settings);
            store.setHighPrecisionSelectedEngines({});
        }
        // The empty set has to be stored as an empty list; with no key the restart would select
        // all five.
        QCOMPARE(selectionAfterRestart(), Engines{});
    }

    void toggleTwiceRestoresAndRewrites()
    {
        Settings settings(iniPath());
        PromptStore store(settings);
        QSignalSpy changed(&store, &PromptStore::highPrecisionSelectedEnginesChanged);
        // With no settings file this is all five engines, so one toggle leaves four.
        const Engines before = store.highPrecisionSelectedEngines();

        store.toggleEngine(ASRProvider::iflytek);
        QVERIFY(!store.isEngineSelected(ASRProvider::iflytek));
        QCOMPARE(store.engineNames().size(), 4);
        settings.sync();
        Engines afterOne = before;
        afterOne.remove(ASRProvider::iflytek);
        QCOMPARE(selectionAfterRestart(), afterOne);

        store.toggleEngine(ASRProvider::iflytek);
        QCOMPARE(store.highPrecisionSelectedEngines(), before);
        QCOMPARE(changed.size(), 2);
        // The selection equals the default again, but the key stays, as an explicit choice.
        QVERIFY(settings.contains(SettingsKeys::highPrecisionSelectedEngines));
        settings.sync();
        QCOMPARE(selectionAfterRestart(), before);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestPromptStore)
#include "tst_promptstore.moc"
