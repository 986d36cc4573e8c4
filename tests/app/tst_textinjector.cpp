/*
 * Checks how dictated text reaches the focused field: written directly where the field accepts it,
 * otherwise pasted by way of the clipboard, whose former content is put back afterwards. Three
 * fakes stand for the focused element, the clipboard and the keyboard. A test sets their state,
 * decides in keys->onPaste how the target reacts to the shortcut, and runs the injector. The
 * reported outcome is then compared with the field, the clipboard and the log. A fetch from the
 * clipboard is the injector's sign that a target took the paste, so a reaction that never fetches
 * counts as a paste that did not arrive.
 */
#include "DebugLogText.h"
#include "TestEnvironment.h"
#include "app/TextInjector.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeFocusedTextField.h"
#include "platform/fake/FakeKeySynthesizer.h"

#include <QFile>
#include <QTest>

#include <QCoroTask>
#include <QTimer>

using Outcome = TextInjector::Outcome;
// Lets the columns of the data tables carry these types. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(std::optional<ElementRole>)
Q_DECLARE_METATYPE(std::optional<LookupError>)

namespace {

// The first member is a role the injector knows, the second the toolkit's own name for any other
// role.
const std::optional<ElementRole> textField = ElementRole {FieldRole::textField, {}};
const std::optional<ElementRole> textArea = ElementRole {FieldRole::textArea, {}};
const std::optional<ElementRole> searchField = ElementRole {FieldRole::searchField, {}};
// Elements that are no text field, under the toolkit's names of their roles.
const std::optional<ElementRole> webArea = ElementRole {std::nullopt, QStringLiteral("document web")};
// The third member marks a control that takes no text. It separates the button and the check box,
// which get no paste, from the terminal, which is also unknown but may accept one.
const std::optional<ElementRole> button = ElementRole {std::nullopt, QStringLiteral("push button"), true};
const std::optional<ElementRole> checkBox = ElementRole {std::nullopt, QStringLiteral("check box"), true};
const std::optional<ElementRole> terminal = ElementRole {std::nullopt, QStringLiteral("terminal")};
// The empty optional means that the lookup succeeded, which keeps the rows below readable.
const std::optional<LookupError> found;

// A snapshot is a list of formats with their bytes, so a comparison covers all formats and not
// just the text.
const ClipboardSnapshot userText {{QStringLiteral("text/plain"), QByteArray("what the user copied")}};

} // namespace

class TestTextInjector : public QObject
{
    Q_OBJECT
private:
    std::shared_ptr<FakeFocusedTextField> focus;
    std::shared_ptr<FakeClipboard> clipboard;
    std::shared_ptr<FakeKeySynthesizer> keys;
    // Held by pointer so that a test can destroy the injector while it is still waiting.
    std::unique_ptr<TextInjector> injector;

    // The front window takes the paste: its field gets the clipboard's text.
    void pasteLands()
    {
        // The fetch does two things: it gives the field its text and shows the injector that the
        // paste was taken. It happens inside the shortcut itself, without a delay.
        keys->onPaste = [this] { focus->element.value += clipboard->fetch(); };
    }

    // Runs the event loop until the outcome is known. Tests with two injections under way, or with
    // an injector that goes away, call injectText themselves.
    Outcome inject(const QString &text) { return QCoro::waitFor(injector->injectText(text)); }

private slots:
    // New fakes and a new injector for each row, so counters, clipboard and field start from the
    // same state.
    void init()
    {
        QFile::remove(DebugLog::filePath());
        focus = std::make_shared<FakeFocusedTextField>();
        clipboard = std::make_shared<FakeClipboard>();
        clipboard->content = userText;
        keys = std::make_shared<FakeKeySynthesizer>();
        injector = std::make_unique<TextInjector>(focus, clipboard, keys);
        TextInjector::Timing timing; // the real quiet spell; a shorter wait for the target's fetch
        // Has to stay above the 500 ms after which the slow target fetches, yet it is also what
        // each row with an unfetched paste costs in time.
        timing.fetchWait = std::chrono::milliseconds(1500);
        timing.valuePoll = std::chrono::milliseconds(5);
        // With a check every 5 ms this leaves room for about 20 checks, well above the 4 that
        // pasteWaitsForHeldModifiers needs.
        timing.modifierWait = std::chrono::milliseconds(100);
        timing.modifierPoll = std::chrono::milliseconds(5);
        injector->setTiming(timing);
    }

