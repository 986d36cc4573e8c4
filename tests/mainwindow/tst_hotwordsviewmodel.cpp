// The hot-words page's model without QML: selection by position, the add
// card, and what the library's limits do to an added word.
#include "DebugLogText.h"
#include "LibraryFixture.h"
#include "TestEnvironment.h"
#include "mainwindow/HotWordsViewModel.h"
#include "shared/Settings.h"
#include "speech/HotWordListModel.h"

#include <QTest>

// Drives HotWordsViewModel over the library's HotWordStore and reads the result back as tile
// texts, the card's state, the notice and the debug log. Typed text goes from setNewWordText()
// through add(), which splits and trims it and offers each word to the store; the store's limits
// then decide what is kept. Each test run builds its own model, so selection and card start
// afresh, but the store is shared and keeps its words between slots. Slots that need known
// contents therefore call fill() first.
class TestHotWordsViewModel : public QObject
{
    Q_OBJECT

    Settings m_settings;
    // Declared after m_settings so that it is destroyed first, while the settings it was built on
    // still exist.
    std::unique_ptr<LibraryFixture> m_library;

    // Valid once initTestCase() has made the library; before that there is nothing to refer to.
    HotWordStore &store() { return m_library->hotWords(); }
    // Gives the tiles in the model's row order. A learned word shows its wrong form too, as in
    // "错0→学0"; a manual word shows its text alone.
    QStringList tiles(HotWordsViewModel &model)
    {
        auto *words = qobject_cast<HotWordListModel *>(model.words());
        QStringList texts;
        for (int row = 0; row < words->rowCount(); ++row) {
            const QModelIndex index = words->index(row);
            texts << HotWordsViewModel::tileText(words->data(index, HotWordListModel::TextRole).toString(),
                                                 words->data(index, HotWordListModel::WrongFormRole).toString());
        }
        return texts;
    }
    // Words of the form "词N": manual ones, then learned ones with a wrong form.
    void fill(int manual, int learned)
    {
        // Starts from an empty library, then adds the learned pairs before the manual words, so
        // learned tiles come first and are the oldest: fill(1, 2) gives 错0→学0, 错1→学1, 词0.
        store().clearAll();
        for (int i = 0; i < learned; ++i)
            store().addLearnedPair(QStringLiteral("错%1").arg(i), QStringLiteral("学%1").arg(i));
        for (int i = 0; i < manual; ++i)
            store().addWord(QStringLiteral("词%1").arg(i));
    }

private slots:
    void initTestCase() { m_library = std::make_unique<LibraryFixture>(m_settings); }

    void taps_data()
    {
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<int>("selected");
        QTest::newRow("select") << QList<int> {1} << 1;
        // -1 stands for no selection.
        QTest::newRow("tap again deselects") << QList<int> {1, 1} << -1;
        QTest::newRow("another tile moves it") << QList<int> {1, 2} << 2;
    }
    void taps()
    {
        QFETCH(QList<int>, taps);
        QFETCH(int, selected);
        fill(3, 0);
        HotWordsViewModel model(store());
        for (int index : taps)
            model.tap(index);
        QCOMPARE(model.selectedIndex(), selected);
    }

