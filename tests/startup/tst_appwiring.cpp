#include "AwaitTask.h"
#include "DebugLogText.h"
#include "ItemTree.h"
#include "ScriptedHttpServer.h"
#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "app/AppDelegate.h"
#include "platform/fake/FakeAudioBackend.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeDesktopNotifier.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeEscapeKeyGrab.h"
#include "platform/fake/FakeFocusedTextField.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeLidState.h"
#include "platform/fake/FakeOverlayWindowPlatform.h"
#include "platform/fake/FakeScreenCapturer.h"
#include "platform/fake/FakeScreenChangeMonitor.h"
#include "platform/fake/FakeTextRecognizer.h"
#include "platform/fake/FakeWakeMonitor.h"
#include "shared/AppPaths.h"
#include "shared/PhoneMask.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "startup/AppStartup.h"
#include "ui/HotKeys.h"

#include "../app/FakeRecognitionSession.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

// Last: Xlib defines macros that clash with the names above.
#include "XTestInput.h"

namespace {

const AudioInputDevice builtIn {1, QStringLiteral("内置麦克风"), QStringLiteral("builtin"), false, true};
const AudioInputDevice usb {2, QStringLiteral("USB 麦克风"), QStringLiteral("usb"), false, false};

// The composition root as the application builds it, on fakes of the desktop
// and the sound server, with recognition sessions the test plays; the login
// is a real one at the local service.
struct WiredApp {
    std::shared_ptr<FakeKeyEventSource> keys = std::make_shared<FakeKeyEventSource>();
    std::shared_ptr<FakeDesktopNotifier> notifier = std::make_shared<FakeDesktopNotifier>();
    FakeAudioBackend *audio = nullptr;
    QList<std::shared_ptr<FakeRecognitionSession>> sessions;
    std::unique_ptr<AppDelegate> app;

    WiredApp()
    {
        auto backend = std::make_unique<FakeAudioBackend>();
        backend->devices = {builtIn, usb};
        backend->defaultDevice = builtIn.id;
        audio = backend.get();
        auto desktop = std::make_shared<FakeDesktop>();
        app = std::make_unique<AppDelegate>(AppDelegate::Platform {
            .keyEvents = keys,
            .makeScreenCapturer = [](const Settings &) { return std::make_shared<FakeScreenCapturer>(); },
            .textRecognizer = std::make_shared<FakeTextRecognizer>(),
            .focusedTextField = std::make_shared<FakeFocusedTextField>(),
            .clipboard = std::make_shared<FakeClipboard>(),
            .keySynthesizer = std::make_shared<FakeKeySynthesizer>(),
            .windows = desktop,
            .apps = desktop,
            .audio = std::move(backend),
            .lid = std::make_unique<FakeLidState>(),
            .wake = std::make_unique<FakeWakeMonitor>(),
            .screens = std::make_unique<FakeScreenChangeMonitor>(),
            .overlay = std::make_unique<FakeOverlayWindowPlatform>(),
            .escapeGrab = std::make_unique<FakeEscapeKeyGrab>(),
            .timers = TimerSource::system(),
            .newSession =
                [this] {
                    sessions.append(std::make_shared<FakeRecognitionSession>());
                    return sessions.last();
                },
            .notifier = notifier,
        });
        app->settings().setValue(SettingsKeys::screenshotContextEnabled, false);
    }

    // Signs in as a user does, with the code the service's console shows.
    bool signIn(ServiceProcess &service, const QString &phone)
    {
        app->settings().setValue(SettingsKeys::proxyServerBase, service.httpBase());
        if (!awaitTask(app->authManager().sendCode(phone)))
            return false;
        const QString code = service.waitForLine(QStringLiteral("parlino-service SMS code for ") + maskedPhone(phone)
                                                 + QStringLiteral(": "));
        return bool(awaitTask(app->authManager().login(phone, code))) && app->authManager().isLoggedIn();
    }

    // A tap of the dictation hot key, through the keyboard the hot key watches.
    void tapDictationKey()
    {
        const quint16 code = app->dictationHotKey().keyCode();
        keys->send(KeyEvent::Kind::flagsChanged, code, HotKeys::modifierFlag(code).value_or(0));
        keys->send(KeyEvent::Kind::flagsChanged, code, 0);
    }
};

// The tray's menu, a top-level widget of its own.
QMenu *trayMenu()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(widget);
        if (menu && !menu->actions().isEmpty() && menu->actions().first()->text() == QStringLiteral("打开主窗口"))
            return menu;
    }
    return nullptr;
}