    void deliveryWay_data()
    {
        QTest::addColumn<std::optional<ElementRole>>("role"); // none: the element reports no role
        QTest::addColumn<std::optional<LookupError>>("lookupError");
        QTest::addColumn<QString>("write"); // "takes", "ignores", "refuses"; "unanswered": no answer to the write
        QTest::addColumn<bool>("password");
        // Set to true in some rows that expect no paste: the paste would have landed, so only its
        // not being sent explains the result.
        QTest::addColumn<bool>("pasteChangesField");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("pastes");
        QTest::addColumn<QString>("logLine");

        const std::optional<ElementRole> field = textField;
        QTest::newRow("text field takes the text directly")
            << field << found << "takes" << false << false << Outcome::inserted << 0 << "[Injector] AX API 注入成功";
        QTest::newRow("text area takes the text directly")
            << textArea << found << "takes" << false << false << Outcome::inserted << 0
            << "[Injector] kAXSelectedText 注入成功";
        // The direct write is tried first and found missing from the field, then the paste appears
        // there. Because the field can be read, the outcome is pasted and not merely
        // pasteDelivered.
        QTest::newRow("field that ignores the write gets a paste it shows")
            << field << found << "ignores" << false << true << Outcome::pasted << 1
            << "[Injector] 剪贴板粘贴注入成功（AX 找到文本框但写入失败）";
        QTest::newRow("field that refuses the write gets a paste it shows")
            << searchField << found << "refuses" << false << true << Outcome::pasted << 1
            << "[Injector] 剪贴板粘贴注入成功（AX 找到文本框但写入失败）";
        // The field can be read and still holds its old value, so the paste is known to have
        // failed and the text stays on the clipboard for the user.
        QTest::newRow("paste that changes nothing leaves the text on the clipboard")
            << field << found << "ignores" << false << false << Outcome::leftOnClipboard << 1
            << "[Injector] 粘贴后输入框内容未变，文本留在剪贴板";
        // The value cannot be read here, so the fetch is the only evidence. That is why the
        // outcome is pasteDelivered.
        QTest::newRow("application off the accessibility bus gets a paste it receives")
            << field << std::optional(LookupError::notOnBus) << "takes" << false << true << Outcome::pasteDelivered << 1
            << "[Injector] 剪贴板粘贴注入成功（AX 未实现，降级粘贴）";
        QTest::newRow("application on the bus without a focused element gets a paste it receives")
            << field << std::optional(LookupError::noFocusedElement) << "takes" << false << true
            << Outcome::pasteDelivered << 1 << "[Injector] 剪贴板粘贴注入成功（AX 未实现，降级粘贴）";
        QTest::newRow("web area gets a paste it receives")
            << webArea << found << "takes" << false << true << Outcome::pasteDelivered << 1
            << "[Injector] 剪贴板粘贴注入成功（焦点元素角色不匹配，兜底粘贴）";
        QTest::newRow("element without a role gets a paste it receives")
            << std::optional<ElementRole>() << found << "takes" << false << true << Outcome::pasteDelivered << 1
            << "[Injector] 焦点元素无 role 属性: app=Editor";
        // A control that takes no text: no paste, no wait for a fetch that cannot come.
        QTest::newRow("button gets nothing")
            << button << found << "takes" << false << false << Outcome::noTarget << 0
            << "[Injector] 焦点元素是不接受文字的控件: role=push button, app=Editor";
        QTest::newRow("check box gets nothing")
            << checkBox << found << "takes" << false << false << Outcome::noTarget << 0
            << "(foundTextElement=false, axNotImplemented=false, gotFocusedElement=false)";
        // An element of a role the injector does not know may take a paste: it gets one.
        QTest::newRow("unknown element that nothing pastes into leaves the text on the clipboard")
            << terminal << found << "takes" << false << false << Outcome::leftOnClipboard << 1
            << "[Injector] 目标窗口未在时限内取走粘贴内容，文本留在剪贴板";
        // These rows last the whole fetchWait of 1500 ms, because only its end shows that no fetch
        // is coming.
        QTest::newRow("application off the bus that fetches nothing leaves the text on the clipboard")
            << field << std::optional(LookupError::notOnBus) << "takes" << false << false << Outcome::leftOnClipboard << 1
            << "[Injector] 目标窗口未在时限内取走粘贴内容，文本留在剪贴板";
        // The write got no answer: the application's next answer tells whether it landed.
        QTest::newRow("unanswered write that landed")
            << field << found << "lands unanswered" << false << false << Outcome::inserted << 0
            << "[Injector] kAXSelectedText 注入成功";
        QTest::newRow("unanswered write that did not land gets a paste it shows")
            << field << found << "ignored unanswered" << false << true << Outcome::pasted << 1
            << "[Injector] 剪贴板粘贴注入成功（AX 找到文本框但写入失败）";
        // Nobody can tell whether the write landed. A paste on top could put the text in twice, so
        // none is sent even though this target would take it.
        QTest::newRow("unanswered write of a field that answers nothing more: no paste")
            << field << found << "unanswered, then silence" << false << true << Outcome::noTarget << 0
            << "[Injector] 写入未在时限内得到应答，不再粘贴";
        // An ordinary text field in all other respects: the password flag alone rules out both the
        // write and the paste.
        QTest::newRow("password field gets nothing")
            << field << found << "takes" << true << true << Outcome::noTarget << 0
            << "(foundTextElement=false, axNotImplemented=false, gotFocusedElement=false)";
        // A bus that does not answer is treated differently from an application that is not on it:
        // the latter gets a paste, this one gets nothing.
        QTest::newRow("silent accessibility bus gets nothing")
            << field << std::optional(LookupError::noAnswer) << "takes" << false << true << Outcome::noTarget << 0
            << "[Injector] 无焦点元素: app=Editor, error=-25204";
    }

