#include "DebugLogText.h"
#include "DictationRig.h"
#include "StoredHistory.h"
#include "TestEnvironment.h"
#include "app/DictationTimingReport.h"
#include "speech/RecordingArchive.h"
#include "speech/WavWriter.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

using Kind = OverlayState::Kind;

// One dictation from the hot key to the delivered text, with the service
// played by the test and time moved by it.
class TestDictationController : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(DebugLog::filePath()); }

    void dictationLandsInTheFocusedField()
    {
        DictationRig rig;
        const QString typed = QStringLiteral("帕里诺"), learned = QStringLiteral("Kubernetes");
        rig.hotWords.addWord(typed);
        rig.hotWords.addLearnedPair(QStringLiteral("酷伯"), learned);
        rig.controller->toggleRecording();
        rig.settle();
        QVERIFY(rig.controller->isRecording());
        QCOMPARE(rig.pill(), Kind::recording);
        QCOMPARE(rig.sessions.size(), 1);
        FakeRecognitionSession &session = rig.session();
        QCOMPARE(session.prepares, 1);
        QCOMPARE(session.usedToken, QStringLiteral("dev-token"));
        const SessionVocabulary vocabulary{rig.prompts.engineNames(), {typed}, {learned}, {{QStringLiteral("酷伯"), learned}}};
        QCOMPARE(session.usedVocabulary, vocabulary);
        QCOMPARE(session.bundle, std::optional<QString>(QStringLiteral("org.gnome.TextEditor")));
        QVERIFY(rig.recorder.isRecording());

        rig.speak(); // audio before "ready" reaches the session too (it buffers)
        QVERIFY(!session.audio().isEmpty());
        session.acknowledge();
        rig.settle();
        QCOMPARE(session.contexts, 1);
        QCOMPARE(session.screenshot, std::optional<QString>());
        QVERIFY(debugLogText().contains(QStringLiteral("无截图), engines=")));
        const qsizetype before = session.audio().size();
        rig.speak();
        QVERIFY(session.audio().size() > before);

        rig.advance(1500);
        // Audio captured but not yet delivered when the stop comes: the
        // recorder hands it over while it stops, and the session gets it too.
        rig.backend.stream()->holdBack(std::vector<float>(4800, 0.2f));
        rig.controller->toggleRecording();
        rig.settle();
        QVERIFY(!rig.controller->isRecording());
        QCOMPARE(rig.pill(), Kind::processing);
        QCOMPARE(session.finishes, 1);
        QCOMPARE(session.finishDuration, 1.5);
        const std::optional<QString> copy = rig.controller->lastRecordingAudioPath();
        QVERIFY(copy && QFile::exists(*copy));
        QVERIFY(copy->startsWith(rig.history.recordingsDir()));
        QCOMPARE(QDir(rig.dir.filePath(QStringLiteral("takes"))).entryList(QDir::Files), QStringList());
        QFile wav(*copy);
        QVERIFY(wav.open(QIODevice::ReadOnly));
        QCOMPARE(session.audio(), wav.readAll().mid(44)); // the service hears exactly what was recorded
        // The take is in the history from the stop on: a failure to recognise
        // again until the text comes, should the run end before it.
        QCOMPARE(rig.history.records().size(), 1);
        const TranscriptionRecord pending = rig.history.records().first();
        QCOMPARE(pending.status, TranscriptionRecord::errorStatus);
        QCOMPARE(pending.errorMessage, std::optional<QString>(HistoryStore::unfinishedMessage));
        QCOMPARE(pending.audioFilePath, copy);
        QCOMPARE(pending.duration, std::optional<double>(1.5));

        session.answer(QStringLiteral("你好世界"));
        rig.settle();
        // The text is in the record on disk before it is delivered, while the
        // pill keeps the processing state for its minimum time.
        QCOMPARE(rig.pill(), Kind::processing);
        rig.history.waitForPendingWrites();
        const QList<TranscriptionRecord> stored = storedHistory(rig.history.filePath());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().text, QStringLiteral("你好世界"));
        QCOMPARE(stored.first().status, TranscriptionRecord::successStatus);
        rig.advance(500);
        QTRY_COMPARE(rig.focus->element.value, QStringLiteral("你好世界"));
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::success(QStringLiteral("你好世界")));
        QCOMPARE(rig.history.records().size(), 1);
        QCOMPARE(rig.history.records().first().text, QStringLiteral("你好世界"));
        QCOMPARE(rig.history.records().first().status, TranscriptionRecord::successStatus);
        QCOMPARE(rig.history.records().first().errorMessage, std::optional<QString>());
        QCOMPARE(rig.history.records().first().id, pending.id);
        QCOMPARE(rig.history.records().first().audioFilePath, copy);
        QVERIFY(!debugLogText().contains(QStringLiteral("你好世界"))); // dictated text never reaches the log
    }

    // The pill shows the processing state for at least 0.5 s after the stop.
    void processingStaysOnScreenForHalfASecond_data()
    {
        QTest::addColumn<int>("resultAfterMs");
        QTest::addColumn<int>("deliveredAfterMs");
        QTest::newRow("result after 0.2 s is delivered 0.3 s later") << 200 << 500;
        QTest::newRow("result after 0.6 s is delivered at once") << 600 << 600;
    }
    void processingStaysOnScreenForHalfASecond()
    {
        QFETCH(int, resultAfterMs);
        QFETCH(int, deliveredAfterMs);
        DictationRig rig;
        rig.dictate();
        rig.advance(resultAfterMs);
        rig.session().answer(QStringLiteral("好"));
        rig.settle();
        if (deliveredAfterMs > resultAfterMs) {
            rig.advance(deliveredAfterMs - resultAfterMs - 1);
            QCOMPARE(rig.pill(), Kind::processing);
            rig.advance(1);
        }
        QTRY_COMPARE(rig.pill(), Kind::success);
    }

    void asrDoneSwitchesToAIProcessingAfterTheMinimumDisplay()
    {
        DictationRig rig;
        rig.dictate(1000, true, true);
        QVERIFY(rig.overlay.viewModel()->isAskAIMode());
        rig.advance(100);
        rig.session().asrDone();
        rig.advance(399);
        QCOMPARE(rig.pill(), Kind::processing);
        rig.advance(1);
        QCOMPARE(rig.pill(), Kind::aiProcessing);
        QVERIFY(rig.overlay.viewModel()->isAskAIMode());
        rig.session().answer(QStringLiteral("今天天气怎么样"));
        rig.settle();
        QCOMPARE(rig.askAI, QStringList{QStringLiteral("今天天气怎么样")});
        QCOMPARE(rig.focus->element.value, QString());
        QVERIFY(!rig.monitor.isMonitoring());
    }

    // The service's "asr_done" and its result come in either order, before
    // or after the processing state's minimum time; the text always lands.
    void asrDoneAndResultInEitherOrder_data()
    {
        QTest::addColumn<int>("asrDoneAfterMs");
        QTest::addColumn<int>("resultAfterMs");
        QTest::addColumn<int>("deliveredAfterMs");
        QTest::newRow("asr_done, then the result, both early") << 100 << 200 << 500;
        QTest::newRow("the result, then a late asr_done, both early") << 200 << 100 << 500;
        QTest::newRow("the result early, asr_done while it waits") << 400 << 100 << 500;
        QTest::newRow("the result late, then asr_done") << 700 << 600 << 600;
        QTest::newRow("asr_done late, then the result") << 600 << 700 << 700;
    }
    void asrDoneAndResultInEitherOrder()
    {
        QFETCH(int, asrDoneAfterMs);
        QFETCH(int, resultAfterMs);
        QFETCH(int, deliveredAfterMs);
        DictationRig rig;
        rig.dictate();
        FakeRecognitionSession &session = rig.session();
        int elapsed = 0;
        const auto at = [&](int ms, const std::function<void()> &action) {
            rig.advance(ms - elapsed);
            elapsed = ms;
            action();
            rig.settle();
        };
        const auto asrDone = [&] { session.asrDone(); };
        const auto answer = [&] { session.answer(QStringLiteral("顺序")); };
        if (asrDoneAfterMs < resultAfterMs) {
            at(asrDoneAfterMs, asrDone);
            at(resultAfterMs, answer);
        } else {
            at(resultAfterMs, answer);
            at(asrDoneAfterMs, asrDone);
        }
        if (elapsed < deliveredAfterMs) {
            rig.advance(deliveredAfterMs - elapsed - 1);
            QCOMPARE(rig.focus->element.value, QString());
            rig.advance(1);
        }
        QTRY_COMPARE(rig.focus->element.value, QStringLiteral("顺序"));
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::success(QStringLiteral("顺序")));
        QCOMPARE(rig.history.records().size(), 1);
    }

    void withoutLoginTheLoginWindowShows()
    {
        DictationRig rig;
        rig.token.reset();
        rig.controller->toggleRecording();
        rig.settle();
        QVERIFY(!rig.controller->isRecording());
        QCOMPARE(rig.controller->activeSessionId(), std::optional<QUuid>());
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::error(QStringLiteral("请先登录")));
        QCOMPARE(rig.loginWindows, 1);
        QVERIFY(rig.sessions.isEmpty());
        QVERIFY(!rig.recorder.isRecording());
    }

    // The session connects once the pill is on its way to the screen. The
    // audio recorded before that reaches it all the same, from the first chunk on.
    void theFirstAudioReachesTheSessionThatConnectsAfterTheStart()
    {
        DictationRig rig;
        rig.controller->toggleRecording();
        QCOMPARE(rig.pill(), Kind::recording);
        QVERIFY(rig.recorder.isRecording());
        rig.speak(); // before the event loop has turned
        FakeRecognitionSession &session = rig.session();
        QCOMPARE(session.prepares, 0);
        const QByteArray first = session.audio();
        QVERIFY(!first.isEmpty());

        rig.settle();
        QCOMPARE(session.prepares, 1);
        QCOMPARE(session.bundle, std::optional<QString>(QStringLiteral("org.gnome.TextEditor")));
        session.acknowledge();
        rig.settle();
        QCOMPARE(session.contexts, 1);
        rig.speak();
        rig.advance(1000);
        rig.controller->toggleRecording();
        rig.settle();
        QCOMPARE(session.finishes, 1);
        QVERIFY(session.audio().startsWith(first));
        QVERIFY(session.audio().size() > first.size());
    }

    // A stop before the connection started: the stop connects the session
    // before it finishes it, and the text lands.
    void aStopBeforeTheConnectionStillDelivers()
    {
        DictationRig rig;
        rig.controller->toggleRecording();
        rig.speak();
        rig.timers.advance(std::chrono::milliseconds(1000)); // time passes, no event is handled
        rig.controller->toggleRecording();
        FakeRecognitionSession &session = rig.session();
        QCOMPARE(session.prepares, 1);
        QCOMPARE(session.finishes, 1);
        session.acknowledge();
        session.answer(QStringLiteral("你好"));
        rig.advance(500);
        QTRY_COMPARE(rig.focus->element.value, QStringLiteral("你好"));
    }

    // A quick double tap ends the dictation as cancelled, whether the
    // recorder had started or not; the service never hears of it, and the
    // next tap records as usual.
    void aQuickDoubleTapEndsCleanly_data()
    {
        QTest::addColumn<bool>("recorderStarted");
        QTest::newRow("recorder started") << true;
        QTest::newRow("recorder still starting") << false;
    }
    void aQuickDoubleTapEndsCleanly()
    {
        QFETCH(bool, recorderStarted);
        DictationRig rig;
        rig.holdStarts = !recorderStarted;
        rig.controller->toggleRecording();
        rig.controller->toggleRecording();
        rig.holdStarts = false;
        rig.runStarts();
        QVERIFY(!rig.controller->isRecording());
        QVERIFY(!rig.recorder.isRecording());
        QCOMPARE(rig.pill(), Kind::cancelled);
        QCOMPARE(rig.session().prepares, 0);
        QCOMPARE(rig.session().cancels, 1);
        QCOMPARE(QDir(rig.dir.filePath(QStringLiteral("takes"))).entryList(QDir::Files), QStringList());

        rig.advance(2000);
        rig.dictate();
        QCOMPARE(rig.sessions.size(), 2);
        QCOMPARE(rig.session().prepares, 1);
        QCOMPARE(rig.session().finishes, 1);
        QCOMPARE(rig.sessions.first()->prepares, 0);
    }

    void screenContextGoesWithTheAnnouncement()
    {
        DictationRig rig;
        rig.settings.setValue(SettingsKeys::screenshotContextEnabled, true);
        QImage screen(320, 200, QImage::Format_RGB32);
        screen.fill(Qt::white);
        rig.capturer->image = screen;
        rig.recognizer->lines = {RecognizedLine{QStringLiteral("屏幕上的字"), 0.9, QRect(0, 0, 100, 20)}};
        rig.controller->toggleRecording();
        rig.session().acknowledge();
        QTRY_COMPARE_WITH_TIMEOUT(rig.session().contexts, 1, 10000);
        QVERIFY(rig.session().screenshot && !rig.session().screenshot->isEmpty());
        QCOMPARE(rig.session().screenText, std::optional<QString>(QStringLiteral("屏幕上的字")));
        QTRY_VERIFY(debugLogText().contains(QStringLiteral("含截图), engines=")));
    }

    // A result of dictation A that arrives while B records never disturbs B.
    void lateResultIsDeliveredSilently_data()
    {
        QTest::addColumn<bool>("fieldFocused");
        QTest::newRow("into the focused field") << true;
        QTest::newRow("queued in front of the next text without a field") << false;
    }
    void lateResultIsDeliveredSilently()
    {
        QFETCH(bool, fieldFocused);
        DictationRig rig;
        rig.focus->element.password = !fieldFocused; // a password field counts as none
        rig.dictate();
        FakeRecognitionSession &a = rig.session();
        rig.controller->toggleRecording(); // B
        rig.settle();
        a.answer(QStringLiteral("甲"));
        rig.settle();
        QTRY_COMPARE(rig.history.records().first().text, QStringLiteral("甲"));
        QCOMPARE(rig.history.records().size(), 1);
        QCOMPARE(rig.pill(), Kind::recording);
        QCOMPARE(rig.history.records().first().duration, std::optional<double>(1.0));
        if (fieldFocused) {
            QTRY_COMPARE(rig.focus->element.value, QStringLiteral("甲"));
            return;
        }
        QCOMPARE(rig.controller->delivery().pendingNoTargetText(), std::optional<QString>(QStringLiteral("甲")));
        rig.session().acknowledge();
        rig.advance(1000);
        rig.controller->toggleRecording();
        rig.settle();
        rig.session().answer(QStringLiteral("乙"));
        rig.advance(500);
        QTRY_COMPARE(rig.overlay.viewModel()->state(), OverlayState::noTarget(QStringLiteral("甲\n乙")));
        QCOMPARE(rig.clipboard->text(), QStringLiteral("甲\n乙"));
        QCOMPARE(rig.history.records().size(), 2);
        QCOMPARE(rig.history.records().first().text, QStringLiteral("乙"));
    }

    // An Ask AI question whose result comes while a newer dictation records
    // is a late result like any other: it goes silently into the focused
    // field, and the AI application is not brought to the front mid-take.
    // Once the newer dictation has stopped, it goes to the AI application.
    void askAIResultWhenLate_data()
    {
        QTest::addColumn<bool>("newerStillRecords");
        QTest::newRow("while the newer dictation records: into the field") << true;
        QTest::newRow("after the newer dictation stopped: to the AI application") << false;
    }
    void askAIResultWhenLate()
    {
        QFETCH(bool, newerStillRecords);
        DictationRig rig;
        rig.dictate(1000, true, true);
        FakeRecognitionSession &question = rig.session();
        rig.controller->toggleRecording(); // a normal dictation
        rig.settle();
        if (!newerStillRecords) {
            rig.session().acknowledge();
            rig.advance(1000);
            rig.controller->toggleRecording();
            rig.settle();
        }
        question.answer(QStringLiteral("问题"));
        rig.advance(500);
        if (newerStillRecords) {
            QTRY_COMPARE(rig.focus->element.value, QStringLiteral("问题"));
            QVERIFY(rig.askAI.isEmpty());
            QVERIFY(rig.controller->isRecording());
            QCOMPARE(rig.pill(), Kind::recording);
            return;
        }
        QTRY_COMPARE(rig.askAI, QStringList{QStringLiteral("问题")});
        QCOMPARE(rig.focus->element.value, QString());
    }

    void askAIKeyStopsANormalDictationAsNormal()
    {
        DictationRig rig;
        rig.controller->toggleRecording();
        rig.session().acknowledge();
        rig.speak();
        rig.advance(1000);
        rig.controller->toggleAskAIRecording();
        rig.settle();
        QVERIFY(!rig.controller->isRecording());
        rig.session().answer(QStringLiteral("正文"));
        rig.advance(500);
        QTRY_COMPARE(rig.focus->element.value, QStringLiteral("正文"));
        QVERIFY(rig.askAI.isEmpty());
    }

    // Escape belongs to the controller exactly while it would act on it; the
    // grab that takes it from other applications follows.
    void escapeInEachPillState_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<int>("after");
        QTest::newRow("recording: cancelled") << "recording" << true << int(Kind::cancelled);
        QTest::newRow("processing: cancelled") << "processing" << true << int(Kind::cancelled);
        QTest::newRow("AI processing: cancelled") << "aiProcessing" << true << int(Kind::cancelled);
        QTest::newRow("result waiting for the minimum display: cancelled")
            << "resultWaiting" << true << int(Kind::cancelled);
        QTest::newRow("no target: hidden") << "noTarget" << true << int(Kind::hidden);
        QTest::newRow("error: hidden") << "error" << true << int(Kind::hidden);
        QTest::newRow("hidden: passes") << "hidden" << false << int(Kind::hidden);
        QTest::newRow("success: passes") << "success" << false << int(Kind::success);
        QTest::newRow("cancelled: passes") << "cancelled" << false << int(Kind::cancelled);
        QTest::newRow("no speech: passes") << "noSpeech" << false << int(Kind::noSpeech);
        QTest::newRow("device switched: passes") << "deviceSwitched" << false << int(Kind::deviceSwitched);
        QTest::newRow("suggestion: passes") << "hotWordSuggestion" << false << int(Kind::hotWordSuggestion);
    }
    void escapeInEachPillState()
    {
        QFETCH(QString, setup);
        QFETCH(bool, consumed);
        QFETCH(int, after);
        DictationRig rig;
        if (setup == QStringLiteral("recording")) {
            rig.controller->toggleRecording();
            rig.session().acknowledge();
            rig.settle();
        } else if (setup == QStringLiteral("processing") || setup == QStringLiteral("aiProcessing") || setup == QStringLiteral("resultWaiting")) {
            rig.dictate();
            if (setup == QStringLiteral("aiProcessing")) {
                rig.session().asrDone();
                rig.advance(500);
            } else if (setup == QStringLiteral("resultWaiting")) {
                rig.session().answer(QStringLiteral("不要"));
                rig.advance(100);
            }
        } else if (setup == QStringLiteral("noTarget")) {
            rig.overlay.show(OverlayState::noTarget(QStringLiteral("文本")), std::nullopt);
        } else if (setup == QStringLiteral("error")) {
            rig.overlay.show(OverlayState::error(QStringLiteral("出错")), std::nullopt);
        } else if (setup == QStringLiteral("success")) {
            rig.overlay.show(OverlayState::success(QStringLiteral("好")), std::nullopt);
        } else if (setup == QStringLiteral("cancelled")) {
            rig.overlay.show(OverlayState::cancelled(), std::nullopt);
        } else if (setup == QStringLiteral("noSpeech")) {
            rig.overlay.show(OverlayState::noSpeech(), std::nullopt);
        } else if (setup == QStringLiteral("deviceSwitched")) {
            rig.overlay.show(OverlayState::deviceSwitched(QStringLiteral("USB")), std::nullopt);
        } else if (setup == QStringLiteral("hotWordSuggestion")) {
            rig.overlay.show(OverlayState::hotWordSuggestion(QStringLiteral("词"), std::nullopt), std::nullopt);
        }
        QCOMPARE(rig.controller->shouldConsumeEsc(), consumed);
        QCOMPARE(rig.fakeGrab().armed, consumed);

        rig.pressEscape();
        QCOMPARE(int(rig.pill()), after);
        QVERIFY(!rig.controller->isRecording());
        QVERIFY(!rig.controller->shouldConsumeEsc());
        QVERIFY(!rig.fakeGrab().armed);
        if (setup == QStringLiteral("processing") || setup == QStringLiteral("aiProcessing") || setup == QStringLiteral("resultWaiting")) {
            QCOMPARE(rig.session().cancels, 1);
            rig.session().answer(QStringLiteral("不要"));
            rig.advance(1000);
            QCOMPARE(rig.focus->element.value, QString());
            // Nothing of it is kept: neither a record nor its recording.
            QVERIFY(rig.history.records().isEmpty());
            QCOMPARE(QDir(rig.history.recordingsDir()).entryList(QDir::Files), QStringList());
        }
    }

    // Escape drops only the outcome of the dictation it cancelled: the next
    // dictation's text is delivered.
    // Escape with a modifier is the front application's shortcut: it reaches
    // that application (the grab takes Escape alone) and cancels nothing.
    void escapeWithModifiersBelongsToTheApplication_data()
    {
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("Shift+Escape") << ModifierFlag::shift << false;
        QTest::newRow("Ctrl+Escape") << ModifierFlag::ctrl << false;
        QTest::newRow("Alt+Escape") << ModifierFlag::alt << false;
        QTest::newRow("Super+Escape") << ModifierFlag::super << false;
        QTest::newRow("Escape with Caps Lock on") << ModifierFlag::capsLock << true;
    }
    void escapeWithModifiersBelongsToTheApplication()
    {
        QFETCH(quint64, flags);
        QFETCH(bool, cancels);
        DictationRig rig;
        rig.controller->toggleRecording();
        rig.settle();
        rig.pressEscape(flags);
        QCOMPARE(rig.controller->isRecording(), !cancels);
        QCOMPARE(rig.pill(), cancels ? Kind::cancelled : Kind::recording);
    }

    void escapeDoesNotDropTheNextDictation()
    {
        DictationRig rig;
        rig.dictate();
        rig.session().answer(QStringLiteral("旧的"));
        rig.advance(100); // the result waits for the minimum display
        rig.pressEscape();
        QCOMPARE(rig.pill(), Kind::cancelled);
        rig.advance(1000);
        QCOMPARE(rig.focus->element.value, QString());

        rig.dictate();
        rig.session().answer(QStringLiteral("新的"));
        rig.advance(500);
        QTRY_COMPARE(rig.focus->element.value, QStringLiteral("新的"));
    }

    // What others show on the pill while a dictation is processing (the
    // correction monitor's suggestion, a switch of the microphone) covers it
    // without ending it: Escape still cancels the pending recognition, and
    // the AI-processing look still comes once the service has the audio.
    void aCoveredPillKeepsTheDictationProcessing_data()
    {
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("then");
        QTest::newRow("a suggestion, then Escape") << "suggestion" << "escape";
        QTest::newRow("a device switch, then Escape") << "deviceSwitched" << "escape";
        QTest::newRow("a suggestion, then asr_done") << "suggestion" << "asrDone";
        QTest::newRow("a device switch, then asr_done") << "deviceSwitched" << "asrDone";
    }
    void aCoveredPillKeepsTheDictationProcessing()
    {
        QFETCH(QString, cover);
        QFETCH(QString, then);
        DictationRig rig;
        rig.dictate();
        QCOMPARE(rig.pill(), Kind::processing);
        rig.overlay.show(cover == u"suggestion"
                             ? OverlayState::hotWordSuggestion(QStringLiteral("词"), QStringLiteral("次"))
                             : OverlayState::deviceSwitched(QStringLiteral("USB 麦克风")),
                         std::nullopt);
        rig.settle();
        if (then == u"asrDone") {
            rig.advance(100);
            rig.session().asrDone();
            rig.advance(400);
            QCOMPARE(rig.pill(), Kind::aiProcessing);
            return;
        }
        QVERIFY(rig.controller->shouldConsumeEsc());
        QVERIFY(rig.fakeGrab().armed);
        rig.pressEscape();
        QCOMPARE(rig.pill(), Kind::cancelled);
        QCOMPARE(rig.session().cancels, 1);
        rig.session().answer(QStringLiteral("不要"));
        rig.advance(1000);
        QCOMPARE(rig.focus->element.value, QString());
        QVERIFY(rig.history.records().isEmpty());
        QVERIFY(!rig.controller->shouldConsumeEsc());
    }

    void refusedGrabFallsBackToListening()
    {
        DictationRig rig;
        rig.fakeGrab().refuse = true;
        rig.controller->toggleRecording();
        rig.settle();
        QVERIFY(!rig.fakeGrab().armed);
        QVERIFY(debugLogText().contains(QStringLiteral("回退到只监听（Esc 仍会传给前台应用）")));
        rig.pressEscape();
        QVERIFY(!rig.controller->isRecording());
        QCOMPARE(rig.pill(), Kind::cancelled);
    }

    void recordingStopsItselfAfterFiveMinutes()
    {
        DictationRig rig;
        rig.controller->toggleRecording();
        rig.session().acknowledge();
        rig.speak();
        rig.advance(299999);
        QVERIFY(rig.controller->isRecording());
        rig.advance(1);
        QVERIFY(!rig.controller->isRecording());
        QCOMPARE(rig.session().finishes, 1);
        QCOMPARE(rig.session().finishDuration, 300.0);
        QVERIFY(debugLogText().contains(QStringLiteral("已达最大录音时长 300s，自动停止")));
        rig.session().answer(QStringLiteral("长"));
        rig.advance(500);
        QTRY_COMPARE(rig.focus->element.value, QStringLiteral("长"));
    }

    // Another microphone plugged in mid-take ends the dictation as a stop
    // does; without a result half a second later the pill says why.
    void deviceChangeStopsTheRecording_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("no result yet: the notice") << false;
        QTest::newRow("result within half a second: delivered") << true;
    }
    void deviceChangeStopsTheRecording()
    {
        QFETCH(bool, answered);
        DictationRig rig;
        rig.startSpeaking();
        rig.backend.simulateDevicesChanged();
        rig.settle();
        QVERIFY(!rig.controller->isRecording());
        QVERIFY(!rig.recorder.isRecording());
        QCOMPARE(rig.pill(), Kind::processing);
        QCOMPARE(rig.session().finishes, 1);
        QVERIFY(debugLogText().contains(QStringLiteral("[App] 录音中检测到音频设备变化，自动停止")));
        if (answered) {
            rig.session().answer(QStringLiteral("换了麦克风"));
            rig.advance(500);
            QTRY_COMPARE(rig.focus->element.value, QStringLiteral("换了麦克风"));
            QCOMPARE(rig.pill(), Kind::success);
            return;
        }
        rig.advance(499);
        QCOMPARE(rig.pill(), Kind::processing);
        rig.advance(1);
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::error(QStringLiteral("检测到新的音频设备，请重试")));
    }

    // The sound server going away mid-take ends the take with what was
    // recorded: no success, and kept to recognise again.
    void soundServerGoneEndsTheTakeCutShort()
    {
        DictationRig rig;
        rig.startSpeaking();
        rig.backend.stream()->simulateFailure();
        rig.settle();
        QVERIFY(!rig.controller->isRecording());
        QVERIFY(!rig.recorder.isRecording());
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::error(QStringLiteral("录音中断，请重试")));
        QCOMPARE(rig.session().finishes, 0);
        QCOMPARE(rig.session().cancels, 1);
        QCOMPARE(rig.history.records().size(), 1);
        const TranscriptionRecord record = rig.history.records().first();
        QCOMPARE(record.status, TranscriptionRecord::errorStatus);
        QCOMPARE(record.errorMessage, std::optional<QString>(QStringLiteral("录音中断，请重试")));
        QVERIFY(record.audioFilePath && QFile::exists(*record.audioFilePath));
        rig.advance(500); // the device-change notice does not cover it
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::error(QStringLiteral("录音中断，请重试")));
    }

    void recorderThatCannotStartEndsTheDictation()
    {
        DictationRig rig;
        rig.backend.stream()->failStart = true;
        rig.controller->toggleRecording();
        rig.settle();
        QVERIFY(!rig.controller->isRecording());
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::error(QStringLiteral("录音启动失败")));
        QCOMPARE(rig.session().cancels, 1);
        QVERIFY(rig.history.records().isEmpty());
    }

    // A start that fails after its dictation was stopped leaves the next one alone.
    void lateStartFailureLeavesTheNewerDictation()
    {
        DictationRig rig;
        rig.holdStarts = true;
        rig.controller->toggleRecording(); // A, its recorder still starting
        rig.controller->toggleRecording(); // stopped before the recorder ran
        rig.settle();
        QCOMPARE(rig.pill(), Kind::cancelled);
        QCOMPARE(rig.session().cancels, 1); // its socket is closed
        rig.controller->toggleRecording(); // B
        rig.settle();
        rig.backend.stream()->failStart = true;
        rig.heldStarts.takeFirst()(); // A's start fails now
        rig.settle();
        QVERIFY(rig.controller->isRecording());
        QCOMPARE(rig.pill(), Kind::recording);
        QCOMPARE(rig.session().cancels, 0);
        rig.backend.stream()->failStart = false;
        rig.runStarts();
        QVERIFY(rig.recorder.isRecording());
    }

    void startFinishingAfterItsDictationEndedStopsTheRecorder()
    {
        DictationRig rig;
        rig.holdStarts = true;
        rig.controller->toggleRecording();
        rig.controller->toggleRecording();
        rig.runStarts();
        QVERIFY(!rig.recorder.isRecording());
        QVERIFY(debugLogText().contains(QStringLiteral("录音启动完成但 session 已变更，清理")));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("server error") << "serverError" << QStringLiteral("网络连接失败，请重试");
        QTest::newRow("no result in time") << "timeout" << QStringLiteral("Pipeline 超时");
    }
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        DictationRig rig;
        rig.dictate();
        rig.session().result->reject(failure == QStringLiteral("timeout") ? PipelineError::timeout()
                                                         : PipelineError::serverError(QStringLiteral("busy")));
        rig.settle();
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::error(shown));
        QCOMPARE(rig.history.records().size(), 1);
        QCOMPARE(rig.history.records().first().errorMessage, std::optional<QString>(shown));
        QCOMPARE(rig.history.records().first().audioFilePath, rig.controller->lastRecordingAudioPath());
        QCOMPARE(rig.session().cancels, 1); // the socket does not stay open
    }

    // The older dictation's failure leaves the newer one's pill alone, and
    // is recorded with its recording all the same.
    void failureWhileANewerDictationRecordsKeepsThePill()
    {
        DictationRig rig;
        rig.dictate();
        FakeRecognitionSession &a = rig.session();
        const std::optional<QString> audio = rig.controller->lastRecordingAudioPath();
        rig.controller->toggleRecording();
        rig.settle();
        a.result->reject(PipelineError::serverError(QStringLiteral("busy")));
        rig.settle();
        QCOMPARE(rig.pill(), Kind::recording);
        QCOMPARE(rig.history.records().size(), 1);
        QCOMPARE(rig.history.records().first().status, TranscriptionRecord::errorStatus);
        QCOMPARE(rig.history.records().first().errorMessage, std::optional<QString>(QStringLiteral("网络连接失败，请重试")));
        QVERIFY(audio && QFile::exists(*audio));
        QCOMPARE(rig.history.records().first().audioFilePath, audio);
        QVERIFY(debugLogText().contains(QStringLiteral("Pipeline 错误到达但新录音进行中，静默忽略: ")));
    }

    void expiredTokenSignsOut()
    {
        DictationRig rig;
        rig.controller->toggleRecording();
        rig.settle();
        rig.session().prepared->reject(PipelineError::tokenExpired(QStringLiteral("expired")));
        rig.settle();
        QVERIFY(!rig.controller->isRecording());
        QVERIFY(!rig.recorder.isRecording());
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::error(QStringLiteral("登录已过期，请重新登录")));
        QCOMPARE(rig.signOuts, 1);
        QVERIFY(rig.session().connectionFailure);
        rig.advance(1999);
        QCOMPARE(rig.loginWindows, 0);
        rig.advance(1);
        QCOMPARE(rig.loginWindows, 1);
    }

    // A token refused after the stop: the connection and the finish both
    // report it, in either order; the user hears about the login once, and
    // the dictation stays as a failed record to recognise after the login.
    void tokenRefusedAfterTheStop_data()
    {
        QTest::addColumn<bool>("connectionFirst");
        QTest::newRow("the connection's refusal first") << true;
        QTest::newRow("the finish's refusal first") << false;
    }
    void tokenRefusedAfterTheStop()
    {
        QFETCH(bool, connectionFirst);
        DictationRig rig;
        rig.dictate(1000, false);
        FakeRecognitionSession &session = rig.session();
        const PipelineError refused = PipelineError::tokenExpired(QStringLiteral("token expired"));
        const auto refuseConnection = [&] { session.prepared->reject(refused); rig.settle(); };
        const auto refuseFinish = [&] { session.result->reject(refused); rig.settle(); };
        if (connectionFirst) {
            refuseConnection();
            refuseFinish();
        } else {
            refuseFinish();
            refuseConnection();
        }
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::error(QStringLiteral("登录已过期，请重新登录")));
        QCOMPARE(rig.history.records().size(), 1);
        QCOMPARE(rig.history.records().first().errorMessage, std::optional<QString>(QStringLiteral("登录已过期，请重新登录")));
        QCOMPARE(rig.history.records().first().audioFilePath, rig.controller->lastRecordingAudioPath());
        QCOMPARE(rig.signOuts, 1);
        rig.advance(2000);
        QCOMPARE(rig.loginWindows, 1);
    }

    // A token refused after the user signed in again does not sign the new login out.
    void refusalOfAReplacedTokenKeepsTheNewLogin()
    {
        DictationRig rig;
        rig.dictate();
        rig.token = QStringLiteral("fresh-token");
        rig.session().result->reject(PipelineError::tokenExpired(QStringLiteral("登录已过期")));
        rig.advance(2000);
        QCOMPARE(rig.signOuts, 0);
        QCOMPARE(rig.loginWindows, 0);
        QCOMPARE(rig.overlay.viewModel()->state(), OverlayState::error(QStringLiteral("登录已过期")));
        QCOMPARE(rig.history.records().size(), 1);
    }

    // An older dictation's refused connection does not take the newer
    // dictation's session away.
    void staleExpiryKeepsTheNewerSession()
    {
        DictationRig rig;
        rig.dictate(1000, false);
        FakeRecognitionSession &a = rig.session();
        rig.controller->toggleRecording(); // B
        rig.settle();
        a.prepared->reject(PipelineError::tokenExpired(QStringLiteral("expired")));
        rig.settle();
        QVERIFY(rig.controller->isRecording());
        const qsizetype before = rig.session().audio().size();
        rig.speak();
        QVERIFY(rig.session().audio().size() > before);
    }

    // A take that is not kept leaves no file behind in the takes' folder.
    void takesNotKeptAreDeleted_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("cancelled by Escape") << "escape";
        QTest::newRow("too short") << "short";
    }
    void takesNotKeptAreDeleted()
    {
        QFETCH(QString, end);
        DictationRig rig;
        rig.controller->toggleRecording();
        rig.settle();
        rig.speak();
        rig.advance(end == QStringLiteral("short") ? 100 : 1000);
        QCOMPARE(QDir(rig.dir.filePath(QStringLiteral("takes"))).entryList(QDir::Files).size(), 1); // being recorded
        if (end == QStringLiteral("escape"))
            rig.pressEscape();
        else
            rig.controller->toggleRecording();
        rig.settle();
        QVERIFY(!rig.recorder.isRecording());
        QCOMPARE(QDir(rig.dir.filePath(QStringLiteral("takes"))).entryList(QDir::Files), QStringList());
    }

    // A login refused while the user speaks ends the take; what was said is
    // kept as a failed record, to recognise once signed in again.
    void tokenRefusedWhileSpeakingKeepsTheTake()
    {
        DictationRig rig;
        rig.controller->toggleRecording();
        rig.settle();
        rig.speak();
        rig.advance(1000);
        rig.session().prepared->reject(PipelineError::tokenExpired(QStringLiteral("expired")));
        rig.settle();
        QVERIFY(!rig.recorder.isRecording());
        QCOMPARE(rig.signOuts, 1);
        QCOMPARE(QDir(rig.dir.filePath(QStringLiteral("takes"))).entryList(QDir::Files), QStringList());
        QCOMPARE(rig.history.records().size(), 1);
        const TranscriptionRecord record = rig.history.records().first();
        QCOMPARE(record.status, TranscriptionRecord::errorStatus);
        QCOMPARE(record.errorMessage, std::optional<QString>(QStringLiteral("登录已过期，请重新登录")));
        QVERIFY(record.audioFilePath && record.audioFilePath->startsWith(rig.history.recordingsDir()));
        QFile wav(*record.audioFilePath);
        QVERIFY(wav.open(QIODevice::ReadOnly));
        QVERIFY(wav.size() > 44);
    }

    // A paste waiting for the front window to fetch the text keeps its
    // dictation in processing until it has landed: Escape cannot take back a
    // paste that went out, and a newer dictation begun meanwhile keeps the
    // pill, with no correction monitor started for the older text.
    void aWaitingPasteKeepsItsDictationInProcessing_data()
    {
        QTest::addColumn<bool>("newerDictation");
        QTest::newRow("Escape after the paste went out") << false;
        QTest::newRow("a newer dictation begins meanwhile") << true;
    }
    void aWaitingPasteKeepsItsDictationInProcessing()
    {
        QFETCH(bool, newerDictation);
        DictationRig rig;
        rig.settings.setValue(SettingsKeys::autoHotWordEnabled, true);
        rig.focus->lookupError = LookupError::notOnBus; // a window whose content cannot be read
        rig.dictate();
        rig.session().answer(QStringLiteral("粘上"));
        rig.advance(500);
        QTRY_COMPARE(rig.keys->pastes, 1);
        QCOMPARE(rig.pill(), Kind::processing);
        if (newerDictation) {
            rig.controller->toggleRecording();
            rig.settle();
        } else {
            QVERIFY(rig.controller->shouldConsumeEsc());
            rig.pressEscape();
            QCOMPARE(rig.pill(), Kind::processing);
        }
        rig.clipboard->fetch();
        QTRY_COMPARE(rig.pill(), newerDictation ? Kind::recording : Kind::success);
        // The correction monitor starts on the delivered text at once; the
        // user's clipboard comes back after a quiet spell.
        QCOMPARE(rig.monitor.isMonitoring(), !newerDictation);
        QTRY_COMPARE(rig.clipboard->restoreCount, 1);
        rig.settle();
        QCOMPARE(rig.history.records().size(), 1);
        QCOMPARE(rig.history.records().first().text, QStringLiteral("粘上"));
        QCOMPARE(rig.pill(), newerDictation ? Kind::recording : Kind::success);
    }

    // Escape before the paste went out (the user still holds a modifier):
    // nothing is delivered or recorded.
    void escapeBeforeThePasteWentOutTakesItBack()
    {
        DictationRig rig;
        TextInjector::Timing timing;
        timing.modifierWait = std::chrono::minutes(1);
        rig.injector.setTiming(timing);
        rig.focus->lookupError = LookupError::notOnBus;
        rig.keys->modifierChecksHeld = 1000000;
        rig.dictate();
        rig.session().answer(QStringLiteral("不要"));
        rig.advance(500);
        QTRY_VERIFY(rig.keys->modifierChecks > 0);
        QCOMPARE(rig.pill(), Kind::processing);
        rig.pressEscape();
        QCOMPARE(rig.pill(), Kind::cancelled);
        rig.keys->modifierChecksHeld = 0;
        QTRY_VERIFY(debugLogText().contains(QStringLiteral("[App] 投递已取消，未发送")));
        QCOMPARE(rig.keys->pastes, 0);
        QCOMPARE(rig.clipboard->putTexts, QStringList());
        QVERIFY(rig.history.records().isEmpty());
        QCOMPARE(rig.pill(), Kind::cancelled);
    }

    // A take a killed run left is recorded dated when it was recorded, and
    // stays where it is until its record is on disk: a run killed before
    // then (a start-up rewrite of a long history) finds it again. Once the
    // record is written the take moves into the recordings.
    void interruptedTakesAreKeptBeforeTheyMove()
    {
        DictationRig rig;
        // The takes folder beside the history, as the recorder's own is.
        QVERIFY(QDir().mkpath(rig.history.dataDir() + QStringLiteral("/takes")));
        const QString take = rig.history.dataDir() + QStringLiteral("/takes/parlino_online_")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
        {
            QFile file(take);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(WavWriter::header(32000) + QByteArray(32000, '\x02'));
        }
        const QDateTime recordedAt = QDateTime::currentDateTime().addSecs(-3600);
        rig.controller->keepInterruptedTakes({{take, recordedAt}});
        QCOMPARE(rig.history.records().size(), 1);
        const TranscriptionRecord record = rig.history.records().first();
        QCOMPARE(record.date.toSecsSinceEpoch(), recordedAt.toSecsSinceEpoch());
        QCOMPARE(record.duration, std::optional<double>(1.0));
        QCOMPARE(record.audioFilePath, std::optional<QString>(take));
        QVERIFY(QFile::exists(take));

        rig.history.waitForPendingWrites(); // the record is on disk, then the take moves
        rig.history.waitForPendingWrites();
        const std::optional<QString> moved = rig.history.records().first().audioFilePath;
        QVERIFY(moved && moved->startsWith(rig.history.recordingsDir() + QLatin1Char('/')));
        QVERIFY(QFile::exists(*moved));
        QVERIFY(!QFile::exists(take));
        QCOMPARE(storedHistory(rig.history.filePath()).first().audioFilePath, moved);
    }

    void recordingCopiesNeverOverwriteEachOther()
    {
        QTemporaryDir dir;
        QFile take(dir.filePath(QStringLiteral("take.wav")));
        QVERIFY(take.open(QIODevice::WriteOnly));
        take.write("RIFF");
        take.close();
        const QDateTime second(QDate(2026, 3, 5), QTime(14, 25, 1));
        const QString folder = dir.filePath(QStringLiteral("recordings"));
        const auto first = RecordingArchive::save(take.fileName(), folder, second);
        const auto again = RecordingArchive::save(take.fileName(), folder, second);
        QCOMPARE(first, std::optional<QString>(folder + QStringLiteral("/20260305_142501.wav")));
        QCOMPARE(again, std::optional<QString>(folder + QStringLiteral("/20260305_142501-2.wav")));
        QVERIFY(QFile::exists(take.fileName()));
    }

    // A take whose audio cannot be written (the disk filled up mid-take;
    // here a file-size limit the take outgrows) still gets its text, and the
    // user hears that its recording is lost.
    void aTakeThatCannotBeWrittenIsTold()
    {
        DictationRig rig;
        QSignalSpy notSaved(rig.controller.get(), &DictationController::recordingNotSaved);
        rig.controller->toggleRecording();
        rig.settle();
        rlimit before {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = 1000; // less than the audio spoken
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        rig.speak();
        rig.advance(1000);
        rig.controller->toggleRecording();
        rig.settle();
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &before), 0);
        std::signal(SIGXFSZ, ignored);
        QCOMPARE(notSaved.size(), 1);
        QCOMPARE(rig.history.records().size(), 1);
        QCOMPARE(rig.history.records().first().audioFilePath, std::optional<QString>());
        rig.session().answer(QStringLiteral("照常送达"));
        rig.advance(500);
        QTRY_COMPARE(rig.history.records().first().text, QStringLiteral("照常送达"));
    }

    void takeSurvivesAFailedCopy()
    {
        DictationRig rig;
        // A file where the recordings folder should be: the copy cannot be made.
        QDir().mkpath(QFileInfo(rig.history.recordingsDir()).path());
        QFile blocker(rig.history.recordingsDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy notArchived(rig.controller.get(), &DictationController::recordingNotArchived);
        rig.dictate();
        // Not in the runtime folder, which the next start or a logout empties:
        // in the data folder, and the user is told.
        const std::optional<QString> path = rig.controller->lastRecordingAudioPath();
        QVERIFY(path && QFile::exists(*path));
        QCOMPARE(QFileInfo(*path).path(), rig.history.dataDir());
        QCOMPARE(notArchived.size(), 1);
        QCOMPARE(notArchived.first().first().toString(), *path);
        QCOMPARE(QDir(rig.dir.filePath(QStringLiteral("takes"))).entryList(QDir::Files), QStringList());
        rig.session().answer(QStringLiteral("留着"));
        rig.advance(500);
        QTRY_COMPARE(rig.history.records().first().text, QStringLiteral("留着"));
        QCOMPARE(rig.history.records().first().audioFilePath, path);
        // Cleaning up after a crash leaves it alone; deleting its record takes it.
        rig.recorder.removeLeftoverTakes();
        QVERIFY(QFile::exists(*path));
        rig.history.deleteRecord(rig.history.records().first());
        QVERIFY(!QFile::exists(*path));
    }

    void timingReport_data()
    {
        QTest::addColumn<QByteArray>("debug");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("full report") << QByteArray(R"({"prompt_type":"general","llm_provider":"qwen","llm_ms":120,
            "single_engine_skip":true,"timing":{"connect_ms":10,"ready_ms":20,"finish_ms":30,"stop_to_result_ms":40,
            "pipeline_total_ms":50},"asr_results":{"doubao":{"ms":300,"text":"你好"},"zhipu":{"text":"x"}}})")
            << QStringList{QStringLiteral("[App] ===== Pipeline 耗时报告 ====="),
                           QStringLiteral("[App] 客户端: finish调用=7ms, 停录→拿到文本=9ms"),
                           QStringLiteral("[App] 后端: connect=10ms, ready=20ms, ASR等待=30ms, 停录→出结果=40ms, 全链路=50ms"),
                           QStringLiteral("[App] 模式: general, LLM=qwen(120ms), skip=true"), QStringLiteral("[App] ASR doubao: 300ms 长度=2"),
                           QStringLiteral("[App] ================================")};
        QTest::newRow("without timing") << QByteArray("{}")
            << QStringList{QStringLiteral("[App] ===== Pipeline 耗时报告 ====="),
                           QStringLiteral("[App] 客户端: finish调用=7ms, 停录→拿到文本=9ms"),
                           QStringLiteral("[App] 后端: "), QStringLiteral("[App] 模式: ?, LLM=none(0ms), skip=false"),
                           QStringLiteral("[App] ================================")};
    }
    void timingReport()
    {
        QFETCH(QByteArray, debug);
        QFETCH(QStringList, expected);
        QCOMPARE(DictationTimingReport::lines(QJsonDocument::fromJson(debug).object(), 7, 9), expected);
    }

    void emptyResultShowsNoSpeech()
    {
        DictationRig rig;
        rig.dictate();
        rig.session().answer(QString());
        rig.advance(500);
        QTRY_COMPARE(rig.pill(), Kind::noSpeech);
        // Neither a record nor its recording stays.
        QVERIFY(rig.history.records().isEmpty());
        QCOMPARE(QDir(rig.history.recordingsDir()).entryList(QDir::Files), QStringList());
    }
};

PARLINO_TEST_MAIN_IMPL(TestDictationController, QGuiApplication)
#include "tst_dictationcontroller.moc"
