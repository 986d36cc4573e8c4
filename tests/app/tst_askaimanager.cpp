// The Ask AI sender against a desktop in memory: which applications it
// offers, which it picks by default, when it starts a new conversation, the
// keys each flow sends, and what happens to the user's clipboard when the
// target window goes away from the front.
#include "DebugLogText.h"
#include "TestEnvironment.h"
#include "app/AskAIManager.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeFocusedTextField.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Four formats, one of them private to an editor, because a send has to give back the whole
// clipboard and not just its text. The picture's length is given in full: 8 signature bytes and 11
// of text make 19.
const ClipboardSnapshot userClipboard {
    {QStringLiteral("text/plain"), QByteArray("what the user copied")},
    {QStringLiteral("text/html"), QByteArray("<b>what the user copied</b>")},
    {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n-not-really", 19)},
    {QStringLiteral("application/x-editor-note"), QByteArray("kept")},
};

const QString question = QStringLiteral("帮我把这段话翻译成英文 please");
// A fixed moment instead of the real clock, so that the rows about elapsed minutes give the same
// result on each run.
const QDateTime launchTime = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// Short waits that keep their relation to each other. A window that never comes up costs 150 ms,
// about 30 polls of 5 ms, and a held modifier is checked for 40 ms, about 8 polls. A poll longer
// than its limit would leave a step hardly any chance to succeed.
AskAIManager::Timing fastTiming()
{
    AskAIManager::Timing timing;
    timing.afterReady = 5ms;
    timing.afterReadyNewPage = 10ms;
    timing.afterPaste = 5ms;
    timing.afterReturn = 5ms;
    timing.window.readinessPoll = 5ms;
    timing.window.readinessTimeout = 150ms;
    timing.window.fieldPoll = 5ms;
    timing.window.fieldDeadline = 20ms;
    timing.window.modifierWait = 40ms;
    timing.window.modifierPoll = 5ms;
    return timing;
}

// What the user does while a send runs.
enum class Disturbance { focusElsewhereAfterNew, focusElsewhereAfterPaste, copyAfterNew, copyAfterReturn, holdModifiers };

} // namespace

// Lets the enum be stored in a test table and fetched from it. The macro has to stand outside any
// namespace, so it follows the closing brace.
Q_DECLARE_METATYPE(Disturbance)

class TestAskAIManager : public QObject
{
    Q_OBJECT
private:
    // Shared by all cases of the run, which is why init() gives each test function its own
    // settings file in it.
    QTemporaryDir m_dir;
    std::unique_ptr<Settings> settings;
    // One fake stands for both the application catalogue and the window activator, so an
    // application started in the one has its window in the other.
    std::shared_ptr<FakeDesktop> desktop;
    std::shared_ptr<FakeKeySynthesizer> keys;
    std::shared_ptr<FakeClipboard> clipboard;
    std::shared_ptr<FakeFocusedTextField> focus;
    // The manager's clock. It is read through a function passed to the constructor, so assigning
    // to it moves time for the manager at once.
    QDateTime now;
    std::unique_ptr<AskAIManager> manager;

    // Adds an entry to the list of installed applications without starting it. An entry without a
    // name gets its id as the name.
    void install(const QString &id, const QString &name = {})
    {
        desktop->installed.append(InstalledApp {id, name.isEmpty() ? id : name, QString()});
    }

    // Sends and waits for the outcome.
    bool send(const QString &text, const std::optional<QString> &appId)
    {
        std::optional<bool> outcome;
        manager->sendToAI(text, appId, [&](bool sent) { outcome = sent; });
        // qFatal ends the whole program, so the optional is not read while empty, and no late
        // answer can write to a local variable that is gone.
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000))
            qFatal("the send did not complete");
        // Printed for each refused send, also where the case expects the refusal, to show at which
        // step it stopped.
        if (!*outcome)
            qInfo().noquote() << debugLogText();
        return *outcome;
    }

    // An invalid variant stands for "no setting": the key is removed, so that the manager falls
    // back to its own default rule instead of reading an empty value.
    void setRule(const QVariant &rule)
    {
        if (rule.isValid())
            settings->setValue(SettingsKeys::askAINewConversation, rule);
        else
            settings->remove(SettingsKeys::askAINewConversation);
    }

    // Another application's window comes to the front.
    void focusElsewhere()
    {
        // Starts the other application first, since only a window that exists can be made active.
        desktop->makeActive(desktop->startApp(QStringLiteral("org.example.Other")));
    }

