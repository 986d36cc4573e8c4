#include "DebugLogText.h"
#include "FakeStatusNotifierWatcher.h"
#include "MappedLibraries.h"
#include "ServiceLogin.h"
#include "SilentStatusNotifierWatcher.h"
#include "TestEnvironment.h"
#include "account/KeychainHelper.h"
#include "platform/LoginItem.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScopeGuard>
#include <QTest>

#include <cstdio>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "X11Windows.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const QString appService = QStringLiteral("com.doduzodi.parlinoonline");

// One item of a menu exported over com.canonical.dbusmenu.
struct MenuNode {
    int id = 0;
    QString label;
    QList<MenuNode> children;
};

const QDBusArgument &operator>>(const QDBusArgument &argument, MenuNode &node)
{
    QVariantMap properties;
    argument.beginStructure();
    argument >> node.id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        MenuNode childNode;
        child.variant().value<QDBusArgument>() >> childNode;
        node.children << childNode;
    }
    argument.endArray();
    argument.endStructure();
    node.label = properties.value(QStringLiteral("label")).toString();
    if (properties.value(QStringLiteral("type")).toString() == u"separator")
        node.label = QStringLiteral("-");
    return argument;
}

QStringList labels(const MenuNode &node)
{
    QStringList out;
    for (const MenuNode &child : node.children)
        out << child.label;
    return out;
}

QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                  const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 20000);
}

// The menu of a tray item ("service path"), as the tray host reads it, and its path.
MenuNode trayMenu(const QStringList &item, QString &menu)
{
    MenuNode root;
    const QDBusMessage menuPath = call(item.at(0), item.at(1), QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"),
                                       {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
    if (menuPath.type() != QDBusMessage::ReplyMessage)
        return root;
    menu = menuPath.arguments().first().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    const QDBusMessage layout = call(item.at(0), menu, QStringLiteral("com.canonical.dbusmenu"),
                                     QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (layout.type() == QDBusMessage::ReplyMessage)
        layout.arguments().at(1).value<QDBusArgument>() >> root;
    return root;
}

// A click on a menu item, as the tray host sends it.
bool clickMenuItem(const QStringList &item, const QString &menu, int id)
{
    return call(item.at(0), menu, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u})
               .type()
           == QDBusMessage::ReplyMessage;
}

bool appNameOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(appService).value();
}

// The libraries of a process that only text recognition (Tesseract and what
// it pulls in) and the update's signature check and unpacking need.
QStringList featureLibraries(qint64 pid)
{
    QStringList found;
    for (const QString &path : mappedLibraries(pid)) {
        const QString name = path.section(u'/', -1);
        for (const char *library : {"libtesseract.", "liblept", "libarchive.", "libsodium.", "libcurl"}) {
            if (name.startsWith(QLatin1String(library)))
                found << name;
        }
    }
    return found;
}

// Processes whose parent is pid.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            children << entry.toLongLong();
    }
    return children;
}

// A run of the application that is ended with its test case at the latest.
class ApplicationRun : public QProcess
{
public:
    ~ApplicationRun() override
    {
        if (state() != NotRunning) {
            kill();
            waitForFinished(10000);
        }
    }
};

} // namespace

