#include "startup/AppStartup.h"

#include "account/InstallReport.h"
#include "app/AppDelegate.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/AccessibilityBus.h"
#include "platform/DesktopNotifier.h"
#include "platform/DesktopSession.h"
#include "platform/Permissions.h"
#include "platform/LoginItem.h"
#include "shared/AppVersion.h"
#include "shared/DebugLog.h"
#include "shared/Detach.h"
#include "shared/MainThread.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/HistoryStore.h"
#include "startup/NotificationObservers.h"
#include "startup/StatusMenu.h"
#include "startup/StartupWindows.h"
#include "startup/StatusTray.h"
#include "startup/UpdateManagerReadiness.h"
#include "ui/HotKeys.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPlatformSurfaceEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <optional>

namespace {

// A notice of the application in its own words, kept in front of the windows
// that open after it (the login window, the guide).
QMessageBox *alert(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("好"));
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

// How long a notice at quit waits for the user when it is a dialog.
constexpr std::chrono::seconds quitNoticeTime{15};

} // namespace

AppStartup::AppStartup(AppDelegate &app, QObject *parent)
    : QObject(parent), m_app(app), m_permissions(Permissions::create(app.audioBackend(), app.settings()))
{
    m_readiness = std::make_unique<UpdateManagerReadiness>(m_app.updateManager());

    StatusMenu::Devices devices {
        [this] { return inputDevices(); },
        [this] { return selectedInputDevice(); },
        [this] { return isInputDeviceAutomatic(); },
        [this](const std::optional<QString> &uid) { selectInputDevice(uid); },
    };
    StatusMenu::Actions actions {
        [this] { m_router->openMainWindow(); },
        [this] {
            m_app.updateManager().checkForUpdates(false);
            m_router->openMainWindow();
        },
        [this] { detach(submitFeedback()); },
        [this] { addHotWords(); },
        [this] { quitApplication(); },
    };
    m_menu = std::make_unique<StatusMenu>(m_app.hotWordStore(), std::move(devices), std::move(actions));
    watchInputDevices(m_menu.get(), [menu = m_menu.get()] { menu->contentChanged(); });
    m_tray = std::make_unique<StatusTray>(*m_menu->menu(), [this] { m_router->openMainWindow(); });
    // A history or settings that cannot be written keep changes in memory only: the user hears of it once.
    connect(&m_app.historyStore(), &HistoryStore::saveFailed, this, [this] {
        detach(tellUser(QStringLiteral("历史记录保存失败"),
                        QStringLiteral("磁盘可能已满，新的记录暂时只在内存中，腾出空间后会再次保存。")));
    });
    connect(&m_app.dictation(), &DictationController::recordingNotArchived, this, [this](const QString &path) {
        detach(tellUser(QStringLiteral("录音未能存档"),
                        QStringLiteral("录音文件夹无法写入，这次的录音保存在 %1。").arg(path)));
    });
    connect(&m_app.dictation(), &DictationController::recordingNotSaved, this, [this] {
        detach(tellUser(QStringLiteral("录音未能保存"),
                        QStringLiteral("磁盘空间不足，这次的录音没有保存下来。识别结果照常送达，但这条记录以后无法重新识别。")));
    });
    connect(&m_app.authManager(), &AuthManager::tokenNotStored, this, [this](const QString &reason) {
        detach(tellUser(QStringLiteral("登录信息未能保存"),
                        reason + QStringLiteral("本次运行中保持登录，退出后需要重新登录。")));
    });
    connect(&m_app.settings(), &Settings::saveFailed, this, [this](const QString &error) {
        detach(tellUser(QStringLiteral("设置保存失败"),
                        error + QStringLiteral("。磁盘可能已满，刚才的更改暂时只在内存中，腾出空间后再改一次设置即可保存。")));
    });

    StartupRoutes routes {
        .isLoggedIn = [&auth = m_app.authManager()] { return auth.isLoggedIn(); },
        .makeMainWindow = [this] { return StartupWindows::mainWindow(m_app, *m_readiness, *this); },
        // A dictation that finds no login (or a refused one) asks for the login window.
        .startRecordingPipeline = [this] { m_app.startRecordingPipeline([this] { m_router->showLoginWindow(); }); },
        .setupEscHandling = [this] { m_app.setupEscHandling(); },
        .applyPresence = [this] { applyPresence(); },
        .needsOnboarding =
            [this] { return OnboardingWindowController::needsOnboarding(m_app.settings(), *m_permissions); },
        // Without a tray menu, closing the login window is the way out while
        // no other window leads anywhere: before the first login and after a
        // logout (a starting again only brings the login window back).
        .makeLoginWindow =
            [this] {
                return StartupWindows::loginWindow(m_app, [this] {
                    if (!trayOffersQuit() && !m_router->hasWindowBesideLogin())
                        quitApplication();
                });
            },
        .makeOnboarding =
            [this](std::function<void()> onCompleted) {
                return StartupWindows::onboarding(m_app, *m_permissions, std::move(onCompleted),
                                                  {[this] { return trayOffersQuit(); }, m_trayHost,
                                                   [this] { quitApplication(); }});
            },
    };
    m_router = std::make_unique<StartupRouter>(std::move(routes));
    tellAboutDamagedFiles();
}

