// A field that keeps only part of a text written through the accessibility
// bus (a length counted in other units than the toolkit's, a length limit):
// the take does not count as delivered, nothing is pasted on top of the part,
// and the whole text is offered for copying with a pill that says so. A late
// result that lands in part is not sent again with the next one.
#include "DebugLogText.h"
#include "DictationRig.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTest>

using Kind = OverlayState::Kind;

class TestPartialWrite : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(DebugLog::filePath()); }

    void fieldKeepingPartOfTheText_data()
    {
        QTest::addColumn<qsizetype>("keeps");
        QTest::addColumn<QString>("before");
        QTest::addColumn<Kind>("pill");
        const QString text = QStringLiteral("𠮷野家 😀 end9");
        QTest::newRow("all but the last characters") << text.size() - 2 << "已有" << Kind::notWhole;
        QTest::newRow("a third") << text.size() / 3 << "已有" << Kind::notWhole;
        QTest::newRow("the whole text") << text.size() << "已有" << Kind::success;
        // The field held the text already: only a second copy counts.
        QTest::newRow("a third, beside the whole text typed before") << text.size() / 3 << text << Kind::notWhole;
    }
    void fieldKeepingPartOfTheText()
    {
        QFETCH(qsizetype, keeps);
        QFETCH(QString, before);
        QFETCH(Kind, pill);
        const QString text = QStringLiteral("𠮷野家 😀 end9");
        DictationRig rig;
        rig.focus->element.value = before;
        rig.focus->element.keeps = keeps;
        rig.keys->onPaste = [&] { rig.focus->element.value += rig.clipboard->fetch(); };
        rig.dictate();
        rig.session().answer(text);
        rig.advance(1000);
        QTRY_COMPARE(rig.pill(), pill);
        QCOMPARE(rig.focus->element.writes, 1);
        QCOMPARE(rig.keys->pastes, 0);
        QCOMPARE(rig.focus->element.value, before + text.left(keeps));
        if (pill == Kind::success) {
            QCOMPARE(rig.clipboard->text(), QString());
            return;
        }
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::notWhole(text));
        QCOMPARE(rig.clipboard->text(), text);
        QVERIFY2(debugLogText().contains(QStringLiteral("只写入了部分文字")), qPrintable(debugLogText()));
        QCOMPARE(rig.history.records().first().text, text);

        // Escape dismisses it like the copy pill; the next take goes on its own.
        QVERIFY(rig.controller->shouldConsumeEsc());
        rig.pressEscape();
        QCOMPARE(rig.pill(), Kind::hidden);
        rig.focus->element.keeps.reset();
        rig.dictate();
        rig.session().answer(QStringLiteral("下一句"));
        rig.advance(1000);
        QTRY_COMPARE(rig.pill(), Kind::success);
        QCOMPARE(rig.focus->element.value, before + text.left(keeps) + QStringLiteral("下一句"));
    }

    // A late result that lands in part while the next take records: not
    // queued, so the next delivery does not bring it a second time.
    void lateResultKeptInPartIsNotSentAgain()
    {
        DictationRig rig;
        rig.focus->element.keeps = 3;
        rig.dictate();
        FakeRecognitionSession &a = rig.session();
        rig.controller->toggleRecording(); // B
        rig.settle();
        a.answer(QStringLiteral("𠮷野家 end"));
        rig.settle();
        QTRY_COMPARE(rig.focus->element.value, QStringLiteral("𠮷野"));
        QCOMPARE(rig.controller->delivery().pendingNoTargetText(), std::optional<QString>());
        QCOMPARE(rig.pill(), Kind::recording);
        rig.focus->element.keeps.reset();
        rig.session().acknowledge();
        rig.advance(1000);
        rig.controller->toggleRecording();
        rig.settle();
        rig.session().answer(QStringLiteral("乙"));
        rig.advance(500);
        QTRY_COMPARE(rig.pill(), Kind::success);
        QCOMPARE(rig.focus->element.value, QStringLiteral("𠮷野乙"));
        QCOMPARE(rig.keys->pastes, 0);
    }
};

PARLINO_TEST_MAIN_IMPL(TestPartialWrite, QGuiApplication)
#include "tst_partial_write.moc"