// The application itself on a private display and the test session's bus:
// logged in through the keyring against the local service, it shows its
// tray item on the desktop's tray host, a second launch brings the first
// one's window back instead of starting again, and quitting (from the tray
// menu or at the end of the session; during login, the guide or a recording;
// with no tray host) ends it without leaving anything running and without a
// complaint from Qt on its error output.
class TestStartupDesktop : public QObject
{
    Q_OBJECT
    // Starts the application on this display, against the test's service.
    // Its error output is kept for quitClean().
    void startApplication(QProcess &app)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), m_service.httpBase());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        app.start(QStringLiteral(PARLINOONLINE), {});
        QVERIFY(app.waitForStarted(20000));
    }

    // The application, asked to quit (or handing over to the one already
    // running), ends with status 0 and without a warning from Qt's object
    // system, such as a disconnect from an object already gone.
    static void quitClean(QProcess &app)
    {
        QVERIFY(app.waitForFinished(60000));
        const QByteArray errors = app.readAllStandardError();
        std::fputs(errors.constData(), stderr);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(!errors.contains("QObject::"), errors.constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QVERIFY(!appNameOwned());
        QVERIFY(m_watcher.registerOnSessionBus());
        QVERIFY(signInAtService(m_service, QStringLiteral("13700001234")));
        // The first-run guide was finished earlier: the start-up goes straight to the tray.
        Settings settings;
        settings.setValue(SettingsKeys::onboardingCompleted, true);
    }

    void cleanupTestCase()
    {
        KeychainHelper::remove(QStringLiteral("jwt_token"));
        for (QProcess *app : {&m_first, &m_second}) {
            if (app->state() != QProcess::NotRunning) {
                app->kill();
                app->waitForFinished(10000);
            }
        }
    }

    void runsOnceAndQuitsClean()
    {
        startApplication(m_first);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher.registeredItems().size(), 1, 60000);
        // Those libraries load when their feature first runs, not at start.
        QVERIFY(!mappedLibraries(m_first.processId()).isEmpty());
        QCOMPARE(featureLibraries(m_first.processId()), QStringList());
        const QStringList item = m_watcher.registeredItems().first().split(u' ');
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().contains(QStringLiteral("[App] ParlinoOnline 已启动")), 20000);
        QCOMPARE(featureLibraries(m_first.processId()), QStringList());

        // The menu, as the tray host reads it.
        QString menu;
        const MenuNode root = trayMenu(item, menu);
        QCOMPARE(labels(root), (QStringList {QStringLiteral("打开主窗口"), QStringLiteral("-"), QStringLiteral("热词"),
                                             QStringLiteral("输入设备"), QStringLiteral("-"), QStringLiteral("检查更新"),
                                             QStringLiteral("问题反馈"), QStringLiteral("-"), QStringLiteral("退出")}));
        QCOMPARE(labels(root.children.at(2)), (QStringList {QStringLiteral("暂无热词"), QStringLiteral("-"),
                                                            QStringLiteral("添加热词…")}));
        QCOMPARE(labels(root.children.at(3)).first(), QStringLiteral("自动选择"));

        // Logged in and no onboarding: the main window is open. Its picture, for people.
        // (The wait only lets the window paint for the picture; nothing depends on it.)
        QTest::qWait(2000);
        saveScreenshot(QStringLiteral("running"));

        // A left click on the tray item (the host's Activate) brings the closed main window back.
        QVERIFY(X11Windows::close("塔维"));
        QTRY_VERIFY_WITH_TIMEOUT(!X11Windows::withWindow("塔维", [](Display *, Window) {}), 20000);
        QCOMPARE(call(item.at(0), item.at(1), QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"),
                      {0, 0})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::withWindow("塔维", [](Display *, Window) {}), 20000);

        // A build tree does not start with the session (scripts/install
        // registers the installed program).
        QVERIFY(!QFile::exists(LoginItem::entryPath()));
        QVERIFY(!Settings().boolValue(SettingsKeys::hasSetLaunchAtLogin));

        // A second launch hands over and ends.
        startApplication(m_second);
        if (QTest::currentTestFailed())
            return;
        quitClean(m_second);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().contains(QStringLiteral("[App] 再次启动：打开已运行实例的主窗口")), 20000);
        QCOMPARE(m_watcher.registeredItems().size(), 1);
        QCOMPARE(m_first.state(), QProcess::Running);

        // Quit from the tray menu.
        const QList<qint64> children = childrenOf(m_first.processId());
        QVERIFY(clickMenuItem(item, menu, root.children.at(8).id));
        quitClean(m_first);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(debugLogText().contains(QStringLiteral("[App] ParlinoOnline 已退出")));
        QTRY_VERIFY_WITH_TIMEOUT(!appNameOwned(), 10000);
        for (qint64 child : children)
            QVERIFY2(!QFile::exists(QStringLiteral("/proc/%1").arg(child)), "a process of the application outlived it");
    }

    // The first-run guide is open (logged in, the guide not finished yet):
    // the end of the session ends it cleanly.
    void quitDuringTheGuide()
    {
        Settings().setValue(SettingsKeys::onboardingCompleted, false);
        auto restore = qScopeGuard([] { Settings().setValue(SettingsKeys::onboardingCompleted, true); });
        ApplicationRun app;
        startApplication(app);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::withWindow("塔维", [](Display *, Window) {}), 60000);
        // (The wait only lets the guide settle on its first page; nothing depends on it.)
        QTest::qWait(3000);
        app.terminate();
        quitClean(app);
    }

    // The guide without a tray host: no tray menu offers 退出, so the guide
    // does, and its close request (the window manager's close, Alt+F4) quits.
    void closingTheGuideWithoutATrayQuits()
    {
        Settings().setValue(SettingsKeys::onboardingCompleted, false);
        auto restore = qScopeGuard([] { Settings().setValue(SettingsKeys::onboardingCompleted, true); });
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        QVERIFY(QDBusConnection::sessionBus().unregisterService(watcher));
        auto restoreWatcher = qScopeGuard([&watcher] { QVERIFY(QDBusConnection::sessionBus().registerService(watcher)); });
        const QString guideShown = QStringLiteral("[Onboarding] 显示新手引导");
        const QString noTray = QStringLiteral("这个桌面没有系统托盘");
        const qsizetype guideBefore = debugLogText().count(guideShown);
        const qsizetype noTrayBefore = debugLogText().count(noTray);
        ApplicationRun app;
        startApplication(app);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(guideShown) > guideBefore, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(noTray) > noTrayBefore, 60000);
        // (The wait only lets the guide settle on its first page; nothing depends on it.)
        QTest::qWait(1000);
        QVERIFY(X11Windows::close("塔维"));
        quitClean(app);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(debugLogText().contains(QStringLiteral("[Onboarding] 在新手引导中退出")));
    }

    // A tap of right Super has started a recording (the microphone open, the
    // recognition socket connecting): the end of the session ends it cleanly.
    void quitDuringARecording()
    {
        // The log holds the earlier runs too: their lines are counted out.
        const QString listening = QStringLiteral("[HotKey] 全局监听已启动 (");
        const QString recording = QStringLiteral("[App] 录音启动耗时: ");
        const qsizetype listeningBefore = debugLogText().count(listening);
        const qsizetype recordingBefore = debugLogText().count(recording);
        ApplicationRun app;
        startApplication(app);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(listening) > listeningBefore, 60000);
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const KeyCode superR = XKeysymToKeycode(display, XK_Super_R);
        XTestFakeKeyEvent(display, superR, True, CurrentTime);
        XFlush(display);
        QTest::qWait(40);
        XTestFakeKeyEvent(display, superR, False, CurrentTime);
        XCloseDisplay(display);
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(recording) > recordingBefore, 30000);
        app.terminate();
        quitClean(app);
    }

    // A desktop without a tray host: the main window is the way in and out
    // (its settings page's 退出 quits as the end of the session does).
    void quitWithoutATrayHost()
    {
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        QVERIFY(QDBusConnection::sessionBus().unregisterService(watcher));
        auto restore = qScopeGuard([&watcher] { QVERIFY(QDBusConnection::sessionBus().registerService(watcher)); });
        ApplicationRun app;
        const QString noTray = QStringLiteral("这个桌面没有系统托盘");
        const qsizetype noTrayBefore = debugLogText().count(noTray);
        startApplication(app);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(noTray) > noTrayBefore, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::withWindow("塔维", [](Display *, Window) {}), 60000);
        // (The wait only lets the main window settle; nothing depends on it.)
        QTest::qWait(3000);
        app.terminate();
        quitClean(app);
    }

    // A tray host that takes the question and never answers: the start-up
    // goes on without it, and the end of the session ends the application
    // at once, long before a blocking question would have timed out (25 s).
    void quitWhileTheTrayHostDoesNotAnswer()
    {
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        QVERIFY(QDBusConnection::sessionBus().unregisterService(watcher));
        auto restore = qScopeGuard([&watcher] { QVERIFY(QDBusConnection::sessionBus().registerService(watcher)); });
        SilentStatusNotifierWatcher silent;
        QVERIFY(silent.ownsTheName());
        ApplicationRun app;
        startApplication(app);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!silent.awaitCall(60000).isEmpty(), "the application never asked for the tray host");
        app.terminate();
        QVERIFY2(app.waitForFinished(15000), "the request to quit waited behind the tray host");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    // No tray host and no login: the notice says how to quit, in the
    // application's words, and is kept in front of the login window; closing
    // the login window (its close button, Alt+F4) ends the application.
    void closingTheLoginWindowQuitsWithoutATray()
    {
        KeychainHelper::remove(QStringLiteral("jwt_token"));
        auto signInAgain = qScopeGuard([this] { QVERIFY(signInAtService(m_service, QStringLiteral("13700001234"))); });
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        QVERIFY(QDBusConnection::sessionBus().unregisterService(watcher));
        auto restore = qScopeGuard([&watcher] { QVERIFY(QDBusConnection::sessionBus().registerService(watcher)); });
        ApplicationRun app;
        const QString noTray = QStringLiteral("这个桌面没有系统托盘，塔维的托盘图标无法显示。未登录时关闭登录窗口即可退出塔维");
        const qsizetype noTrayBefore = debugLogText().count(noTray);
        startApplication(app);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(noTray) > noTrayBefore, 60000);
        // The login window and the notice, both titled with the application's
        // name, from the bottom of the stack up: the notice (the lower window) on top.
        const auto heights = [] {
            QList<int> found;
            X11Windows::withWindow("塔维", [&found](Display *display, Window window) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
                    found << attributes.height;
            });
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(heights().size(), 2, 60000);
        QVERIFY2(heights().last() < heights().first(), "the notice is behind the login window");
        QVERIFY(X11Windows::states("塔维").contains("_NET_WM_STATE_ABOVE"));
        // The login window, in the middle of the screen, paints (at 200 % its
        // first frame takes a while) before the picture is taken.
        const bool painted = QTest::qWaitFor(
            [] {
                const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                return screen.pixelColor(screen.rect().center()) != QColor(Qt::black);
            },
            20000);
        QVERIFY2(painted, "the login window never painted");
        QTest::qWait(500);
        saveScreenshot(QStringLiteral("no-tray-notice"));
        QVERIFY(X11Windows::close("塔维"));
        quitClean(app);
    }

    // No tray host, and a stored login the service refuses (a logout by the
    // service): the main window goes and the login window comes. Starting
    // the application again would only bring the login window back, so
    // closing it ends the application, as before the first login.
    void closingTheLoginWindowAfterALogoutQuits()
    {
        QVERIFY(!KeychainHelper::save(QStringLiteral("a-token-the-service-refuses"), QStringLiteral("jwt_token")));
        auto signInAgain = qScopeGuard([this] { QVERIFY(signInAtService(m_service, QStringLiteral("13700001234"))); });
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        QVERIFY(QDBusConnection::sessionBus().unregisterService(watcher));
        auto restore = qScopeGuard([&watcher] { QVERIFY(QDBusConnection::sessionBus().registerService(watcher)); });
        const QString refused = QStringLiteral("刷新失败");
        const qsizetype refusedBefore = debugLogText().count(refused);
        ApplicationRun app;
        startApplication(app);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(refused) > refusedBefore, 60000);
        // The login window (480 by 640) has taken the main window's place (960
        // wide at least); the notice of the missing tray is smaller than either.
        const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio();
        const auto onlyTheLoginWindow = [scale] {
            bool login = false;
            bool main = false;
            X11Windows::withWindow("塔维", [&](Display *display, Window window) {
                XWindowAttributes attributes;
                if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
                    return;
                if (attributes.width >= 900 * scale)
                    main = true;
                else if (attributes.height >= 600 * scale)
                    login = true;
            });
            return login && !main;
        };
        QTRY_VERIFY_WITH_TIMEOUT(onlyTheLoginWindow(), 60000);
        QTest::qWait(1000);
        QVERIFY(X11Windows::close("塔维"));
        quitClean(app);
    }

    // Settings of an earlier build with right Alt on both hot keys (each tap
    // started a dictation and stopped it at once): the start keeps right Alt
    // for dictation, clears the Ask AI key and says so, once.
    void oneKeyOnBothHotKeysIsSeparatedOnce()
    {
        const QStringList keys {SettingsKeys::hotKeyType, SettingsKeys::hotKeyCode, SettingsKeys::hotKeyModifiers,
                                SettingsKeys::askAIHotKeyType, SettingsKeys::askAIHotKeyCode,
                                SettingsKeys::askAIHotKeyModifiers};
        auto restore = qScopeGuard([&keys] {
            Settings settings;
            for (const QString &key : keys)
                settings.remove(key);
        });
        {
            Settings settings;
            for (const QString &prefix : {SettingsKeys::hotKeyPrefix, SettingsKeys::askAIHotKeyPrefix}) {
                settings.setValue(prefix + QStringLiteral("Type"), QStringLiteral("modifier"));
                settings.setValue(prefix + QStringLiteral("Code"), 61);
                settings.setValue(prefix + QStringLiteral("Modifiers"), 0);
            }
        }
        const QString told = QStringLiteral("[App] 快捷键已调整: 录音和问 AI 原先用的是同一个快捷键 右 Alt");
        const QString dictationOnRightAlt = QStringLiteral("[HotKey] 全局监听已启动 (右 Alt)");
        const QString askAIOff = QStringLiteral("[HotKey:askAIHotKey] 未设置快捷键，不监听");
        const qsizetype toldBefore = debugLogText().count(told);
        for (int start = 1; start <= 2; ++start) {
            const qsizetype listening = debugLogText().count(dictationOnRightAlt);
            const qsizetype off = debugLogText().count(askAIOff);
            ApplicationRun app;
            startApplication(app);
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(dictationOnRightAlt) > listening, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(askAIOff) > off, 20000);
            app.terminate();
            quitClean(app);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(debugLogText().count(told), toldBefore + 1);
        }
        Settings settings;
        QCOMPARE(settings.stringValue(SettingsKeys::hotKeyType), QStringLiteral("modifier"));
        QCOMPARE(settings.intValue(SettingsKeys::hotKeyCode), 61);
        QCOMPARE(settings.stringValue(SettingsKeys::askAIHotKeyType), QStringLiteral("none"));
    }

    // With the taskbar entry switched off in the settings, the main window
    // is made without one; closing it ends the window, not only hides it.
    void taskbarEntryAndClosedWindow()
    {
        {
            Settings settings;
            settings.setValue(SettingsKeys::showDockIcon, false);
        }
        ApplicationRun app;
        startApplication(app);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::states("塔维").contains("_NET_WM_STATE_SKIP_TASKBAR"), 60000);

        QVERIFY(X11Windows::close("塔维"));
        QTRY_VERIFY_WITH_TIMEOUT(!X11Windows::withWindow("塔维", [](Display *, Window) {}), 20000);
        QCOMPARE(app.state(), QProcess::Running);

        // The end of the desktop session: a clean shutdown too.
        app.terminate();
        quitClean(app);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(debugLogText().endsWith(QStringLiteral("[App] ParlinoOnline 已退出\n")));
        {
            Settings settings;
            settings.remove(SettingsKeys::showDockIcon);
        }
    }

    // Not logged in: the login window is up, and the tray item with its 退出
    // is there already, before any start-up has finished.
    void trayFromLaunchAndQuitDuringLogin()
    {
        KeychainHelper::remove(QStringLiteral("jwt_token"));
        const qsizetype itemsBefore = m_watcher.registeredItems().size();
        ApplicationRun app;
        startApplication(app);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::withWindow("塔维", [](Display *, Window) {}), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher.registeredItems().size(), itemsBefore + 1, 30000);
        const QStringList item = m_watcher.registeredItems().last().split(u' ');
        QString menu;
        const MenuNode root = trayMenu(item, menu);
        QCOMPARE(labels(root).last(), QStringLiteral("退出"));
        QVERIFY(clickMenuItem(item, menu, root.children.last().id));
        quitClean(app);
    }

private:
    // name-100.png, or name-200.png on a display at 200 %.
    static void saveScreenshot(const QString &name)
    {
        const QString dir = QStringLiteral(PARLINO_ARTIFACT_DIR);
        QDir().mkpath(dir);
        QScreen *screen = QGuiApplication::primaryScreen();
        const int scale = qRound(screen->devicePixelRatio() * 100);
        QVERIFY(screen->grabWindow(0).save(dir + u'/' + name + u'-' + QString::number(scale) + QStringLiteral(".png")));
    }

    ServiceProcess m_service;
    FakeStatusNotifierWatcher m_watcher;
    QProcess m_first;
    QProcess m_second;
};

PARLINO_TEST_MAIN_IMPL(TestStartupDesktop, QGuiApplication)
#include "tst_startupdesktop.moc"