    void removeClearsTheSelection_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("middle tile") << 1 << QStringList {QStringLiteral("词0"), QStringLiteral("词2")};
        // A position past the end removes nothing, and no selection may remain on it either.
        QTest::newRow("outside the list") << 7 << QStringList {QStringLiteral("词0"), QStringLiteral("词1"), QStringLiteral("词2")};
    }
    void removeClearsTheSelection()
    {
        QFETCH(int, index);
        QFETCH(QStringList, left);
        fill(3, 0);
        HotWordsViewModel model(store());
        // Selecting the tile first gives remove() a selection to clear. Selection goes by
        // position, so a kept index 1 would point at 词2 once 词1 is gone.
        model.tap(index);
        model.remove(index);
        QCOMPARE(tiles(model), left);
        QCOMPARE(model.selectedIndex(), -1);
    }

    // What adding a typed text does to the library, the card and the notice.
    void add_data()
    {
        QTest::addColumn<int>("manual");
        QTest::addColumn<int>("learned");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("lastTiles"); // the library's last tiles afterwards
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("first word") << 0 << 0 << "帕里诺" << QStringList {QStringLiteral("帕里诺")} << 1 << "" << "[HotWords] 添加手动热词: 帕里诺 (共1个)";
        QTest::newRow("trimmed") << 1 << 0 << " \n Kubernetes \t\n" << QStringList {QStringLiteral("词0"),
                                                                                    QStringLiteral("Kubernetes")} << 2 << ""
                                 << "[HotWords] 添加手动热词: Kubernetes (共2个)";
        // The full-width comma, the enumeration comma and the ASCII comma all separate words, and
        // the space after the last one is trimmed. The words are added in turn, so the log line
        // for the fourth reads 共4个.
        QTest::newRow("commas part the words") << 0 << 0 << "智谱，Parlino、张三, 李四" << QStringList {QStringLiteral("智谱"),
                                                                                                QStringLiteral("Parlino"), QStringLiteral("张三"), QStringLiteral("李四")}
                                               << 4 << "" << "[HotWords] 添加手动热词: 李四 (共4个)";
        // 19 manual words leave room for one: 甲 is added as the twentieth, 乙 and 丙 are refused.
        // The notice names both together, while the log line looked for here is the one for 丙.
        QTest::newRow("a batch meets the limit") << 19 << 0 << "甲，乙、丙" << QStringList {QStringLiteral("词18"),
                                                                                       QStringLiteral("甲")} << 20
                                                 << "手动热词已达上限 20 个，未能添加「乙、丙」"
                                                 << "[HotWords] 手动热词已达上限 20 个，跳过: 丙";
        QTest::newRow("spaces only") << 1 << 0 << "   " << QStringList {QStringLiteral("词0")} << 1 << "" << "";
        // A duplicate changes nothing and gives no notice; the log alone tells of it.
        QTest::newRow("manual already") << 2 << 0 << "词1" << QStringList {QStringLiteral("词0"), QStringLiteral("词1")} << 2 << ""
                                        << "[HotWords] 热词已存在，跳过: 词1";
        // The learned entry turns manual where it stands and keeps its wrong form, so the total
        // stays 3 and 学0 is not added a second time.
        QTest::newRow("learned becomes manual in place") << 1 << 2 << "学0" << QStringList {QStringLiteral("错0→学0"),
                                                                                           QStringLiteral("错1→学1"),
                                                                                           QStringLiteral("词0")}
                                                         << 3 << "" << "[HotWords] 热词升级为手动: 学0";
        QTest::newRow("twenty manual words") << 20 << 0 << "新词" << QStringList {QStringLiteral("词19")} << 20
                                             << "手动热词已达上限 20 个，未能添加「新词」"
                                             << "[HotWords] 手动热词已达上限 20 个，跳过: 新词";
        // Turning a learned word manual counts against the 20 as well. The upgrade is refused, and
        // the learned word stays, which makes 20 + 1 = 21 tiles.
        QTest::newRow("twenty manual words, learned one") << 20 << 1 << "学0" << QStringList {QStringLiteral("词19")} << 21
                                                          << "手动热词已达上限 20 个，未能添加「学0」"
                                                          << "[HotWords] 手动热词已达上限 20 个，无法升级: 学0";
        // The library holds 100 words in all. 10 + 90 fills it, so the new manual word pushes out
        // 错0→学0, leaving 11 manual and 89 learned, with no notice.
        QTest::newRow("a full library evicts the oldest learned word")
            << 10 << 90 << "新词" << QStringList {QStringLiteral("词9"),
                                                QStringLiteral("新词")} << 100 << "" << "[HotWords] 添加手动热词: 新词 (共100个)";
    }
    void add()
    {
        QFETCH(int, manual);
        QFETCH(int, learned);
        QFETCH(QString, typed);
        QFETCH(QStringList, lastTiles);
        QFETCH(int, count);
        QFETCH(QString, notice);
        QFETCH(QString, logLine);
        fill(manual, learned);
        HotWordsViewModel model(store());
        model.openAdd();
        model.setNewWordText(typed);
        // The log also holds lines from earlier rows, so only the text written after this point is
        // searched.
        const qsizetype logStart = debugLogText().size();
        model.add();
        const QStringList shown = tiles(model);
        QCOMPARE(shown.size(), count);
        // Compares just the tail, where new words land: with 100 tiles and two expected, it starts
        // at index 98.
        QCOMPARE(shown.mid(shown.size() - lastTiles.size()), lastTiles);
        QCOMPARE(model.notice(), notice);
        // The card closes and the field empties even when words were refused; the notice is then
        // what names them.
        QVERIFY(!model.addOpen());
        QVERIFY(model.newWordText().isEmpty());
        // An empty expectation means that the log is not checked, not that nothing was logged.
        if (!logLine.isEmpty())
            QVERIFY2(debugLogText().mid(logStart).contains(logLine), qPrintable(debugLogText().mid(logStart)));
        // 90 learned words occur in the eviction row alone. The total of 100 would not show which
        // word went, so the oldest is looked for by name.
        if (learned == 90)
            QVERIFY(!shown.contains(QStringLiteral("错0→学0")));
    }

    void emptyFieldKeepsTheCardOpen()
    {
        fill(0, 0);
        HotWordsViewModel model(store());
        model.openAdd();
        // An empty field leaves the card open, whereas the row with spaces only in add_data()
        // closes it without adding a word.
        model.add();
        QVERIFY(model.addOpen());
        QCOMPARE(store().hotWords().size(), 0);
    }

    // Cancel drops the typed text; a click beside the card keeps it.
    void closingTheCard_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("kept");
        QTest::newRow("cancel") << true << "";
        QTest::newRow("beside the card") << false << "半截";
    }
    void closingTheCard()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, kept);
        HotWordsViewModel model(store());
        model.openAdd();
        model.setNewWordText(QStringLiteral("半截"));
        cancel ? model.cancel() : model.dismiss();
        QVERIFY(!model.addOpen());
        // Opening the card does not reset the field, so the text read next is what closing left
        // behind.
        model.openAdd();
        QCOMPARE(model.newWordText(), kept);
    }

    void typingIsBounded()
    {
        HotWordsViewModel model(store());
        model.setNewWordText(QString(10000, QChar(0x8bcd)));
        // Text over the limit is cut to maxTextLength rather than refused.
        QCOMPARE(model.newWordText().size(), HotWordsViewModel::maxTextLength);
        model.add();
        // A second limit applies on adding: the text has no separator, so it is one word, cut to
        // maxWordLength. The comparison covers the whole library and there is no fill() here, so
        // it relies on the slots before leaving the store empty.
        QCOMPARE(store().words(), QStringList {QString(HotWordsViewModel::maxWordLength, QChar(0x8bcd))});
    }
};

PARLINO_TEST_MAIN_IMPL(TestHotWordsViewModel, QGuiApplication)
#include "tst_hotwordsviewmodel.moc"