    void deliveryWay()
    {
        QFETCH(std::optional<ElementRole>, role);
        QFETCH(std::optional<LookupError>, lookupError);
        QFETCH(QString, write);
        QFETCH(bool, password);
        QFETCH(bool, pasteChangesField);
        QFETCH(Outcome, outcome);
        QFETCH(int, pastes);
        QFETCH(QString, logLine);

        focus->lookupError = lookupError;
        focus->element.role = role;
        focus->element.password = password;
        // The phrase in the write column is split into flags by its words. "ignored unanswered"
        // sets ignoresWrite and writeUnanswered and keeps the value readable; "unanswered, then
        // silence" sets writeUnanswered and takes the value away. "takes" sets none of them. A new
        // phrase has to fit these patterns.
        focus->element.ignoresWrite = write == QLatin1String("ignores") || write.startsWith(QLatin1String("ignored"));
        focus->element.writeUnanswered = write.contains(QLatin1String("unanswered"));
        focus->element.hasValue = !write.endsWith(QLatin1String("silence"));
        focus->element.refusesWrite = write == QLatin1String("refuses");
        // The field is not empty at the start, so the checks below also show that the text is
        // added and does not replace what was there.
        focus->element.value = QStringLiteral("已有");
        if (pasteChangesField)
            pasteLands();

        QCOMPARE(inject(QStringLiteral("你好 world")), outcome);
        QCOMPARE(keys->pastes, pastes);
        QVERIFY2(debugLogText().contains(logLine), qPrintable(debugLogText()));
        // The full value is compared, so a text that arrived twice, once written and once pasted,
        // would fail.
        if (outcome == Outcome::inserted || outcome == Outcome::pasted)
            QCOMPARE(focus->element.value, QStringLiteral("已有你好 world"));
        else if (!pasteChangesField)
            QCOMPARE(focus->element.value, QStringLiteral("已有"));
        // Whatever happened, the user's clipboard is back, unless the text
        // had to stay there for the user to paste by hand.
        if (outcome == Outcome::leftOnClipboard)
            QCOMPARE(clipboard->text(), QStringLiteral("你好 world"));
        else
            QTRY_COMPARE(clipboard->content, userText);
    }

