// Pastes whose keys went out before the target answered, against fakes of
// the desktop: a text is never sent a second time, neither through the
// queue of texts that found no field nor by another paste to a window that
// has not answered the last one; the user's clipboard comes back once a
// text that was left there has landed.
#include "DictationRig.h"
#include "DebugLogText.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QTest>

using Kind = OverlayState::Kind;

namespace {

const ClipboardSnapshot userText {{QStringLiteral("text/plain"), QByteArray("what the user copied")}};

} // namespace

class TestPasteInFlight : public QObject
{
    Q_OBJECT
private:
    // A rig whose front window cannot be read and whose paste waits are short.
    static void prepare(DictationRig &rig)
    {
        TextInjector::Timing timing;
        timing.fetchWait = std::chrono::milliseconds(300);
        timing.modifierWait = std::chrono::milliseconds(100);
        rig.injector.setTiming(timing);
        rig.focus->lookupError = LookupError::notOnBus;
        rig.clipboard->content = userText;
        rig.clipboard->windowFrozen = true;
    }

    // Deliveries that ended while a newer dictation had the pill, so far.
    static qsizetype deliveriesEnded()
    {
        return debugLogText().count(QStringLiteral("投递结束时新录音已开始，不更新浮窗"));
    }

private slots:
    // The first paste is not answered within its wait while a newer
    // dictation has the pill: its text stays on the clipboard and is not
    // queued. The newer text waits for the window to answer; when it does
    // not, that text is offered on its own, and the window's late request
    // still gets the first text.
    void unansweredPasteIsNeverSentAgain()
    {
        DictationRig rig;
        prepare(rig);
        const qsizetype ended = deliveriesEnded();
        rig.dictate();
        FakeRecognitionSession &first = rig.session();
        first.answer(QStringLiteral("甲"));
        rig.advance(500);
        QTRY_COMPARE(rig.keys->pastes, 1);
        rig.startSpeaking(); // a newer dictation takes the pill
        QTRY_COMPARE(deliveriesEnded(), ended + 1);
        QCOMPARE(rig.controller->delivery().pendingNoTargetText(), std::nullopt);
        QCOMPARE(rig.clipboard->text(), QStringLiteral("甲"));

        rig.controller->toggleRecording();
        rig.settle();
        rig.session().answer(QStringLiteral("乙"));
        rig.advance(500);
        QTRY_COMPARE(rig.pill(), Kind::noTarget);
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::noTarget(QStringLiteral("乙")));
        QCOMPARE(rig.keys->pastes, 1); // no paste on top of the unanswered one
        QVERIFY(debugLogText().contains(QStringLiteral("目标窗口尚未取走上一次粘贴的内容，本次不再粘贴")));
        QCOMPARE(rig.clipboard->text(), QStringLiteral("乙"));
        QCOMPARE(rig.clipboard->fetch(), QStringLiteral("甲")); // the window thaws: the paste it was sent
        QCOMPARE(rig.controller->delivery().pendingNoTargetText(), std::nullopt);
    }

    // The window answers the first paste late, after its wait, while the
    // newer text waits: the newer text goes out once, alone, and the user's
    // clipboard comes back after it, not the first text.
    void lateAnswerLetsTheNextTextGo()
    {
        DictationRig rig;
        prepare(rig);
        const qsizetype ended = deliveriesEnded();
        rig.dictate();
        rig.session().answer(QStringLiteral("甲"));
        rig.advance(500);
        QTRY_COMPARE(rig.keys->pastes, 1);
        rig.startSpeaking();
        QTRY_COMPARE(deliveriesEnded(), ended + 1);
        QCOMPARE(rig.controller->delivery().pendingNoTargetText(), std::nullopt);
        QString field;
        rig.keys->onPaste = [&] { field += rig.clipboard->fetch(); };
        rig.controller->toggleRecording();
        rig.settle();
        rig.session().answer(QStringLiteral("乙"));
        rig.advance(500);
        QTest::qWait(100);
        QCOMPARE(rig.keys->pastes, 1); // waiting for the window
        field += rig.clipboard->fetch();
        QTRY_COMPARE(rig.pill(), Kind::success);
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::success(QStringLiteral("乙")));
        QCOMPARE(field, QStringLiteral("甲乙"));
        QCOMPARE(rig.keys->pastes, 2);
        QTRY_COMPARE(rig.clipboard->content, userText);
    }
};

PARLINO_TEST_MAIN_IMPL(TestPasteInFlight, QGuiApplication)
#include "tst_paste_in_flight.moc"