QAction *itemIn(const QMenu *menu, const QString &path)
{
    const QStringList titles = path.split(u'/');
    for (QAction *action : menu->actions()) {
        if (action->text() != titles.first())
            continue;
        if (titles.size() == 1)
            return action;
        return action->menu() ? itemIn(action->menu(), titles.mid(1).join(u'/')) : nullptr;
    }
    return nullptr;
}

// Answers the next modal dialog by typing text into it (if any) and a key,
// and keeps its title.
void answerNextDialog(QString *title, const QString &text, Qt::Key key)
{
    auto answer = std::make_shared<std::function<void()>>();
    *answer = [=] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog) {
            QTimer::singleShot(20, *answer);
            return;
        }
        *title = dialog->windowTitle();
        if (auto *field = dialog->findChild<QLineEdit *>(); field && !text.isEmpty())
            QTest::keyClicks(field, text);
        QTest::keyClick(dialog, key);
    };
    QTimer::singleShot(0, *answer);
}

QQuickWindow *shownMainWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && window->isVisible())
            return quick;
    return nullptr;
}

bool mainWindowShows()
{
    return shownMainWindow() != nullptr;
}

// The text a picker shows: its label's.
QString shownChoice(const QQuickItem *picker)
{
    for (const QQuickItem *child : picker->childItems())
        if (const QVariant text = child->property("text"); text.isValid())
            return text.toString();
    return {};
}

// Saves the window as artifacts/startup/<name>-<scale>.png once it has settled.
void saveScreenshot(QQuickWindow *window, const QString &name)
{
    QTest::qWait(500);
    const QImage image = window->grabWindow();
    QVERIFY(!image.isNull());
    const int scale = qRound(window->devicePixelRatio() * 100);
    QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
    QVERIFY(image.save(QStringLiteral(PARLINO_ARTIFACT_DIR "/%1-%2.png").arg(name).arg(scale)));
}

} // namespace

// The services the application builds, wired as it wires them: a hot-key tap
// starts a dictation, a new microphone stops it, each item of the tray's
// menu reaches what it acts on, and so does the pill's answer to a suggestion.
class TestAppWiring : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;