    // A toolkit asks for one format after another: the user's clipboard comes
    // back only once it has stopped asking.
    void clipboardComesBackOnceTheTargetStopsAsking()
    {
        focus->element.role = webArea;
        QObject asks;
        // The timers belong to the local object asks, so none of them fires after the test has
        // returned.
        keys->onPaste = [this, &asks] {
            for (int after : {0, 150, 300})
                QTimer::singleShot(after, &asks, [this] { clipboard->fetch(); });
        };
        QElapsedTimer sincePaste;
        sincePaste.start();
        QCOMPARE(inject(QStringLiteral("dictated")), Outcome::pasteDelivered);
        QTRY_COMPARE(clipboard->restoreCount, 1);
        // The last fetch comes at 300 ms and at least 300 ms of quiet must follow it. A spell
        // counted from the first fetch could end at about 300 ms and would fail here.
        QVERIFY2(sincePaste.elapsed() >= 300 + 300, qPrintable(QString::number(sincePaste.elapsed())));
        QCOMPARE(clipboard->content, userText);
    }

    void noFrontApplication()
    {
        focus->application.reset();
        QCOMPARE(inject(QStringLiteral("text")), Outcome::noTarget);
        QVERIFY(debugLogText().contains(QStringLiteral("[Injector] 无前台应用")));
        // Without a target the clipboard is not touched, so there is nothing to restore either.
        QVERIFY(clipboard->putTexts.isEmpty());
    }

    void clipboardComesBack_data()
    {
        QTest::addColumn<ClipboardSnapshot>("before");
        QTest::newRow("plain text") << userText;
        // The length is given because the bytes are data and not text: one byte 0x89 and the nine
        // characters after it.
        QTest::newRow("an image and no text")
            << ClipboardSnapshot {{QStringLiteral("image/png"), QByteArray("\x89PNG-bytes", 10)}};
        QTest::newRow("text with rich formats")
            << ClipboardSnapshot {{QStringLiteral("text/plain"), QByteArray("a")},
                                  {QStringLiteral("text/html"), QByteArray("<b>a</b>")},
                                  {QStringLiteral("text/uri-list"), QByteArray("file:///tmp/a\r\n")}};
        // Empty is a state to bring back like any other: the dictated text must not remain, and
        // one restore is still counted.
        QTest::newRow("empty clipboard") << ClipboardSnapshot {};
    }

    void clipboardComesBack()
    {
        QFETCH(ClipboardSnapshot, before);
        clipboard->content = before;
        focus->element.role = webArea;
        pasteLands();
        QCOMPARE(inject(QStringLiteral("dictated")), Outcome::pasteDelivered);
        QCOMPARE(clipboard->putTexts, QStringList {QStringLiteral("dictated")});
        QTRY_COMPARE(clipboard->content, before);
        // One restore brings back all formats together.
        QCOMPARE(clipboard->restoreCount, 1);
    }

    // The target takes its time to handle the paste shortcut: the dictated
    // text stays on the clipboard until it has fetched it; a target that
    // never fetches it leaves it there for good.
    void slowTargetGetsTheDictatedText_data()
    {
        QTest::addColumn<std::optional<ElementRole>>("role");
        QTest::addColumn<bool>("fetches");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("readable field shows the text late: pasted")
            << textField << true << Outcome::pasted;
        QTest::newRow("unreadable window fetches late: restored after the fetch")
            << webArea << true << Outcome::pasteDelivered;
        QTest::newRow("unreadable window that never fetches: left on the clipboard")
            << webArea << false << Outcome::leftOnClipboard;
    }

