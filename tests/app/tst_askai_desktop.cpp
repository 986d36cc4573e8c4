// Ask AI against a real chat window on a private X display managed by
// openbox: the desktop entry starts the chat application, its window comes to
// the front, the question arrives through the clipboard and Ctrl+V, Return
// sends it, and the user's clipboard comes back. When another window takes
// the front during a send, no key reaches it and the clipboard comes back too.
// Screenshots of each state go to artifacts/askai/ in the build folder.
#include "DebugLogText.h"
#include "TestEnvironment.h"
#include "app/AskAIManager.h"
#include "platform/AppCatalog.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"
#include "platform/WindowActivator.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The name of the desktop entry file, and so the id under which the catalogue reports the
// application; send() puts "running:" before it.
const QString chatId = QStringLiteral("parlino-askai-chat");
const QString noteFormat = QStringLiteral("application/x-parlino-note");

// The lines the chat application appended to its event file.
QStringList eventsIn(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as no events, so a caller can poll before the application
    // has written its first line.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What follows the prefix is a JSON string. It is wrapped in brackets because a JSON document is
// parsed here as an array: the line chat sent "hi" becomes ["hi"], and element 0 is hi. Text that
// does not parse gives an empty string.
QString jsonText(const QString &line, const QString &prefix)
{
    return QJsonDocument::fromJson("[" + line.mid(prefix.size()).toUtf8() + "]").array().at(0).toString();
}

// One argument of an Exec line, quoted as the desktop-entry rules ask (and
// escaped once more for the key file).
QString execArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        // Two backslashes go into the file for one escape. $HOME is written as \\$HOME: reading
        // the key file turns the pair into one backslash, and the Exec quoting rules then turn \$
        // into a plain dollar sign.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1String("\\\\");
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// The cases run in the order written and share one manager, one settings file and one desktop, so
// each has to leave no chat application running and the conversation rule at "always" for the
// next.
class TestAskAIDesktop : public QObject
{
    Q_OBJECT
private:
    // A path with a space, a dollar sign and a semicolon: the Exec line must
    // reach the program as it stands, never through a shell.
    QTemporaryDir m_scratch {QDir::tempPath() + QStringLiteral("/askai chat $HOME;XXXXXX")};
    // Declared before the manager, which is built on a reference to it, so that it is destroyed
    // after the manager.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AskAIManager> m_manager;
    // The same catalogue object that the manager gets, so the tests and a send look at the same
    // list of running applications.
    std::shared_ptr<AppCatalog> m_apps;

    QString launchedEvents() const { return m_scratch.filePath(QStringLiteral("launched; events.log")); }

    // Spins the event loop until the manager answers. The result has three states: true for sent,
    // false for given up, empty for no answer within a minute. Callers therefore compare with a
    // filled optional, which tells a refusal from a hang.
    std::optional<bool> send(const QString &text)
    {
        std::optional<bool> outcome;
        m_manager->sendToAI(text, QStringLiteral("running:") + chatId, [&](bool sent) { outcome = sent; });
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 60000))
            qWarning("the send did not complete in a minute");
        return outcome;
    }

    // Window 0 stands for the whole screen, so other windows are in the picture too. The result of
    // saving is not checked: a missing picture does not fail a case.
    void screenshot(const QString &name)
    {
        QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(PARLINO_ARTIFACT_DIR "/") + name
                                                             + QStringLiteral(".png"));
    }

    bool chatRuns()
    {
        const QList<RunningApp> running = m_apps->runningApps();
        return std::any_of(running.begin(), running.end(), [](const RunningApp &app) { return app.id == chatId; });
    }

    // xdg-open, which opens pages here, splits Exec lines at every space and
    // knows no quotes: this path needs none.
    QTemporaryDir m_plainScratch;
    QString browserEvents() const { return m_plainScratch.filePath(QStringLiteral("browser-events.log")); }

    // True only when the whole text was written. The comparison is in UTF-8 bytes, not characters,
    // because the entries contain Chinese names.
    static bool writeFile(const QString &path, const QString &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }

private slots:
    // Runs once, before the cases. The desktop entries and the browser default are written first,
    // so they are in place before the catalogue is created and the first send looks for them.
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid() && m_plainScratch.isValid());
        const QString applications =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications/");
        // StartupWMClass is what ties a window to this entry. It lets the catalogue report the
        // chat under chatId even when a case starts the program directly.
        QVERIFY(writeFile(applications + chatId + QStringLiteral(".desktop"),
                          QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Parlino Test Chat\n"
                                         "Name[zh_CN]=测试聊天\n"
                                         "Exec=%1 --events %2\n"
                                         "StartupWMClass=ParlinoAskAIChat\n")
                              .arg(execArgument(QStringLiteral(ASKAI_CHAT_TARGET)), execArgument(launchedEvents()))));
        // The chat application again, as the user's default web browser.
        QVERIFY(writeFile(applications + QStringLiteral("parlino-test-browser.desktop"),
                          QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Parlino Test Browser\n"
                                         "Exec=%1 --class ParlinoTestBrowser --events %2 %u\n"
                                         "StartupWMClass=ParlinoTestBrowser\n"
                                         "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                              .arg(QStringLiteral(ASKAI_CHAT_TARGET), browserEvents())));
        // Makes the test browser the handler for both web schemes, so that opening a page starts
        // the chat application with the address in place of %u.
        QVERIFY(writeFile(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                              + QStringLiteral("/mimeapps.list"),
                          QStringLiteral("[Default Applications]\n"
                                         "x-scheme-handler/http=parlino-test-browser.desktop\n"
                                         "x-scheme-handler/https=parlino-test-browser.desktop\n")));

        m_settings = std::make_unique<Settings>(m_scratch.filePath(QStringLiteral("settings.ini")));
        // With "always", a send to the application begins with Ctrl+N. The expected "chat new"
        // lines in the cases below depend on it.
        m_settings->setValue(SettingsKeys::askAINewConversation, QStringLiteral("always"));
        m_apps = AppCatalog::create();
        m_manager = std::make_unique<AskAIManager>(
            *m_settings, AskAIManager::Desktop {m_apps, WindowActivator::create(), KeySynthesizer::create(),
                                                Clipboard::create(), FocusedTextField::create()});
        AskAIManager::Timing timing;
        // Room for the window manager to move the focus on a loaded machine.
        timing.afterPaste = std::chrono::milliseconds(1500);
        m_manager->setTiming(timing);
    }

    // Starts with no chat running, so the "running:" id has to be launched through its desktop
    // entry. A second send then goes to the same process.
    void questionArrivesAndIsSent()
    {
        QVERIFY(!chatRuns());
        // The clipboard takes ownership of this object, so it is not deleted here. The private
        // format beside the text shows later that more than plain text is restored.
        auto *mine = new QMimeData;
        mine->setText(QStringLiteral("the user's own clipboard"));
        mine->setData(noteFormat, "user note");
        QGuiApplication::clipboard()->setMimeData(mine);

        const QString question = QStringLiteral("明天的会议改到几点？ When is tomorrow's meeting?");
        QCOMPARE(send(question), std::optional<bool>(true));
        screenshot(QStringLiteral("question-sent"));

        const QStringList events = eventsIn(launchedEvents());
        // Exactly four lines: ready, new, pasted, sent. A key pressed twice or a second start
        // would add a line and fail here.
        QVERIFY2(events.size() == 4, qPrintable(events.join(QLatin1Char('\n'))));
        QVERIFY(events.at(0).startsWith(QLatin1String("ready ")));
        QCOMPARE(events.at(1), QStringLiteral("chat new"));
        QCOMPARE(jsonText(events.at(2), QStringLiteral("chat pasted ")), question);
        QCOMPARE(jsonText(events.at(3), QStringLiteral("chat sent ")), question);

        const QMimeData *back = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(back->text(), QStringLiteral("the user's own clipboard"));
        QCOMPARE(back->data(noteFormat), QByteArray("user note"));

        // The next send finds the running application and continues there.
        m_settings->setValue(SettingsKeys::askAINewConversation, QStringLiteral("never"));
        // Without Ctrl+N the second send adds just two lines, pasted and sent, after the first
        // four. A new conversation or a restarted application would make it three or more.
        QCOMPARE(send(QStringLiteral("再问一句")), std::optional<bool>(true));
        m_settings->setValue(SettingsKeys::askAINewConversation, QStringLiteral("always"));
        const QStringList more = eventsIn(launchedEvents()).mid(4);
        QCOMPARE(more.size(), 2);
        QCOMPARE(jsonText(more.at(1), QStringLiteral("chat sent ")), QStringLiteral("再问一句"));
        screenshot(QStringLiteral("second-question-sent"));

        ::kill(pid_t(events.at(0).mid(6).toLongLong()), SIGTERM);
        // The process id is what follows "ready " in the first line, six characters in. Waiting
        // for the chat to leave the catalogue keeps it from being mistaken for the one a later
        // case starts.
        QTRY_VERIFY_WITH_TIMEOUT(!chatRuns(), 10000);
    }

    // Calls the manager directly, since send() always names the chat application. The target is a
    // page, which the manager opens through the desktop's default browser.
    void pageOpensInTheDefaultBrowser()
    {
        const QString question = QStringLiteral("网页版也能收到吗？ Does the page get it?");
        std::optional<bool> outcome;
        m_manager->sendToAI(question, QStringLiteral("web:kimi"), [&](bool sent) { outcome = sent; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 60000);
        screenshot(QStringLiteral("page-question-sent"));
        if (!*outcome)
            qInfo().noquote() << debugLogText().right(1000);
        QVERIFY(*outcome);
        // Shows that the browser was found through the defaults written in initTestCase(), not
        // picked in some other way.
        QVERIFY(debugLogText().contains(QStringLiteral("[AskAI] 默认浏览器: parlino-test-browser")));

        const QStringList events = eventsIn(browserEvents());
        QVERIFY2(events.size() == 4, qPrintable(events.join(QLatin1Char('\n'))));
        QVERIFY(events.at(0).startsWith(QLatin1String("ready ")));
        QCOMPARE(events.at(1), QStringLiteral("page https://www.kimi.com/"));
        // A page has no Ctrl+N: a new conversation is a new page.
        QCOMPARE(jsonText(events.at(2), QStringLiteral("chat pasted ")), question);
        QCOMPARE(jsonText(events.at(3), QStringLiteral("chat sent ")), question);

        ::kill(pid_t(events.at(0).mid(6).toLongLong()), SIGTERM);
        // Stricter than chatRuns(), which looks for chatId alone: here no running application may
        // be left in the catalogue.
        QTRY_VERIFY_WITH_TIMEOUT(m_apps->runningApps().isEmpty(), 10000);
    }

    // The first column is the step after which another window takes the front; the second is what
    // the chat may have received by then. With "new" that is only Ctrl+N, with "paste" also the
    // question, but never Return.
    void nothingReachesAnotherWindow_data()
    {
        QTest::addColumn<QString>("switchAfter");
        QTest::addColumn<QStringList>("chatEvents");
        QTest::newRow("another window in front before the paste")
            << QStringLiteral("new") << QStringList {QStringLiteral("chat new")};
        QTest::newRow("another window in front before Return")
            << QStringLiteral("paste") << QStringList {QStringLiteral("chat new"), QStringLiteral("chat pasted")};
    }

    void nothingReachesAnotherWindow()
    {
        QFETCH(QString, switchAfter);
        QFETCH(QStringList, chatEvents);
        // One event file per row, so that lines from the earlier row are not counted in this one.
        const QString events = m_scratch.filePath(QStringLiteral("switch after %1.log").arg(switchAfter));
        QProcess chat;
        chat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Started directly and not by the manager, because the case needs the extra options and a
        // pipe for sending commands to the chat.
        chat.start(QStringLiteral(ASKAI_CHAT_TARGET),
                   {QStringLiteral("--events"), events, QStringLiteral("--commands"), QStringLiteral("--steal-after"),
                    switchAfter});
        QVERIFY(chat.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!eventsIn(events).isEmpty(), 15000);
        // The first event shows that the program is up, but the manager looks in the catalogue.
        // Sending before the chat appears there could start a second copy through the desktop
        // entry.
        QTRY_VERIFY_WITH_TIMEOUT(chatRuns(), 15000);

        // Different in each row, so that the wait below sees this copy arrive.
        const QString copied = QStringLiteral("用户自己复制的内容 copied by the user before ") + switchAfter;
        chat.write("copy " + copied.toUtf8() + "\n");
        // The copy is made in another process and arrives later. Without this wait the send could
        // save the old clipboard and restore that.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), copied, 10000);

        // A filled false, not an empty result: the manager has to notice the other window and
        // report it, not run into the time limit.
        QCOMPARE(send(QStringLiteral("不该发出去的问题")), std::optional<bool>(false));
        screenshot(QStringLiteral("other-window-in-front-after-") + switchAfter);

        QStringList seen;
        // Skips the "ready" line and keeps the first two words of each other line, so that chat
        // pasted "..." compares as "chat pasted". A line starting with "other" means that a key
        // reached the wrong window.
        for (const QString &line : eventsIn(events).mid(1)) {
            QVERIFY2(!line.startsWith(QLatin1String("other")), qPrintable(line));
            seen << line.section(QLatin1Char(' '), 0, 1);
        }
        if (seen != chatEvents)
            qInfo().noquote() << debugLogText().right(1500);
        QCOMPARE(seen, chatEvents);

        // The clipboard, as the chat application sees it, is the user's again.
        chat.write("clipboard\n");
        // The answer is appended as the last line of the event file. Its prefix "clipboard " is
        // ten characters long, and a JSON object follows.
        QTRY_VERIFY_WITH_TIMEOUT(eventsIn(events).last().startsWith(QLatin1String("clipboard ")), 10000);
        QJsonObject clipboard =
            QJsonDocument::fromJson(eventsIn(events).last().mid(10).toUtf8()).object();
        QCOMPARE(clipboard.value(QStringLiteral("text")).toString(), copied);
        // The copy command above carried only text, so the chat added this note itself. Finding it
        // again shows that a second format survived the send.
        QCOMPARE(clipboard.value(QStringLiteral("note")).toString(), QStringLiteral("keep me"));

        // The end of its input is the signal for the chat to finish; no kill is needed here.
        chat.closeWriteChannel();
        QVERIFY(chat.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!chatRuns(), 10000);
    }
};

// The clipboard and the screen are only available with a QGuiApplication.
PARLINO_TEST_MAIN_IMPL(TestAskAIDesktop, QGuiApplication)
#include "tst_askai_desktop.moc"