AppStartup::~AppStartup() = default;

void AppStartup::launch()
{
    MainThread::expect(LogTags::app, "AppStartup::launch");
    Settings &settings = m_app.settings();
    m_app.apiProxy().setServerBase(APIProxy::builtInBase());

    InstallReport::sendOnFirstLaunch(settings, m_app.authManager().deviceId(),
                                     InstallReport::appVersionString(AppVersion::shortVersion(),
                                                                     AppVersion::buildNumber()));
    // Only an installed copy starts with the session: a build tree may be
    // rebuilt, moved or deleted.
    // Registered once; an entry that could not be written is tried again at the next start.
    if (!m_app.updateManager().isDevBuild() && !settings.boolValue(SettingsKeys::hasSetLaunchAtLogin)) {
        QString error;
        if (LoginItem::registerApplication(QCoreApplication::applicationFilePath(), &error))
            settings.setValue(SettingsKeys::hasSetLaunchAtLogin, true);
        else
            debugWarning(LogTags::app, QStringLiteral("无法写入开机启动项: ") + error);
    }

    // Settings of an earlier build may hold one key for both hot keys: each
    // press would start a dictation and stop it at once.
    if (const QString shared = HotKeys::separateSharedKey(settings); !shared.isEmpty())
        detach(tellUser(QStringLiteral("快捷键已调整"),
                        QStringLiteral("录音和问 AI 原先用的是同一个快捷键 %1，按下时两者会互相打断。现在 %1 只用于录音，"
                                       "问 AI 的快捷键已清空，可在设置的「问 AI」中重新设置。")
                            .arg(shared)));

    // So that applications started from now on put their text fields on the bus.
    detach(AccessibilityBus::enableForApplications());
    tellAboutWayland();

    // The tray item, and with it 退出, is there from launch: through the login
    // and the guide too. A tray host that does not answer must not hold the
    // start-up (nor a request to quit): the item waits for the desktop's answer.
    connect(
        &m_trayHost, &TrayHost::answered, this,
        [this] {
            setTrayItemVisible(m_app.settings().boolValue(SettingsKeys::showMenuBarIcon));
            tellAboutMissingTray();
        },
        Qt::SingleShotConnection);
    m_trayHost.ask();
    ThemeManager::shared().applyToAllWindows();

    m_observers = std::make_unique<NotificationObservers>(NotificationObservers::Targets {
        settings,
        m_app.dictationHotKey(),
        m_app.askAIHotKey(),
        [this] { m_router->authStateChanged(); },
        [this] { m_router->startRecordingPipeline(); },
    });

    // The stored login is read once the event loop runs; route when it is known.
    AuthManager &auth = m_app.authManager();
    auto route = [this] {
        if (m_routed)
            return;
        m_routed = true;
        m_router->route();
        // After the first window, so that the notice opens in front of it.
        if (m_trayNotice)
            m_trayNotice->open();
    };
    if (auth.isLoginRestored())
        route();
    else
        connect(&auth, &AuthManager::loginRestored, this, route, Qt::SingleShotConnection);

    m_app.updateManager().checkOnLaunch();
    debugLog(LogTags::app, QStringLiteral("ParlinoOnline 已启动"));
}