    void slowTargetGetsTheDictatedText()
    {
        QFETCH(std::optional<ElementRole>, role);
        QFETCH(bool, fetches);
        QFETCH(Outcome, outcome);
        focus->element.role = role;
        // Makes the readable field refuse the direct way, so that it too depends on the late
        // paste.
        focus->element.ignoresWrite = true;
        focus->element.value = QStringLiteral("已有");
        QString fetchedText;
        // Declared after fetchedText and so destroyed before it. Its timers end with it, and none
        // can write to a string that is gone.
        QObject row; // the late fetch ends with this row
        if (fetches) {
            keys->onPaste = [this, &fetchedText, &row] {
                // 500 ms is late but within the 1500 ms of fetchWait. Text taken off the clipboard
                // too early would make this fetch return the user's old content.
                QTimer::singleShot(500, &row, [this, &fetchedText] {
                    fetchedText = clipboard->fetch();
                    focus->element.value += fetchedText;
                });
            };
        }
        QCOMPARE(inject(QStringLiteral("慢 slow")), outcome);
        if (outcome == Outcome::pasted)
            QCOMPARE(focus->element.value, QStringLiteral("已有慢 slow"));
        // The outcome may be reported only after the fetch, so the string must already be filled
        // when inject() returns.
        if (outcome == Outcome::pasteDelivered)
            QCOMPARE(fetchedText, QStringLiteral("慢 slow")); // reported once fetched
        if (outcome == Outcome::leftOnClipboard) {
            // The outcome came at the end of fetchWait; a restore that was wrongly scheduled gets
            // a little more time to appear.
            QTest::qWait(100); // no restore follows
            QCOMPARE(clipboard->restoreCount, 0);
            QCOMPARE(clipboard->text(), QStringLiteral("慢 slow"));
            return;
        }
        QTRY_COMPARE(clipboard->content, userText);
        QCOMPARE(clipboard->restoreCount, 1);
    }

    // xterm pastes the primary selection with Shift+Insert; Ctrl+Shift+V
    // would reach it as a control character.
    void terminalThatPastesThePrimarySelectionGetsItThere()
    {
        focus->lookupError = LookupError::notOnBus; // off the accessibility bus
        keys->pastesPrimary = true;
        QString pasted;
        // The target reads the primary selection, and the fetch then reports the paste as taken.
        // Without it the injector would wait and leave the text on the clipboard.
        keys->onPaste = [this, &pasted] { pasted = clipboard->primary.value_or(QString()); clipboard->fetch(); };
        QCOMPARE(inject(QStringLiteral("终端 text")), Outcome::pasteDelivered);
        QCOMPARE(keys->keys, QStringList {QStringLiteral("Shift+Insert")});
        QCOMPARE(pasted, QStringLiteral("终端 text"));
        QTRY_COMPARE(clipboard->content, userText);
        // Checked after the clipboard is back, because the primary selection is released along
        // with the restore.
        QCOMPARE(clipboard->primary, std::nullopt); // given up with the restore
    }

    void dictatedTextIsMarkedForClipboardManagers()
    {
        focus->element.role = webArea;
        keys->onPaste = [this] {
            // Looks at the clipboard at the moment of the paste, since the mark goes when the
            // content is restored. Clipboard managers that honour this hint leave the entry out of
            // their history. On failure QVERIFY leaves only this lambda; the fetch is then skipped
            // and the outcome below fails as well.
            QVERIFY(clipboard->content.contains({QStringLiteral("x-kde-passwordManagerHint"), QByteArray("secret")}));
            clipboard->fetch();
        };
        QCOMPARE(inject(QStringLiteral("dictated")), Outcome::pasteDelivered);
    }

    void clipboardTooLargeToKeepIsNotPutBack()
    {
        clipboard->tooLarge = true;
        focus->element.role = webArea;
        pasteLands();
        // The paste itself goes ahead; only the restore is given up, because the old content could
        // not be kept.
        QCOMPARE(inject(QStringLiteral("dictated")), Outcome::pasteDelivered);
        QVERIFY2(debugLogText().contains(QStringLiteral("[Injector] 剪贴板内容过大")), qPrintable(debugLogText()));
        // Destroying the injector carries out a waiting restore at once, as the next test shows.
        // That none is counted afterwards proves that none was waiting.
        injector.reset(); // ends any pending restore
        QCOMPARE(clipboard->restoreCount, 0);
        QCOMPARE(clipboard->text(), QStringLiteral("dictated"));
    }

    void quittingWhileARestoreWaitsPutsTheUsersClipboardBack()
    {
        focus->element.role = webArea; // and the target never fetches
        // The coroutine runs up to its first wait before returning, so the dictated text is
        // already on the clipboard in the next line.
        QCoro::Task<Outcome> pending = injector->injectText(QStringLiteral("dictated"));
        QCOMPARE(clipboard->text(), QStringLiteral("dictated"));
        injector.reset();
        // Compared directly, not with QTRY: the destructor itself has to restore, as no event loop
        // may follow when the program quits.
        QCOMPARE(clipboard->content, userText);
        // The coroutine still has to finish after its injector is gone, and reports that no target
        // was reached.
        QCOMPARE(QCoro::waitFor(std::move(pending)), Outcome::noTarget);
    }

