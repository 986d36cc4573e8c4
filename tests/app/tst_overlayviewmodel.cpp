/*
 * Checks the overlay's state values and its view model without a window or a controller. Each test
 * builds its own model, puts values in through the setters or pushAudioLevel, and compares what
 * the getters, signals and callbacks give back. The state tests go through the static makers of
 * OverlayState and look at description, ordinal, kind and equality. No order between the tests is
 * needed, since they share no model.
 */
#include "app/overlay/OverlayViewModel.h"
#include "TestEnvironment.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

// Makes the state known to Qt's meta-type system, through which test data columns and QFETCH carry
// it.
Q_DECLARE_METATYPE(OverlayState)

namespace {

// For a view model whose buttons are not pressed.
OverlayViewModel::Buttons unpressedButtons()
{
    // Gives each button a callback that does nothing, so that none of the three is left empty.
    return {[] {}, [] {}, [] {}};
}

} // namespace

class TestOverlayViewModel : public QObject
{
    Q_OBJECT
private slots:
    // Fixes the values a view finds before anything was set. The tests of pushing below rely on
    // the eight levels, and a duration limit of 300 is the value that the last row of elapsedText
    // shows as 5:00.
    void startsHiddenWithEightZeroLevels()
    {
        OverlayViewModel model(unpressedButtons());
        QCOMPARE(model.state(), OverlayState::hidden());
        QCOMPARE(model.audioLevels(), QList<float>(8, 0.0f));
        QCOMPARE(model.aiProcessingLabel(), QStringLiteral("舔毛ing..."));
        QCOMPARE(model.pillWidth(), 44.0);
        QCOMPARE(model.maxDuration(), 300);
        QCOMPARE(OverlayViewModel::aiProcessingLabels().size(), 13);
        // Index 8 is the ninth label. It ends in the single ellipsis character while the default
        // label above ends in three dots, so neither spelling can be swapped for the other
        // unnoticed.
        QCOMPARE(OverlayViewModel::aiProcessingLabels().at(8), QStringLiteral("飞机耳ing…"));
    }

    // The levels form a window of eight with the newest last. A push shifts the window by one
    // place, but only if it holds exactly eight levels; with another length it is replaced by
    // zeros and the pushed level is lost.
    void pushAudioLevel_data()
    {
        QTest::addColumn<QList<float>>("before");
        QTest::addColumn<float>("pushed");
        QTest::addColumn<QList<float>>("after");
        const QList<float> zeros(8, 0.0f);
        QTest::newRow("first level after a hide lands last") << zeros << 0.5f
                                                             << QList<float>{0, 0, 0, 0, 0, 0, 0, 0.5f};
        // Pushing 9 onto 1 to 8 drops the 1 at the front and gives 2 to 9, so the length stays
        // eight.
        QTest::newRow("a full window drops its oldest level")
            << QList<float>{1, 2, 3, 4, 5, 6, 7, 8} << 9.0f << QList<float>{2, 3, 4, 5, 6, 7, 8, 9};
        // Two levels are not eight, so the result is eight zeros and 0.9 appears nowhere in it.
        QTest::newRow("a window of another length resets and drops the level")
            << QList<float>{0.3f, 0.4f} << 0.9f << zeros;
        QTest::newRow("an empty window resets") << QList<float>{} << 0.9f << zeros;
    }
    void pushAudioLevel()
    {
        QFETCH(QList<float>, before);
        QFETCH(float, pushed);
        QFETCH(QList<float>, after);
        OverlayViewModel model(unpressedButtons());
        model.setAudioLevels(before);
        // Attached after the starting window is set, so that the count below covers the push
        // alone.
        QSignalSpy changed(&model, &OverlayViewModel::audioLevelsChanged);
        model.pushAudioLevel(pushed);
        QCOMPARE(model.audioLevels(), after);
        // One push gives one notification, also when the window is reset instead of shifted.
        QCOMPARE(changed.size(), 1);
    }

    // Follows two pushes in a row. The first finds three levels, replaces them by eight zeros and
    // loses 0.5; the second finds a full window, shifts it and puts 0.7 last.
    void pushAfterResetStartsFilling()
    {
        OverlayViewModel model(unpressedButtons());
        model.setAudioLevels({1, 2, 3});
        model.pushAudioLevel(0.5f);
        model.pushAudioLevel(0.7f);
        QCOMPARE(model.audioLevels(), (QList<float>{0, 0, 0, 0, 0, 0, 0, 0.7f}));
    }