void AppStartup::reopen()
{
    MainThread::expect(LogTags::app, "AppStartup::reopen");
    m_router->openMainWindow();
}

void AppStartup::shutdown()
{
    MainThread::expect(LogTags::app, "AppStartup::shutdown");
    // A take still recording (a logout, a quit from the menu) ends as a stop
    // ends it: kept, with its record, to recognise again later.
    m_app.dictation().stopRecording();
    m_app.dictationHotKey().stop();
    tellAboutUnsavedData();
    debugLog(LogTags::app, QStringLiteral("ParlinoOnline 已退出"));
}

void AppStartup::endAbruptly()
{
    debugWarning(LogTags::app, QStringLiteral("与显示服务器的连接已断开，保存后退出"));
    // Nothing that listens is told: a window call on the broken connection
    // ends the process at once, and this may run on another thread than the
    // main one (which then waits for it), where no window may be touched.
    // On another thread the main thread waits for this one, which stands in for it.
    std::optional<MainThread::StandIn> standIn;
    if (QThread::currentThread() != thread())
        standIn.emplace();
    const QSignalBlocker dictation(&m_app.dictation());
    const QSignalBlocker history(&m_app.historyStore());
    const QSignalBlocker settings(&m_app.settings());
    m_app.dictation().keepTakeAtExit();
    const QString error = m_app.historyStore().saveNow();
    if (!error.isEmpty())
        debugWarning(LogTags::app, QStringLiteral("历史记录未能保存: ") + error);
    m_app.settings().sync();
}

// The last save, before the process goes: what it could not write is said
// now, as nothing later will write it.
void AppStartup::tellAboutUnsavedData()
{
    HistoryStore &history = m_app.historyStore();
    const QString error = history.saveNow();
    const qsizetype atRisk = history.recordingsAtRisk().size();
    Settings &settings = m_app.settings();
    settings.sync();
    const bool settingsLost = settings.hasUnsavedChanges();
    if (error.isEmpty() && atRisk == 0 && !settingsLost)
        return;
    QStringList lines;
    if (!error.isEmpty())
        lines.append(QStringLiteral("历史记录未能保存（%1），这次运行中尚未写入磁盘的记录已丢失。").arg(error));
    if (settingsLost)
        lines.append(QStringLiteral("设置未能写入 %1，这次运行中的设置更改已丢失。").arg(settings.fileName()));
    if (atRisk > 0)
        lines.append(QStringLiteral("%1 段录音未能移入录音文件夹，仍在临时文件夹中，注销后会丢失。").arg(atRisk));
    lines.append(QStringLiteral("请腾出磁盘空间。"));
    const QString title = QStringLiteral("退出时有数据未能保存");
    const QString text = lines.join(QLatin1Char('\n'));
    debugWarning(LogTags::app, title + QStringLiteral(": ") + text);
    bool shown = false;
    if (DesktopNotifier *notifier = m_app.desktopNotifier()) {
        QCoro::Task<bool> notified = notifier->notify(title, text);
        shown = QCoro::waitFor(std::move(notified));
    }
    if (!shown) {
        QMessageBox *box = alert(QMessageBox::Warning, title, text);
        // The quit goes on without an answer (at a logout nobody gives one).
        QTimer::singleShot(quitNoticeTime, box, &QMessageBox::accept);
        box->exec();
    }
}

void AppStartup::applyPresence()
{
    const Settings &settings = m_app.settings();
    setTrayItemVisible(settings.boolValue(SettingsKeys::showMenuBarIcon));
    if (!settings.boolValue(SettingsKeys::showDockIcon))
        setDockIconVisible(false);
}