    void laterCopyIsNotOverwritten()
    {
        focus->element.role = webArea;
        const ClipboardSnapshot copiedMeanwhile {{QStringLiteral("text/plain"), QByteArray("copied meanwhile")}};
        // The new copy replaces the dictated text before any fetch. The old snapshot is then out
        // of date, and restoring it would destroy what the user has just copied.
        keys->onPaste = [this, copiedMeanwhile] { clipboard->copyFromElsewhere(copiedMeanwhile); };
        // The text reached nothing: the caller offers it for copying.
        QCOMPARE(inject(QStringLiteral("dictated")), Outcome::leftOnClipboard);
        QCOMPARE(clipboard->content, copiedMeanwhile);
        QCOMPARE(clipboard->restoreCount, 0);
    }

    void overlappingPastesRestoreTheUsersClipboard()
    {
        focus->element.role = webArea;
        QObject late; // the target fetches a moment after each paste, once both were sent
        keys->onPaste = [this, &late] { QTimer::singleShot(50, &late, [this] { clipboard->fetch(); }); };
        // The second injection starts while "first" is on the clipboard. It must not take that for
        // the user's content, or the restore would bring back "first".
        QCoro::Task<Outcome> first = injector->injectText(QStringLiteral("first"));
        QCoro::Task<Outcome> second = injector->injectText(QStringLiteral("second"));
        QCOMPARE(QCoro::waitFor(std::move(first)), Outcome::pasteDelivered);
        QCOMPARE(QCoro::waitFor(std::move(second)), Outcome::pasteDelivered);
        QCOMPARE(keys->pastes, 2);
        QTRY_COMPARE(clipboard->content, userText);
        // Both injections share one restore, which waits for the later of them.
        QCOMPARE(clipboard->restoreCount, 1);
    }

    void secondPasteThatCannotBeSentWhileTheFirstWaits()
    {
        focus->element.role = webArea;
        pasteLands();
        QCoro::Task<Outcome> first = injector->injectText(QStringLiteral("first"));
        // Set only after the first paste was sent, which happens before the first call returns, so
        // the failure hits the second paste alone.
        keys->failPaste = true;
        QCoro::Task<Outcome> second = injector->injectText(QStringLiteral("second"));
        QCOMPARE(QCoro::waitFor(std::move(first)), Outcome::pasteDelivered);
        QCOMPARE(QCoro::waitFor(std::move(second)), Outcome::noTarget);
        // The failed second paste must neither cancel the restore that the first one owes nor
        // replace the content to be restored.
        QTRY_COMPARE(clipboard->content, userText);
    }

    void pasteWaitsForHeldModifiers()
    {
        focus->element.role = webArea;
        keys->modifierChecksHeld = 4;
        pasteLands();
        QCOMPARE(inject(QStringLiteral("text")), Outcome::pasteDelivered);
        // Four checks find a modifier held and the fifth finds none, after which the paste is sent
        // once.
        QCOMPARE(keys->modifierChecks, 5);
        QCOMPARE(keys->pastes, 1);
    }

    void modifiersNeverReleasedMeansNoPaste()
    {
        focus->element.role = webArea;
        // More checks than fit into modifierWait, so the wait runs out with the keys still held.
        keys->modifierChecksHeld = 1000000;
        QCOMPARE(inject(QStringLiteral("text")), Outcome::noTarget);
        QCOMPARE(keys->pastes, 0);
        // The modifiers are awaited before the text is put on the clipboard, so giving up leaves
        // no trace there.
        QVERIFY(clipboard->putTexts.isEmpty());
        QCOMPARE(clipboard->content, userText);
    }

    void keysThatCannotBeSentLeaveTheClipboardAlone()
    {
        focus->element.role = webArea;
        keys->failPaste = true;
        QCOMPARE(inject(QStringLiteral("text")), Outcome::noTarget);
        // Compared at once: the user's content has to be in place by the time the outcome is
        // reported, with no quiet spell to wait for.
        QCOMPARE(clipboard->content, userText);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestTextInjector)
#include "tst_textinjector.moc"