    // Each kind has its own limit: 26 characters for an error, 20 for a text without a target, 24
    // for a suggestion, and none for a device name. The rows sit on the limit and one past it. The
    // ellipsis is added after the characters that are kept, so a cut error shows 27 in all.
    void displayText_data()
    {
        QTest::addColumn<OverlayState>("state");
        QTest::addColumn<QString>("shown");
        const QString a26 = QString(26, QLatin1Char('a'));
        const QString h20 = QString(20, QChar(0x6c49));
        QTest::newRow("error of 26 characters is shown whole") << OverlayState::error(a26) << a26;
        QTest::newRow("error of 27 characters is cut to 26 and an ellipsis")
            << OverlayState::error(a26 + QLatin1Char('b')) << a26 + QStringLiteral("…");
        QTest::newRow("no-target text of 20 characters is shown whole") << OverlayState::noTarget(h20) << h20;
        QTest::newRow("no-target text of 21 characters is cut to 20")
            << OverlayState::noTarget(h20 + QStringLiteral("尾")) << h20 + QStringLiteral("…");
        // The thumb and its skin tone take four UTF-16 units, so this string has a size of 23 but
        // reads as 20 characters. Counting or cutting by units would shorten it and could split
        // the emoji.
        QTest::newRow("an emoji with its modifier counts as one character")
            << OverlayState::noTarget(QString(19, QLatin1Char('x')) + QStringLiteral("👍🏽"))
            << QString(19, QLatin1Char('x')) + QStringLiteral("👍🏽");
        QTest::newRow("suggestion shows wrong form, arrow and word")
            << OverlayState::hotWordSuggestion(QStringLiteral("热词"), QStringLiteral("错字"))
            << QStringLiteral("错字→热词");
        // An empty wrong form must not leave a lone arrow in front of the word.
        QTest::newRow("suggestion with an empty wrong form shows the word")
            << OverlayState::hotWordSuggestion(QStringLiteral("热词"), QString()) << QStringLiteral("热词");
        QTest::newRow("suggestion without a wrong form shows the word")
            << OverlayState::hotWordSuggestion(QStringLiteral("热词"), std::nullopt) << QStringLiteral("热词");
        QTest::newRow("suggestion of 24 characters is shown whole")
            << OverlayState::hotWordSuggestion(QString(24, QLatin1Char('w')), std::nullopt)
            << QString(24, QLatin1Char('w'));
        // The limit applies to the joined text, not to its parts: 20 letters, the arrow and the
        // four of "word" make 25. The first 24 end at "wor", and the ellipsis follows.
        QTest::newRow("suggestion of 25 characters is cut to 24")
            << OverlayState::hotWordSuggestion(QStringLiteral("word"), QString(20, QLatin1Char('x')))
            << QString(20, QLatin1Char('x')) + QStringLiteral("→wor…");
        QTest::newRow("device name is never cut")
            << OverlayState::deviceSwitched(QString(40, QLatin1Char('d'))) << QString(40, QLatin1Char('d'));
    }
    // The full text goes in with the state, and the shortening shows up in displayText alone.
    void displayText()
    {
        QFETCH(OverlayState, state);
        QFETCH(QString, shown);
        OverlayViewModel model(unpressedButtons());
        model.setState(state);
        QCOMPARE(model.displayText(), shown);
    }