private slots:
    // Runs before each row. The fakes and the manager are new each time, so no keys, launches or
    // time of a last send carry over from the row before.
    void init()
    {
        // The log is a file that outlives the manager. Removing it means that debugLogText() holds
        // only lines of the current row.
        QFile::remove(DebugLog::filePath());
        settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings-%1.ini"))
                                                  .arg(QLatin1String(QTest::currentTestFunction())));
        // The rows of one test function share a settings file, so values stored by the previous
        // row have to be taken out.
        settings->remove(SettingsKeys::askAISelectedApp);
        settings->remove(SettingsKeys::askAINewConversation);
        desktop = std::make_shared<FakeDesktop>();
        // The default browser's id. The flows that need a running browser start an application
        // with this same id.
        desktop->browser = QStringLiteral("firefox-esr");
        keys = std::make_shared<FakeKeySynthesizer>();
        clipboard = std::make_shared<FakeClipboard>();
        clipboard->content = userClipboard;
        focus = std::make_shared<FakeFocusedTextField>();
        now = launchTime;
        // The desktop is passed twice, as catalogue and as window activator. The clock function
        // captures this object and so sees later changes to the time.
        manager = std::make_unique<AskAIManager>(*settings,
                                                 AskAIManager::Desktop {desktop, desktop, keys, clipboard, focus},
                                                 [this] { return now; });
        manager->setTiming(fastTiming());
    }

    // Drops the manager before the desktop it was built on, the reverse of the order in init().
    void cleanup()
    {
        manager.reset();
        desktop.reset();
    }

    // The rule under test: a new conversation starts when more than the set number of minutes has
    // passed since the last send. "More" is strict, and the words "always" and "never" replace the
    // number.
    void newConversationRule_data()
    {
        QTest::addColumn<QVariant>("rule");         // invalid: the setting is absent
        QTest::addColumn<int>("secondsSinceLast");  // -1: nothing sent yet in this run
        QTest::addColumn<bool>("newConversation");
        const QVariant absent;
        QTest::newRow("absent: the first send after launch starts one") << absent << -1 << true;
        // Without the setting the limit is 30 minutes, or 1800 seconds. 29 minutes are 1740 and
        // continue, exactly 1800 still continue, and 31 minutes are 1860 and start a new
        // conversation.
        QTest::newRow("absent: 29 minutes after the last continues") << absent << 29 * 60 << false;
        QTest::newRow("absent: exactly 30 minutes is not more than 30") << absent << 30 * 60 << false;
        QTest::newRow("absent: 31 minutes after the last starts one") << absent << 31 * 60 << true;
        QTest::newRow("always: even right after a send") << QVariant(QStringLiteral("always")) << 1 << true;
        QTest::newRow("never: even the first send") << QVariant(QStringLiteral("never")) << -1 << false;
        QTest::newRow("never: hours later") << QVariant(QStringLiteral("never")) << 5 * 3600 << false;
        QTest::newRow("5 minutes: 4 minutes later continues") << QVariant(QStringLiteral("5")) << 240 << false;
        QTest::newRow("5 minutes: 6 minutes later starts one") << QVariant(QStringLiteral("5")) << 360 << true;
        // Fractions count: half a minute is 30 seconds, so 20 seconds continue and 40 do not. A
        // value cut to whole minutes would be 0 and fail the first of these two rows.
        QTest::newRow("half a minute: 20 s later continues") << QVariant(QStringLiteral("0.5")) << 20 << false;
        QTest::newRow("half a minute: 40 s later starts one") << QVariant(QStringLiteral("0.5")) << 40 << true;
        QTest::newRow("0 minutes: a second later starts one") << QVariant(QStringLiteral("0")) << 1 << true;
        QTest::newRow("minutes stored as a number") << QVariant(10) << 60 << false;
        // Text that is not a plain number starts a new conversation. The values are chosen so that
        // lenient reading would show: " 30" trimmed to 30, or "inf" taken as an endless limit,
        // would both continue after one second.
        QTest::newRow("not a number starts one") << QVariant(QStringLiteral("soon")) << 1 << true;
        QTest::newRow("a number with spaces is not a number") << QVariant(QStringLiteral(" 30")) << 1 << true;
        QTest::newRow("infinity is not a number") << QVariant(QStringLiteral("inf")) << 1 << true;
        // The limit is -300 seconds, and even 0 seconds are more than that, so a send at the very
        // same moment starts a new conversation.
        QTest::newRow("negative minutes: always more") << QVariant(QStringLiteral("-5")) << 0 << true;
    }

    void newConversationRule()
    {
        QFETCH(QVariant, rule);
        QFETCH(int, secondsSinceLast);
        QFETCH(bool, newConversation);
        // A real send sets the time of the last one, which the test cannot set directly; then the
        // clock moves on. With -1 nothing is sent, and the manager has no last time at all.
        if (secondsSinceLast >= 0) {
            install(QStringLiteral("com.openai.chat"), QStringLiteral("ChatGPT"));
            QVERIFY(send(question, QStringLiteral("chatgpt")));
            QCOMPARE(manager->lastSendTime(), std::optional<QDateTime>(launchTime));
            now = launchTime.addSecs(secondsSinceLast);
        }
        // Set only after the send, so the row's rule affects the question asked below and not the
        // preparation.
        setRule(rule);
        QCOMPARE(manager->shouldCreateNewConversation(), newConversation);
    }

    // The choice has three steps: doubao if it is installed, otherwise the first installed preset
    // in the manager's order, otherwise the doubao page.
    void defaultChoice_data()
    {
        QTest::addColumn<QStringList>("installed"); // desktop-entry ids
        QTest::addColumn<QStringList>("runningOnly");
        QTest::addColumn<QString>("choice");
        QTest::newRow("nothing installed: the doubao page")
            << QStringList() << QStringList() << QStringLiteral("web:doubao");
        QTest::newRow("doubao installed") << QStringList {QStringLiteral("com.bot.pc.doubao")} << QStringList()
                                          << QStringLiteral("doubao");
        QTest::newRow("doubao wins over an earlier find")
            << QStringList {QStringLiteral("com.openai.chat"), QStringLiteral("com.bot.pc.doubao")} << QStringList()
            << QStringLiteral("doubao");
        // Kimi is installed first, but the manager goes by its own order, in which Claude is third
        // and Kimi fifth. The order of the desktop's list plays no part.
        QTest::newRow("else the first installed in preset order")
            << QStringList {QStringLiteral("com.moonshot.kimichat"), QStringLiteral("com.anthropic.claude")}
            << QStringList() << QStringLiteral("claude");
        QTest::newRow("the last preset alone") << QStringList {QStringLiteral("com.tencent.yuanbao")} << QStringList()
                                               << QStringLiteral("yuanbao");
        QTest::newRow("running without a desktop entry is not installed")
            << QStringList() << QStringList {QStringLiteral("com.openai.chat")} << QStringLiteral("web:doubao");
        QTest::newRow("other applications do not count")
            << QStringList {QStringLiteral("org.gnome.TextEditor")} << QStringList() << QStringLiteral("web:doubao");
    }

    void defaultChoice()
    {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, runningOnly);
        QFETCH(QString, choice);
        for (const QString &id : installed)
            install(id);
        for (const QString &id : runningOnly)
            desktop->startApp(id);
        // Only works out the choice. The next check shows that nothing was stored by it; asking
        // for the selected application is what writes the setting.
        QCOMPARE(manager->bestDefaultAppId(), choice);
        // Absent, the choice is made once and kept.
        QVERIFY(!settings->contains(SettingsKeys::askAISelectedApp));
        QCOMPARE(manager->selectedAppId(), choice);
        QCOMPARE(settings->stringValue(SettingsKeys::askAISelectedApp), choice);
        // An explicit choice replaces the stored default and is not checked against what is
        // installed: here it is a page.
        manager->setSelectedAppId(QStringLiteral("web:kimi"));
        QCOMPARE(manager->selectedAppId(), QStringLiteral("web:kimi"));
    }

    // Both lists come from the same seven presets in the same order, so the names and ids
    // collected from the applications serve as the expected values for the pages.
    void presetsAsApplicationsAndPages()
    {
        // Installed under another name on purpose: the list further down still expects "Claude",
        // so the preset's name is shown and not the desktop entry's.
        install(QStringLiteral("com.anthropic.claude"), QStringLiteral("Claude Desktop"));
        const QList<AskAIManager::AIApp> native = manager->detectApps();
        QStringList ids, names;
        for (const AskAIManager::AIApp &app : native) {
            ids << app.id;
            names << app.name;
            QVERIFY(!app.webURL);
            // Presets that are not installed stay in the list; this flag is what tells them apart.
            QCOMPARE(app.isInstalled, app.id == QLatin1String("claude"));
        }
        QCOMPARE(ids, (QStringList {QStringLiteral("doubao"), QStringLiteral("chatgpt"), QStringLiteral("claude"),
                                    QStringLiteral("gemini"), QStringLiteral("kimi"), QStringLiteral("deepseek"),
                                    QStringLiteral("yuanbao")}));
        QCOMPARE(names, (QStringList {QStringLiteral("豆包"), QStringLiteral("ChatGPT"), QStringLiteral("Claude"),
                                      QStringLiteral("Gemini"), QStringLiteral("Kimi"), QStringLiteral("DeepSeek"),
                                      QStringLiteral("腾讯元宝")}));
        QCOMPARE(native.at(2).bundleId, QStringLiteral("com.anthropic.claude"));

        const QList<AskAIManager::AIApp> pages = manager->webApps();
        QCOMPARE(pages.size(), 7);
        // A page has the preset's id with "web:" in front and no desktop-entry id. It counts as
        // installed in each case, since the browser only has to open it.
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const AskAIManager::AIApp &page = pages.at(i);
            QCOMPARE(page.id, QStringLiteral("web:") + ids.at(i));
            QCOMPARE(page.name, names.at(i));
            QVERIFY(page.bundleId.isEmpty());
            QVERIFY(page.isInstalled);
            QVERIFY(page.webURL && page.webURL->startsWith(QLatin1String("https://")));
            QCOMPARE(page.icon.deviceIndependentSize(), QSizeF(20, 20));
            // The description is stored inside the image as text, so the label of a page can be
            // checked without comparing pixels.
            QCOMPARE(page.icon.text(QStringLiteral("Description")), QStringLiteral("网页版"));
        }
        // Only the id is filled in; the name, address and icon differ from the listed page, and
        // still the two are equal.
        AskAIManager::AIApp sameId;
        sameId.id = QStringLiteral("web:doubao");
        QCOMPARE(pages.first(), sameId); // equal by id alone
    }

    // Of the eight running applications four remain. The preset is left out because it is offered
    // elsewhere, and the Apple, Docker and VMware entries are left out as well.
    void otherRunningApplications()
    {
        const QList<RunningApp> running {
            {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("text editor"), {}, 1},
            {QStringLiteral("com.openai.chat"), QStringLiteral("ChatGPT"), {}, 2}, // a preset: offered as such
            {QStringLiteral("com.apple.Music"), QStringLiteral("Music"), {}, 3},
            {QStringLiteral("com.docker.Desktop"), QStringLiteral("Docker"), {}, 4},
            {QStringLiteral("com.vmware.Player"), QStringLiteral("VMware"), {}, 5},
            {QStringLiteral("Zeal"), QString(), {}, 6}, // no desktop entry: named by its window class
            {QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), {}, 7},
            {QStringLiteral("org.kde.kate"), QStringLiteral("Text Editor"), {}, 8},
        };
        // Set as a whole and not through startApp(), so that the case controls the names and the
        // order, including one empty name.
        desktop->running = running;
        QStringList ids, names;
        for (const AskAIManager::AIApp &app : manager->runningApps()) {
            ids << app.id;
            names << app.name;
            QVERIFY(app.isInstalled);
            // "running:" is eight characters long; what follows has to be the plain id, which a
            // later send uses to find the application again.
            QCOMPARE(app.bundleId, app.id.mid(8));
        }
        // By name, ignoring case; equal names keep the desktop's order.
        QCOMPARE(names, (QStringList {QStringLiteral("Firefox"), QStringLiteral("text editor"),
                                      QStringLiteral("Text Editor"), QStringLiteral("Zeal")}));
        QCOMPARE(ids, (QStringList {QStringLiteral("running:org.mozilla.firefox"), QStringLiteral("running:org.gnome.TextEditor"),
                                    QStringLiteral("running:org.kde.kate"), QStringLiteral("running:Zeal")}));
    }

    // Each row names the target, the rule and the state of the desktop, then the keys, launches
    // and opened pages that must result. An empty list of launches or pages is a check too:
    // nothing was started or opened needlessly.
    void flows_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<QStringList>("keysSent");
        QTest::addColumn<QStringList>("launched");
        QTest::addColumn<QStringList>("pagesOpened");
        const QString chatgpt = QStringLiteral("com.openai.chat");
        const QString browser = QStringLiteral("firefox-esr");
        const QStringList pasteAndReturn {QStringLiteral("Ctrl+V"), QStringLiteral("Return")};
        // Only rows that reach an application with a new conversation use this list. For a page, a
        // new conversation is a newly opened page, so Ctrl+N is not among its keys.
        const QStringList all = QStringList {QStringLiteral("Ctrl+N")} + pasteAndReturn;
        QTest::newRow("installed application, new conversation: launched, Ctrl+N, paste, Return")
            << "chatgpt" << "always" << QStringList {chatgpt} << QStringList() << all << QStringList {chatgpt}
            << QStringList();
        QTest::newRow("running application, same conversation: brought to the front, no Ctrl+N")
            << "chatgpt" << "never" << QStringList {chatgpt} << QStringList {chatgpt} << pasteAndReturn
            << QStringList() << QStringList();
        QTest::newRow("preset without a Linux client: its chat page")
            << "claude" << "always" << QStringList() << QStringList() << pasteAndReturn << QStringList()
            << QStringList {QStringLiteral("https://claude.ai/new")};
        QTest::newRow("page, browser running, same conversation: the browser comes forward, no new page")
            << "web:kimi" << "never" << QStringList() << QStringList {browser} << pasteAndReturn << QStringList()
            << QStringList();
        // "never" only avoids a new page where there is a browser window to go back to. With no
        // browser running there is none, so the page is opened all the same.
        QTest::newRow("page, browser not running, never: the page opens anyway")
            << "web:kimi" << "never" << QStringList() << QStringList() << pasteAndReturn << QStringList()
            << QStringList {QStringLiteral("https://www.kimi.com/")};
        QTest::newRow("page, browser running, new conversation: a new page")
            << "web:kimi" << "always" << QStringList() << QStringList {browser} << pasteAndReturn << QStringList()
            << QStringList {QStringLiteral("https://www.kimi.com/")};
        QTest::newRow("running application that quit: started again")
            << "running:org.example.Notes" << "always" << QStringList {QStringLiteral("org.example.Notes")}
            << QStringList() << all << QStringList {QStringLiteral("org.example.Notes")} << QStringList();
        // The empty id becomes "no application named" in the call below. Nothing is selected yet
        // either, so the default choice applies: doubao, because it is installed.
        QTest::newRow("the user's choice when no application is named")
            << QString() << "never" << QStringList {QStringLiteral("com.bot.pc.doubao")} << QStringList()
            << pasteAndReturn << QStringList {QStringLiteral("com.bot.pc.doubao")} << QStringList();
    }

    void flows()
    {
        QFETCH(QString, appId);
        QFETCH(QString, rule);
        QFETCH(QStringList, installed);
        QFETCH(QStringList, running);
        QFETCH(QStringList, keysSent);
        QFETCH(QStringList, launched);
        QFETCH(QStringList, pagesOpened);
        for (const QString &id : installed)
            install(id);
        for (const QString &id : running)
            desktop->startApp(id);
        focusElsewhere(); // the user dictated somewhere else
        setRule(rule);
        QString pasted;
        // The question is on the clipboard only during the send and is gone again afterwards, so
        // it has to be read at the moment of the paste.
        keys->onPaste = [&] { pasted = clipboard->text(); };

        // nullopt asks for the user's stored choice. An empty string is not passed on, because it
        // would name an application.
        QVERIFY(send(question, appId.isEmpty() ? std::nullopt : std::optional<QString>(appId)));
        QCOMPARE(keys->keys, keysSent);
        QCOMPARE(desktop->launches, launched);
        QStringList opened;
        for (const QUrl &url : desktop->openedUrls)
            opened << url.toString();
        QCOMPARE(opened, pagesOpened);
        QCOMPARE(pasted, question);
        // Compares all formats, not only the text, with what was there before the send.
        QCOMPARE(clipboard->content, userClipboard);
        QCOMPARE(manager->lastSendTime(), std::optional<QDateTime>(launchTime));
    }

    // The last column tells how far a send got. Unknown ids are refused before the clipboard is
    // used; the other failures happen with the question already on it, so it has to be put back.
    void failuresBeforeAnyKey_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("clipboardTouched");
        QTest::newRow("unknown application") << "nonsense" << "[AskAI] 未知 AI App ID: nonsense" << false;
        QTest::newRow("unknown page") << "web:nonsense" << "[AskAI] 未知 AI App ID: web:nonsense" << false;
        QTest::newRow("running application gone and not installed")
            << "running:org.gone.App" << "[AskAI] org.gone.App 未安装" << true;
        QTest::newRow("launch fails") << "chatgpt" << QStringLiteral("[AskAI] 打开 ChatGPT 失败: no such program")
                                      << true;
        QTest::newRow("window never comes up") << "gemini" << QStringLiteral("[AskAI] Gemini 菜单等待超时") << true;
        QTest::newRow("browser never comes up") << "web:doubao" << QStringLiteral("[AskAI] 浏览器菜单等待超时")
                                                << true;
        QTest::newRow("desktop cannot open the page") << "web:deepseek" << QStringLiteral("[AskAI] 桌面无法打开网页")
                                                      << true;
    }

    void failuresBeforeAnyKey()
    {
        QFETCH(QString, appId);
        QFETCH(QString, logLine);
        QFETCH(bool, clipboardTouched);
        // One setup serves all rows. ChatGPT is installed but its launch reports an error; for
        // Gemini the error is cleared, so the launch succeeds and then no window appears.
        install(QStringLiteral("com.openai.chat"), QStringLiteral("ChatGPT"));
        desktop->launchError = QStringLiteral("no such program");
        install(QStringLiteral("com.google.Gemini"));
        if (appId == QLatin1String("gemini"))
            desktop->launchError.clear();
        desktop->appsShowWindows = false;
        // Fails only for the deepseek row. The doubao page is accepted by the desktop, and the
        // send then stops because no browser comes to the front.
        desktop->openUrlWorks = appId != QLatin1String("web:deepseek");
        desktop->activationWorks = false;

        QVERIFY(!send(question, appId));
        QVERIFY2(debugLogText().contains(logLine), qPrintable(debugLogText()));
        QVERIFY(keys->keys.isEmpty());
        // Only the question is counted here. Restoring the user's content is not in this list,
        // although the next check shows that it took place.
        QCOMPARE(clipboard->putTexts.size(), clipboardTouched ? 1 : 0);
        QCOMPARE(clipboard->content, userClipboard);
        // A failed send leaves no time behind, so the next one still counts as the first since
        // launch.
        QVERIFY(!manager->lastSendTime());
    }

    // Keys go only to the target window: when the user brings another one
    // forward, the send stops and the clipboard comes back. What the user
    // copies meanwhile is neither pasted nor overwritten.
    void userMovesOnDuringTheSend_data()
    {
        QTest::addColumn<Disturbance>("disturbance");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QStringList>("keysSent");
        QTest::addColumn<ClipboardSnapshot>("clipboardAfter");
        // What the user copies during a send. It differs from the starting clipboard, so the final
        // comparison tells whether the send left it alone or put the older content back over it.
        const ClipboardSnapshot copiedMeanwhile {{QStringLiteral("text/plain"), QByteArray("copied meanwhile")}};
        QTest::newRow("another window in front before the paste: nothing pasted")
            << Disturbance::focusElsewhereAfterNew << false << QStringList {QStringLiteral("Ctrl+N")} << userClipboard;
        QTest::newRow("another window in front before Return: Return not pressed")
            << Disturbance::focusElsewhereAfterPaste << false
            << QStringList {QStringLiteral("Ctrl+N"), QStringLiteral("Ctrl+V")} << userClipboard;
        QTest::newRow("something copied before the paste: not pasted, the new copy stays")
            << Disturbance::copyAfterNew << false << QStringList {QStringLiteral("Ctrl+N")} << copiedMeanwhile;
        QTest::newRow("something copied after Return: sent, and the new copy stays")
            << Disturbance::copyAfterReturn << true
            << QStringList {QStringLiteral("Ctrl+N"), QStringLiteral("Ctrl+V"), QStringLiteral("Return")}
            << copiedMeanwhile;
        QTest::newRow("a modifier held all along: no key at all")
            << Disturbance::holdModifiers << false << QStringList() << userClipboard;
    }

    void userMovesOnDuringTheSend()
    {
        QFETCH(Disturbance, disturbance);
        QFETCH(bool, sent);
        QFETCH(QStringList, keysSent);
        QFETCH(ClipboardSnapshot, clipboardAfter);
        install(QStringLiteral("com.openai.chat"), QStringLiteral("ChatGPT"));
        setRule(QStringLiteral("always"));
        // Called by the fake as each key is sent, so the disturbance falls exactly between that
        // key and the manager's next step. Losing the front after Ctrl+N, for example, must leave
        // Ctrl+V unsent.
        keys->onKey = [&](const QString &key) {
            if (key == QLatin1String("Ctrl+N") && disturbance == Disturbance::focusElsewhereAfterNew)
                focusElsewhere();
            if (key == QLatin1String("Ctrl+V") && disturbance == Disturbance::focusElsewhereAfterPaste)
                focusElsewhere();
            if (key == QLatin1String("Ctrl+N") && disturbance == Disturbance::copyAfterNew)
                clipboard->copyFromElsewhere(clipboardAfter);
            if (key == QLatin1String("Return") && disturbance == Disturbance::copyAfterReturn)
                clipboard->copyFromElsewhere(clipboardAfter);
        };
        // Far more checks than the send makes: at one check per 5 ms for 40 ms it gives up after
        // about 8, so the modifiers stay held throughout.
        if (disturbance == Disturbance::holdModifiers)
            keys->modifierChecksHeld = 1000;

        QCOMPARE(send(question, QStringLiteral("chatgpt")), sent);
        QCOMPARE(keys->keys, keysSent);
        QCOMPARE(clipboard->content, clipboardAfter);
        // The time is recorded only for a question that was really sent; one that was pasted but
        // not followed by Return does not count.
        QCOMPARE(manager->lastSendTime().has_value(), sent);
    }

    // All three are requested before the event loop runs, so the manager has to keep them in order
    // and finish one before it begins the next.
    void sendsRunOneAfterAnother()
    {
        install(QStringLiteral("com.openai.chat"), QStringLiteral("ChatGPT"));
        setRule(QStringLiteral("always"));
        QStringList pasted;
        keys->onPaste = [&] { pasted << clipboard->text(); };
        QList<bool> outcomes;
        const QStringList questions {QStringLiteral("第一个问题"), QStringLiteral("second question"),
                                     QStringLiteral("第三个")};
        for (const QString &text : questions)
            manager->sendToAI(text, QStringLiteral("chatgpt"), [&](bool sent) { outcomes << sent; });
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 3, 10000);
        QCOMPARE(outcomes, (QList<bool> {true, true, true}));
        QCOMPARE(pasted, questions);
        const QStringList once {QStringLiteral("Ctrl+N"), QStringLiteral("Ctrl+V"), QStringLiteral("Return")};
        // Three complete groups in a row. If two sends overlapped, their keys would mix, and one
        // question could be pasted in place of another.
        QCOMPARE(keys->keys, once + once + once);
        // The user's own content comes back at the end, not an earlier question that a later send
        // had saved as if it were the user's.
        QCOMPARE(clipboard->content, userClipboard);
    }

    void tooManyWaitingSendsAreRefused()
    {
        install(QStringLiteral("com.openai.chat"), QStringLiteral("ChatGPT"));
        QList<bool> outcomes;
        // One send under way, as many as may wait, and two more than that; so exactly two must be
        // refused.
        const qsizetype total = 1 + AskAIManager::maxWaitingSends + 2;
        // The loop does not return to the event loop, so no send can finish and free a place in
        // the meantime. The refusals are reported inside the call itself, before the accepted
        // sends report anything.
        for (qsizetype i = 0; i < total; ++i)
            manager->sendToAI(question, QStringLiteral("chatgpt"), [&](bool sent) { outcomes << sent; });
        // The refused ones know at once.
        QCOMPARE(outcomes, (QList<bool> {false, false}));
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), total, 10000);
        // The accepted ones all go through: a refusal must not cost a send that was already
        // waiting its place.
        QCOMPARE(outcomes.count(true), 1 + AskAIManager::maxWaitingSends);
    }

    void completionsRunOnTheMainThread_data()
    {
        QTest::addColumn<QString>("launchError");
        QTest::addColumn<bool>("sent");
        QTest::newRow("launch reported failed from another thread") << QStringLiteral("refused") << false;
        QTest::newRow("launch reported done from another thread") << QString() << true;
    }

    void completionsRunOnTheMainThread()
    {
        QFETCH(QString, launchError);
        QFETCH(bool, sent);
        install(QStringLiteral("com.openai.chat"), QStringLiteral("ChatGPT"));
        // Makes the fake report the result of the launch from a thread of its own, so the manager
        // has to bring it back before it answers the caller.
        desktop->reportFromThread = true;
        desktop->launchError = launchError;
        std::optional<bool> outcome;
        QThread *thread = nullptr;
        ClipboardSnapshot clipboardAtCompletion;
        // The clipboard is copied inside the callback, because the order matters: by the time the
        // caller hears of the outcome, sent or not, the user's content must already be back.
        manager->sendToAI(question, QStringLiteral("chatgpt"), [&](bool result) {
            thread = QThread::currentThread();
            clipboardAtCompletion = clipboard->content;
            outcome = result;
        });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        QCOMPARE(*outcome, sent);
        QCOMPARE(thread, QCoreApplication::instance()->thread());
        QCOMPARE(clipboardAtCompletion, userClipboard);
    }

    void questionIsNotLogged_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::newRow("native") << "chatgpt";
        QTest::newRow("page") << "web:chatgpt";
    }

    void questionIsNotLogged()
    {
        QFETCH(QString, appId);
        install(QStringLiteral("com.openai.chat"), QStringLiteral("ChatGPT"));
        const QString secret = QStringLiteral("我的银行卡密码是多少 my PIN");
        QVERIFY(send(secret, appId));
        const QString log = debugLogText();
        // The last step of a send has left its line, so the log was really being written. Without
        // this, an empty log would pass the checks below.
        QVERIFY(log.contains(QStringLiteral("[AskAI] 剪贴板已恢复")));
        // The beginning and the end are searched for separately, so that a shortened excerpt of
        // the question is found as well as the whole.
        for (const QString &piece : {secret, secret.left(5), QStringLiteral("my PIN")})
            QVERIFY2(!log.contains(piece), qPrintable(log));
        // The log may give the length but not the words: for this text it is 17 characters, ten
        // Chinese ones, a space and the six of "my PIN".
        if (appId == QLatin1String("chatgpt"))
            QVERIFY(log.contains(QStringLiteral("[AskAI] 发送到原生 ChatGPT (com.openai.chat): %1 个字符")
                                     .arg(secret.size())));
    }
};

PARLINO_TEST_MAIN_IMPL(TestAskAIManager, QGuiApplication)
#include "tst_askaimanager.moc"