void AppStartup::setMenuBarIconVisible(bool visible)
{
    MainThread::expect(LogTags::app, "AppStartup::setMenuBarIconVisible");
    debugLog(LogTags::app, QStringLiteral("setMenuBarIconVisible: ") + (visible ? QStringLiteral("true") : QStringLiteral("false")));
    setTrayItemVisible(visible);
}

void AppStartup::setTrayItemVisible(bool visible)
{
    if (!visible || m_trayHost.answeredInTime())
        m_tray->setVisible(visible);
}

bool AppStartup::hasTrayHost() const
{
    // Until the desktop has answered, as if it had one.
    return m_trayHost.isAvailable().value_or(true);
}

void AppStartup::quitApplication()
{
    MainThread::expect(LogTags::app, "AppStartup::quitApplication");
    QCoreApplication::quit();
}

QList<AudioInputDevice> AppStartup::inputDevices() const
{
    return m_app.audioRecorder().listInputDevices();
}

std::optional<QString> AppStartup::selectedInputDevice() const
{
    return m_app.audioRecorder().selectedDeviceUID();
}

bool AppStartup::isInputDeviceAutomatic() const
{
    return !m_app.settings().contains(SettingsKeys::manualInputDeviceUID);
}

void AppStartup::selectInputDevice(const std::optional<QString> &uid)
{
    MainThread::expect(LogTags::app, "AppStartup::selectInputDevice");
    m_app.audioRecorder().setInputDevice(uid);
}

void AppStartup::watchInputDevices(QObject *context, std::function<void()> changed)
{
    MainThread::expect(LogTags::app, "AppStartup::watchInputDevices");
    connect(&m_app.audioBackend(), &AudioBackend::devicesChanged, context, changed);
    connect(&m_app.settings(), &Settings::valueChanged, context, [changed](const QString &key) {
        if (key == SettingsKeys::manualInputDeviceUID)
            changed();
    });
}

void AppStartup::setDockIconVisible(bool visible)
{
    MainThread::expect(LogTags::app, "AppStartup::setDockIconVisible");
    debugLog(LogTags::app, QStringLiteral("setDockIconVisible: ") + (visible ? QStringLiteral("true") : QStringLiteral("false")));
    if (m_taskbarEntry == visible)
        return;
    m_taskbarEntry = visible;
    // Windows built later get the same when they are created.
    if (visible)
        qApp->removeEventFilter(this);
    else
        qApp->installEventFilter(this);
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->handle())
            DesktopSession::setTaskbarEntry(window, visible);
}

bool AppStartup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::PlatformSurface && watched->isWindowType()
        && static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
               == QPlatformSurfaceEvent::SurfaceCreated) {
        auto *window = static_cast<QWindow *>(watched);
        if (!window->parent())
            DesktopSession::setTaskbarEntry(window, m_taskbarEntry);
    }
    return QObject::eventFilter(watched, event);
}