    // Minutes are not padded and seconds have two digits: 75 is one minute and 15 seconds, so
    // 1:15. The rows at 59 and 60 catch a carry made too early or too late.
    void elapsedText_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("start") << 0 << QStringLiteral("0:00");
        QTest::newRow("59 s") << 59 << QStringLiteral("0:59");
        QTest::newRow("60 s") << 60 << QStringLiteral("1:00");
        QTest::newRow("75 s") << 75 << QStringLiteral("1:15");
        QTest::newRow("the 300 s limit") << 300 << QStringLiteral("5:00");
    }
    void elapsedText()
    {
        QFETCH(int, seconds);
        QFETCH(QString, shown);
        OverlayViewModel model(unpressedButtons());
        model.setRecordingSeconds(seconds);
        QCOMPARE(model.elapsedText(), shown);
    }

    // contentKey tells a view whether it still shows the same content. It must hold still when an
    // equal state is set again and change when the payload does, while stateChanged fires in both
    // cases.
    void contentIsRenewedForEachNewPayload()
    {
        OverlayViewModel model(unpressedButtons());
        QSignalSpy changed(&model, &OverlayViewModel::stateChanged);
        model.setState(OverlayState::hotWordSuggestion(QStringLiteral("甲"), std::nullopt));
        // Taken after the first suggestion, as the value that the two later assignments are
        // measured against.
        const int first = model.contentKey();
        model.setState(OverlayState::hotWordSuggestion(QStringLiteral("甲"), std::nullopt));
        QCOMPARE(model.contentKey(), first); // the same suggestion keeps its content
        model.setState(OverlayState::hotWordSuggestion(QStringLiteral("乙"), std::nullopt));
        QVERIFY(model.contentKey() != first); // the next suggestion gets a fresh one
        QCOMPARE(changed.size(), 3);          // every assignment notifies
    }

    // The presses come in another order than the callbacks are listed in, so a pair wired
    // crosswise would change the recorded list.
    void eachButtonCallsItsOwnCallback()
    {
        QStringList calls;
        OverlayViewModel model({.noTargetCopy = [&] { calls << QStringLiteral("copy"); },
                                .hotWordAdd = [&] { calls << QStringLiteral("add"); },
                                .hotWordCancel = [&] { calls << QStringLiteral("cancel"); }});
        model.hotWordCancel();
        model.noTargetCopy();
        model.hotWordAdd();
        QCOMPARE(calls, (QStringList{QStringLiteral("cancel"), QStringLiteral("copy"), QStringLiteral("add")}));
    }

    // The description is the case's name, followed by its payload in brackets if it has one. The
    // ordinal counts the cases from 0 in the order that eachCaseHasItsNameInQml lists them, so a
    // case inserted in the middle shifts the numbers after it.
    void stateDescriptionsForTheLog_data()
    {
        QTest::addColumn<OverlayState>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ordinal");
        QTest::newRow("hidden") << OverlayState::hidden() << "hidden" << 0;
        QTest::newRow("error") << OverlayState::error(QStringLiteral("断网")) << "error(\"断网\")" << 7;
        // What the user dictated never reaches the log.
        QTest::newRow("success") << OverlayState::success(QStringLiteral("今天下午开会")) << "success(长度=6)" << 4;
        // The six characters of the text appear as a length only, as they do for success.
        QTest::newRow("no target") << OverlayState::noTarget(QStringLiteral("今天下午开会")) << "noTarget(长度=6)" << 6;
        QTest::newRow("suggestion")
            << OverlayState::hotWordSuggestion(QStringLiteral("热词"),
                                               QString(QStringLiteral("错字"))) << "hotWordSuggestion(word: \"热词\", wrong: \"错字\")"
            << 11;
        QTest::newRow("suggestion without wrong form")
            << OverlayState::hotWordSuggestion(QStringLiteral("热词"),
                                               std::nullopt) << "hotWordSuggestion(word: \"热词\", wrong: none)"
            << 11;
    }
    void stateDescriptionsForTheLog()
    {
        QFETCH(OverlayState, state);
        QFETCH(QString, text);
        QFETCH(int, ordinal);
        QCOMPARE(state.description(), text);
        QCOMPARE(state.ordinal(), ordinal);
    }

    // The log and QML name each case by its enumerator, and the view model
    // reports the case it holds under that name.
    void eachCaseHasItsNameInQml()
    {
        // Must hold one state of each case, in enumerator order, because the names gathered from
        // it are compared with a fixed list at the end.
        const QList<OverlayState> all = {
            OverlayState::hidden(),         OverlayState::recording(),   OverlayState::processing(),
            OverlayState::aiProcessing(),   OverlayState::success(QStringLiteral("a")), OverlayState::copied(QStringLiteral("a")),
            OverlayState::noTarget(QStringLiteral("a")),    OverlayState::error(QStringLiteral("a")),   OverlayState::cancelled(),
            OverlayState::noSpeech(),       OverlayState::deviceSwitched(QStringLiteral("a")),
            OverlayState::hotWordSuggestion(QStringLiteral("a"), std::nullopt),
            OverlayState::notWhole(QStringLiteral("a")),
        };
        const QMetaEnum kinds = QMetaEnum::fromType<OverlayState::Kind>();
        // Fails as soon as an enumerator is added without a state here, so a new case cannot slip
        // past the checks below.
        QCOMPARE(kinds.keyCount(), all.size());
        OverlayViewModel model(unpressedButtons());
        QStringList names;
        for (const OverlayState &state : all) {
            // Cuts the description at its first bracket: an error holding "a" gives "error", while
            // "hidden" has no bracket and stays whole.
            const QString name = state.description().section(QLatin1Char('('), 0, 0);
            QCOMPARE(name, QString::fromLatin1(kinds.valueToKey(int(state.kind()))));
            model.setState(state);
            // Reads the property by its name, as QML does, so the check covers the exposed
            // property and not a C++ getter.
            QCOMPARE(model.property("kind").toString(), name);
            names << name;
        }
        // The two checks in the loop compare names with each other and would accept a renamed
        // case. The literals here would not.
        QCOMPARE(names, (QStringList {QStringLiteral("hidden"), QStringLiteral("recording"),
                                      QStringLiteral("processing"), QStringLiteral("aiProcessing"),
                                      QStringLiteral("success"), QStringLiteral("copied"),
                                      QStringLiteral("noTarget"), QStringLiteral("error"), QStringLiteral("cancelled"), QStringLiteral("noSpeech"), QStringLiteral("deviceSwitched"),
                                      QStringLiteral("hotWordSuggestion"), QStringLiteral("notWhole")}));
    }

    // Two states are equal if both the case and the payload match. The third check keeps the
    // payload and changes the case; the last one sets a missing wrong form against an empty one,
    // which differ here although displayText shows both in the same way.
    void equalityComparesCaseAndPayload()
    {
        QVERIFY(OverlayState::error(QStringLiteral("a")) == OverlayState::error(QStringLiteral("a")));
        QVERIFY(!(OverlayState::error(QStringLiteral("a")) == OverlayState::error(QStringLiteral("b"))));
        QVERIFY(!(OverlayState::success(QStringLiteral("a")) == OverlayState::copied(QStringLiteral("a"))));
        QVERIFY(!(OverlayState::hotWordSuggestion(QStringLiteral("a"),
                                                  std::nullopt) == OverlayState::hotWordSuggestion(QStringLiteral("a"),
                                                                                                   QString())));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestOverlayViewModel)
#include "tst_overlayviewmodel.moc"