private slots:
    void initTestCase() { QVERIFY2(m_service.start(), qPrintable(m_service.errorString())); }

    void aDeviceChangeDuringADictationStopsIt_data()
    {
        QTest::addColumn<bool>("streamMoved");
        QTest::addColumn<QString>("phone");
        QTest::newRow("a microphone comes or goes") << false << QStringLiteral("13700003101");
        QTest::newRow("the server moves the take to a source of another rate") << true << QStringLiteral("13700003103");
    }
    void aDeviceChangeDuringADictationStopsIt()
    {
        QFETCH(bool, streamMoved);
        QFETCH(QString, phone);
        WiredApp wired;
        QVERIFY(wired.signIn(m_service, phone));
        wired.app->startRecordingPipeline([] { QFAIL("a signed-in dictation asked for the login window"); });
        wired.app->setupEscHandling();
        QVERIFY(wired.app->dictationHotKey().isListening());

        wired.tapDictationKey();
        QTRY_COMPARE_WITH_TIMEOUT(wired.sessions.size(), 1, 10000);
        wired.sessions.last()->acknowledge();
        QTRY_VERIFY_WITH_TIMEOUT(wired.app->audioRecorder().isRecording(), 10000);
        // The user has spoken longer than the shortest take that is kept.
        QTest::qWait(int(AudioRecorder::minimumTake.count()) + 200);

        if (streamMoved) {
            FakeCaptureStream *stream = wired.audio->stream();
            stream->formatNow = AudioStreamFormat {16000, 1};
            stream->simulateConfigurationChange(); // as the capture thread reports it
        } else {
            wired.audio->simulateDevicesChanged();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!wired.app->dictation().isRecording(), 10000);
        QVERIFY(!wired.app->audioRecorder().isRecording());
        QCOMPARE(wired.sessions.last()->finishes, 1);
        QVERIFY(debugLogText().contains(QStringLiteral("[App] 录音中检测到音频设备变化，自动停止")));
    }

    // The service address is one value that every client reads at its next
    // request: a change made after the application was built reaches the
    // account client and the feedback upload alike.
    void everyClientUsesTheServiceAddressOfItsNextRequest()
    {
        WiredApp wired;
        const auto answer = [](const ScriptedHttpServer::Request &) { return ScriptedHttpServer::reply(200, "{}"); };
        ScriptedHttpServer first(answer);
        ScriptedHttpServer second(answer);
        const QStringList paths {QStringLiteral("POST /api/auth/send-code"), QStringLiteral("POST /api/feedback")};
        const auto requestsTo = [](const ScriptedHttpServer &server) {
            QStringList seen;
            for (const ScriptedHttpServer::Request &request : server.requests())
                seen << QString::fromLatin1(request.method + ' ' + request.path);
            return seen;
        };
        const auto askBoth = [&wired] {
            std::ignore = awaitTask(wired.app->authManager().sendCode(QStringLiteral("13700003109")));
            std::ignore = awaitTask(wired.app->feedbackUploader().submit(false, QStringLiteral("地址")));
        };

        // (A login the keyring holds may also load its profile there.)
        wired.app->apiProxy().setServerBase(QString::fromLatin1(first.base()));
        askBoth();
        for (const QString &path : paths)
            QCOMPARE(requestsTo(first).count(path), 1);
        wired.app->apiProxy().setServerBase(QString::fromLatin1(second.base()));
        askBoth();
        for (const QString &path : paths) {
            QCOMPARE(requestsTo(second).count(path), 1);
            QCOMPARE(requestsTo(first).count(path), 1);
        }
    }

    void aDictationWithoutALoginAsksForTheLoginWindow()
    {
        WiredApp wired;
        // Signed out, whatever an earlier test left in the keyring.
        wired.app->authManager().clearLocalToken();
        wired.app->authManager().setLoggedIn(false);
        int loginWindows = 0;
        wired.app->startRecordingPipeline([&] { ++loginWindows; });
        wired.tapDictationKey();
        QTRY_COMPARE_WITH_TIMEOUT(loginWindows, 1, 10000);
        QVERIFY(wired.sessions.isEmpty());
        QVERIFY(!wired.app->dictation().isRecording());
    }

    // With the tray icon switched off, the settings page offers the tray's
    // microphone choice: picked with the pointer, the picker shows it at
    // once. A build tree has no application-menu entry to point at.
    void settingsPageMicrophoneChoice()
    {
        WiredApp wired;
        QVERIFY(wired.signIn(m_service, QStringLiteral("13700003104")));
        Settings &settings = wired.app->settings();
        settings.setValue(SettingsKeys::showMenuBarIcon, false);
        settings.setValue(SettingsKeys::showDockIcon, false);
        auto restore = qScopeGuard([&settings] {
            settings.remove(SettingsKeys::showMenuBarIcon);
            settings.remove(SettingsKeys::showDockIcon);
            settings.remove(SettingsKeys::manualInputDeviceUID);
        });
        AppStartup startup(*wired.app);
        startup.reopen();
        QTRY_VERIFY_WITH_TIMEOUT(mainWindowShows(), 15000);
        QQuickWindow *window = shownMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        XTestInput input;
        QVERIFY(input.isOpen());
        QQuickItem *nav = itemNamed(window->contentItem(), QStringLiteral("nav_advanced"));
        QVERIFY(nav);
        input.click(nav);
        QTRY_VERIFY_WITH_TIMEOUT(itemNamed(window->contentItem(), QStringLiteral("inputDevicePicker")), 15000);
        QQuickItem *picker = itemNamed(window->contentItem(), QStringLiteral("inputDevicePicker"));
        QTRY_VERIFY(picker->isVisible());
        // The wheel brings the picker into the window.
        const auto inView = [&] {
            const QPointF top = picker->mapToScene(QPointF(0, 0));
            return top.y() > 0 && top.y() + picker->height() < window->height() - 40;
        };
        QQuickItem *page = picker->parentItem();
        while (page && !page->property("contentY").isValid())
            page = page->parentItem();
        QVERIFY(page);
        for (int turn = 0; turn < 40 && !inView(); ++turn) {
            input.wheel(XTestInput::screenPoint(window->contentItem()), 1);
            QTRY_VERIFY_WITH_TIMEOUT(!page->property("moving").toBool(), 15000);
        }
        QVERIFY(inView());
        QCOMPARE(shownChoice(picker), QStringLiteral("自动选择"));
        QCOMPARE(itemNamed(window->contentItem(), QStringLiteral("reopenHint"))->property("text").toString(),
                 QStringLiteral("再次启动塔维可重新打开设置"));
        input.click(picker);
        QObject *menu = picker->findChild<QObject *>(QStringLiteral("pickerMenu"));
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 15000);
        QQuickItem *choice = itemNamed(window->contentItem(), QStringLiteral("choice_") + usb.uid);
        QVERIFY(choice);
        input.click(choice);
        QTRY_COMPARE_WITH_TIMEOUT(wired.app->audioRecorder().selectedDeviceUID(), std::optional(usb.uid), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("opened").toBool(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(shownChoice(picker), usb.name, 15000);
        saveScreenshot(window, QStringLiteral("settings-microphone-chosen"));
        // Back to the automatic choice.
        input.click(picker);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 15000);
        input.click(itemNamed(window->contentItem(), QStringLiteral("choice_")));
        QTRY_COMPARE_WITH_TIMEOUT(shownChoice(picker), QStringLiteral("自动选择"), 15000);
        QVERIFY(!settings.contains(SettingsKeys::manualInputDeviceUID));
    }

    void trayMenuItemsReachTheirTargets()
    {
        WiredApp wired;
        QVERIFY(wired.signIn(m_service, QStringLiteral("13700003102")));
        AppStartup startup(*wired.app);
        QMenu *menu = trayMenu();
        QVERIFY(menu);
        menu->aboutToShow(); // the submenus are filled as the menu opens

        // A microphone chosen in the menu is the recorder's.
        QAction *microphone = itemIn(menu, QStringLiteral("输入设备/USB 麦克风"));
        QVERIFY(microphone);
        microphone->trigger();
        QTRY_COMPARE(wired.app->audioRecorder().selectedDeviceUID(), std::optional(usb.uid));

        // 添加热词… asks for the words and puts them in the store.
        QString title;
        answerNextDialog(&title, QStringLiteral("Parlino"), Qt::Key_Return);
        QAction *addHotWord = itemIn(menu, QStringLiteral("热词/添加热词…"));
        QVERIFY(addHotWord);
        addHotWord->trigger();
        QCOMPARE(title, QStringLiteral("添加热词"));
        QCOMPARE(wired.app->hotWordStore().hotWords().size(), 1);
        QCOMPARE(wired.app->hotWordStore().hotWords().first().text, QStringLiteral("Parlino"));

        // 问题反馈 asks before it sends anything.
        title.clear();
        answerNextDialog(&title, {}, Qt::Key_Escape);
        itemIn(menu, QStringLiteral("问题反馈"))->trigger();
        QTRY_COMPARE(title, QStringLiteral("发送问题反馈"));

        // 打开主窗口 opens the main window for the signed-in user.
        QVERIFY(!mainWindowShows());
        itemIn(menu, QStringLiteral("打开主窗口"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(mainWindowShows(), 15000);
    }

    // Warnings the user must see go to the desktop's notifications, tray or
    // no tray; with no notification service, to a dialog.
    void warningsReachTheUser()
    {
        const QString support = AppPaths::applicationSupportDir();
        const auto damageHistory = [&] {
            QDir().mkpath(support);
            QFile file(support + QStringLiteral("/history.json"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[{\"id\":");
            QFile journal(support + QStringLiteral("/history.journal"));
            QVERIFY(journal.open(QIODevice::WriteOnly));
            journal.write("{\"op\":\"put\",\"rec\n");
        };
        damageHistory();
        {
            WiredApp wired;
            // history.json and its journal.
            const QStringList aside = wired.app->historyStore().setAsidePaths();
            QCOMPARE(aside.size(), 2);
            AppStartup startup(*wired.app);
            QCOMPARE(wired.notifier->shown.size(), 1);
            QCOMPARE(wired.notifier->shown.first().first, QStringLiteral("部分数据已另存"));
            for (const QString &path : aside)
                QVERIFY(wired.notifier->shown.first().second.contains(path));

            // A history that can no longer be written (folders where its
            // files should be): told once.
            wired.app->historyStore().waitForPendingWrites();
            const QStringList files {support + QStringLiteral("/history.json"), support + QStringLiteral("/history.journal")};
            for (const QString &file : files) {
                QFile::remove(file);
                QVERIFY(QDir().mkpath(file));
            }
            wired.app->historyStore().addSuccess(QStringLiteral("一条记录"));
            QTRY_COMPARE_WITH_TIMEOUT(wired.notifier->shown.size(), 2, 10000);
            QCOMPARE(wired.notifier->shown.last().first, QStringLiteral("历史记录保存失败"));
            for (const QString &file : files)
                QVERIFY(QDir(file).removeRecursively());
        }

        damageHistory();
        WiredApp wired;
        wired.notifier->answered = false;
        AppStartup startup(*wired.app);
        QCOMPARE(wired.notifier->shown.size(), 1);
        QMessageBox *shown = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget *widget : QApplication::topLevelWidgets())
                    if (auto *box = qobject_cast<QMessageBox *>(widget);
                        box && box->isVisible() && box->windowTitle() == QStringLiteral("部分数据已另存"))
                        shown = box;
                return shown != nullptr;
            }(),
            10000);
        QVERIFY(shown->text().contains(wired.app->historyStore().setAsidePaths().value(0, QStringLiteral("?"))));
        shown->close();
    }

    // A settings file a crash left zeroed is set aside, not silently
    // replaced: the start tells where the copy is.
    void aZeroedSettingsFileIsSetAsideAndTold()
    {
        const QString path = Settings().fileName();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray kept = file.readAll();
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\0'));
        file.close();
        {
            WiredApp wired;
            AppStartup startup(*wired.app);
            QCOMPARE(wired.notifier->shown.size(), 1);
            QCOMPARE(wired.notifier->shown.first().first, QStringLiteral("部分数据已另存"));
            const QStringList aside = QDir(QFileInfo(path).path()).entryList({QFileInfo(path).fileName() + QStringLiteral(".unreadable-*")});
            QCOMPARE(aside.size(), 1);
            QVERIFY(wired.notifier->shown.first().second.contains(aside.first()));
            QFile copy(QFileInfo(path).dir().filePath(aside.first()));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), QByteArray(4096, '\0'));
            QVERIFY(copy.remove());
        }
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kept);
    }

    // Settings that are never written this run (a folder where the file
    // should be): a quit with changes since says they are lost, as it does
    // for the history.
    void aQuitSaysSettingsChangesAreLost()
    {
        const QString path = Settings().fileName();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray kept = file.readAll();
        file.close();
        QVERIFY(file.remove());
        QVERIFY(QDir().mkpath(path));
        const auto restore = qScopeGuard([&] {
            QDir(path).removeRecursively();
            if (file.open(QIODevice::WriteOnly))
                file.write(kept);
        });

        WiredApp wired;
        QVERIFY(wired.app->settings().isMemoryOnly());
        auto startup = std::make_unique<AppStartup>(*wired.app);
        QCOMPARE(wired.notifier->shown.size(), 1);
        QVERIFY(wired.notifier->shown.first().second.contains(QStringLiteral("本次的设置只保存在内存中")));
        wired.app->hotWordStore().addWord(QStringLiteral("丙"));
        startup->shutdown();
        QCOMPARE(wired.notifier->shown.size(), 2);
        QCOMPARE(wired.notifier->shown.last().first, QStringLiteral("退出时有数据未能保存"));
        QVERIFY2(wired.notifier->shown.last().second.contains(QStringLiteral("设置未能写入 ") + path),
                 qPrintable(wired.notifier->shown.last().second));
    }

    // The pill's answer to a correction suggestion reaches the hot-word
    // store through the correction monitor, as the composition root wires them.
    void anAcceptedSuggestionIsLearned()
    {
        WiredApp wired;
        HotWordStore &store = wired.app->hotWordStore();
        store.clearAll();
        OverlayWindowController &pill = wired.app->overlayWindow();
        pill.show(OverlayState::hotWordSuggestion(QStringLiteral("三"), QStringLiteral("珊")), std::nullopt);
        pill.viewModel()->hotWordAdd();
        QCOMPARE(store.hotWords().size(), 1);
        QCOMPARE(store.hotWords().first().text, QStringLiteral("三"));
        QCOMPARE(store.hotWords().first().wrongForm, std::optional<QString>(QStringLiteral("珊")));
        store.clearAll();
    }
};

PARLINO_TEST_MAIN_IMPL(TestAppWiring, QApplication)
#include "tst_appwiring.moc"