void AppStartup::addHotWords()
{
    QInputDialog dialog;
    dialog.setWindowTitle(QStringLiteral("添加热词"));
    dialog.setLabelText(QStringLiteral("输入要添加的热词（人名、专业术语等）"));
    dialog.setOkButtonText(QStringLiteral("添加"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (QLineEdit *field = dialog.findChild<QLineEdit *>()) {
        field->setPlaceholderText(QStringLiteral("例如：智谱、Parlino"));
        field->setMinimumWidth(240);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (const QString &word : HotWordStore::splitWords(dialog.textValue()))
        m_app.hotWordStore().addWord(word);
}

QCoro::Task<> AppStartup::submitFeedback()
{
    QPointer<AppStartup> self(this);
    QMessageBox question(QMessageBox::Information, QStringLiteral("发送问题反馈"),
                         QStringLiteral("将自动收集诊断日志、音频设备信息和最近录音文件，发送给开发者帮助排查问题。"));
    QPushButton *send = question.addButton(QStringLiteral("发送"), QMessageBox::AcceptRole);
    question.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    question.exec();
    if (question.clickedButton() != static_cast<QAbstractButton *>(send))
        co_return;

    const std::optional<FeedbackError> error =
        co_await m_app.feedbackUploader().submit(true, QStringLiteral("(从菜单栏快速提交)"));
    if (!self)
        co_return;
    QMessageBox *done = error ? alert(QMessageBox::Warning, QStringLiteral("发送失败"), error->localizedDescription)
                              : alert(QMessageBox::Information, QStringLiteral("反馈已发送"),
                                      QStringLiteral("感谢！开发者会尽快查看。"));
    done->open();
}

void AppStartup::tellAboutWayland()
{
    if (!DesktopSession::isWayland())
        return;
    const QString text = QStringLiteral("当前是 Wayland 会话：") + DesktopSession::x11OnlyFeatures()
                         + QStringLiteral("需要 X11 会话，只对 X11 应用有效。其余功能照常可用。");
    debugLog(LogTags::app, text);
    alert(QMessageBox::Information, QStringLiteral("塔维"), text)->open();
}

// Once, as the application starts after setting them aside: what could not
// be read and where the copy is.
void AppStartup::tellAboutDamagedFiles()
{
    QStringList lines;
    if (const QString problem = m_app.settings().loadProblem(); !problem.isEmpty())
        lines.append(problem);
    for (const QString &aside : m_app.historyStore().setAsidePaths())
        lines.append(QStringLiteral("历史记录文件无法完整读取，原文件已另存为 %1。").arg(aside));
    if (const QString key = m_app.hotWordStore().setAsideKey(); !key.isEmpty()) {
        const QString kept = m_app.settings().isMemoryOnly()
            ? QStringLiteral("设置文件本次不会写入，原数据仍在 %1 中。").arg(m_app.settings().fileName())
            : QStringLiteral("原数据已另存在设置文件 %1 的 %2 项中。").arg(m_app.settings().fileName(), key);
        lines.append(QStringLiteral("热词数据无法完整读取或超出上限，能读出的 %1 个热词已保留；")
                         .arg(m_app.hotWordStore().hotWords().size())
                     + kept);
    }
    if (!lines.isEmpty())
        detach(tellUser(QStringLiteral("部分数据已另存"), lines.join(QLatin1Char('\n'))));
}

QCoro::Task<> AppStartup::tellUser(QString title, QString text)
{
    debugWarning(LogTags::app, title + QStringLiteral(": ") + text);
    QPointer<AppStartup> self(this);
    bool shown = false;
    if (DesktopNotifier *notifier = m_app.desktopNotifier()) {
        QCoro::Task<bool> notified = notifier->notify(title, text);
        shown = co_await std::move(notified);
    }
    if (!shown && self) {
        // It comes unasked, often while the user dictates into another
        // application: shown without taking the keyboard from it, or the
        // text would look for its field in this notice.
        QMessageBox *box = alert(QMessageBox::Warning, title, text);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        box->open();
    }
}

void AppStartup::tellAboutMissingTray()
{
    // Nothing to say where the desktop shows tray items, or where the user
    // switched the icon off.
    if (hasTrayHost() || !m_app.settings().boolValue(SettingsKeys::showMenuBarIcon))
        return;
    const QString text = QStringLiteral("这个桌面没有系统托盘，塔维的托盘图标无法显示。"
                                        "未登录时关闭登录窗口即可退出塔维；登录后可在主窗口的设置页退出。");
    debugLog(LogTags::app, text);
    m_trayNotice = alert(QMessageBox::Information, QStringLiteral("塔维"), text);
    // The desktop may answer after the first window is up: then in front of it at once.
    if (m_routed)
        m_trayNotice->open();
}

bool AppStartup::trayOffersQuit() const
{
    return hasTrayHost() && m_app.settings().boolValue(SettingsKeys::showMenuBarIcon);
}
