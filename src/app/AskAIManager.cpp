/*
 * Sends a question to an AI service by putting it on the clipboard, bringing the target window up
 * and pressing paste and Enter there. An app id is resolved to either a desktop client or a web
 * page, and both routes end in pasteAndSend(). The clipboard and the keyboard focus belong to the
 * whole desktop, so run() lets one send work at a time and queues the others. The sends are
 * coroutines on the main thread that can outlive the manager, which is why they hold a QPointer
 * and test it after a wait before touching members. The user's clipboard is saved first and put
 * back at the end.
 */
#include "app/AskAIManager.h"

#include "platform/AppCatalog.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"
#include "platform/WindowActivator.h"
#include "shared/DebugLog.h"
#include "shared/Detach.h"
#include "shared/MainThread.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "shared/Waiter.h"

#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QLocale>
#include <QPointer>
#include <QUrl>

#include <QCoroTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// An AI service the user can pick by name. Its Linux client, where there is
// one, is found by its desktop-entry id; without one the chat page serves.
struct Preset
{
    // Stored in the settings as the user's choice; after a rename, resolveApp() would no longer
    // recognise a saved id.
    const char *id;
    const char *name;
    const char *desktopId;
    const char *webURL;
};

// The order counts: bestDefaultAppId() prefers earlier entries, and the first one's web page is
// the last resort.
const std::array<Preset, 7> presets {{
    {"doubao", "豆包", "com.bot.pc.doubao", "https://www.doubao.com/chat/"},
    {"chatgpt", "ChatGPT", "com.openai.chat", "https://chatgpt.com/"},
    {"claude", "Claude", "com.anthropic.claude", "https://claude.ai/new"},
    {"gemini", "Gemini", "com.google.Gemini", "https://gemini.google.com/app"},
    {"kimi", "Kimi", "com.moonshot.kimichat", "https://www.kimi.com/"},
    {"deepseek", "DeepSeek", "com.deepseek.chat", "https://chat.deepseek.com/"},
    {"yuanbao", "腾讯元宝", "com.tencent.yuanbao", "https://yuanbao.tencent.com/chat"},
}};

// An id takes one of three forms: "kimi" for a preset, "web:kimi" for its chat page, and
// "running:" plus a desktop-entry id for some other open application.
const QString webPrefix = QStringLiteral("web:");
const QString runningPrefix = QStringLiteral("running:");
// The browser asked for when the desktop names no default: Debian's own.
const QString fallbackBrowser = QStringLiteral("firefox-esr");
constexpr int iconSize = 20;

// The pointer leads into the constant table and stays valid; an unknown id gives null.
const Preset *presetWithId(const QString &id)
{
    const auto it = std::find_if(presets.begin(), presets.end(),
                                 [&](const Preset &p) { return id == QLatin1String(p.id); });
    return it == presets.end() ? nullptr : &*it;
}

QImage iconImage(const QIcon &icon)
{
    return icon.isNull() ? QImage() : icon.pixmap(QSize(iconSize, iconSize)).toImage();
}

QImage iconNamed(const QString &iconName)
{
    if (iconName.isEmpty())
        return {};
    // A desktop entry may name its icon by absolute path or by theme name.
    return iconImage(QDir::isAbsolutePath(iconName) ? QIcon(iconName) : QIcon::fromTheme(iconName));
}

QImage globeIcon()
{
    QImage image = iconImage(QIcon(QStringLiteral(":/icons/globe.svg")));
    image.setText(QStringLiteral("Description"), QStringLiteral("网页版"));
    return image;
}

// "30", "0.5": a plain decimal number of minutes; anything else is none.
std::optional<double> minutesOf(const QString &rule)
{
    bool ok = false;
    const double minutes = QLocale::c().toDouble(rule, &ok);
    if (!ok || rule != rule.trimmed() || !std::isfinite(minutes))
        return std::nullopt;
    return minutes;
}

QString focusFlag(bool found)
{
    return found ? QStringLiteral("已获焦点") : QStringLiteral("超时 fallback");
}

} // namespace

// The driver is a child object, so Qt deletes it with the manager. Without a clock of its own the
// manager uses the current UTC time; a given one lets a caller control when a conversation counts
// as old.
AskAIManager::AskAIManager(Settings &settings, Desktop desktop, Clock now, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_desktop(std::move(desktop))
    , m_driver(new TargetWindowDriver(m_desktop.apps, m_desktop.windows, m_desktop.keys, m_desktop.focus, this))
    , m_now(now ? std::move(now) : Clock(&QDateTime::currentDateTimeUtc))
{
}

// Each waiting run() wakes with false and reports failure to its caller. The send in progress is
// not in this list; it finds out through its QPointer.
AskAIManager::~AskAIManager()
{
    // Waiting sends learn that their turn will not come.
    for (const std::shared_ptr<Waiter<bool>> &turn : m_waiting)
        turn->resolve(false);
}

void AskAIManager::setTiming(const Timing &timing)
{
    m_timing = timing;
    m_driver->setTiming(timing.window);
}

// Application lists ---------------------------------------------------------

bool AskAIManager::presetInstalled(const QString &desktopId)
{
    return m_desktop.apps->installedApp(desktopId).has_value();
}

// Lists all presets, installed or not, so a caller can show the missing ones too; an icon is
// looked up just for those installed.
QList<AskAIManager::AIApp> AskAIManager::detectApps()
{
    MainThread::expect(LogTags::askAI, "AskAIManager::detectApps");
    QList<AIApp> apps;
    for (const Preset &preset : presets) {
        AIApp app;
        app.id = QLatin1String(preset.id);
        app.name = QString::fromUtf8(preset.name);
        app.bundleId = QLatin1String(preset.desktopId);
        if (const std::optional<InstalledApp> installed = m_desktop.apps->installedApp(app.bundleId)) {
            app.isInstalled = true;
            app.icon = iconNamed(installed->iconName);
        }
        apps.append(app);
    }
    return apps;
}

// The entries count as installed, since a browser is all they need.
QList<AskAIManager::AIApp> AskAIManager::webApps() const
{
    const QImage globe = globeIcon();
    QList<AIApp> apps;
    for (const Preset &preset : presets)
        apps.append(AIApp {webPrefix + QLatin1String(preset.id), QString::fromUtf8(preset.name), QString(),
                           QString::fromLatin1(preset.webURL), globe, true});
    return apps;
}

QList<AskAIManager::AIApp> AskAIManager::runningApps()
{
    MainThread::expect(LogTags::askAI, "AskAIManager::runningApps");
    static const QStringList ignoredPrefixes {QStringLiteral("com.apple."), QStringLiteral("com.docker."),
                                              QStringLiteral("com.vmware.")};
    QList<AIApp> apps;
    for (const RunningApp &running : m_desktop.apps->runningApps()) {
        const QString &id = running.id;
        // Presets are left out because detectApps() already lists them under their own ids.
        const bool preset = std::any_of(presets.begin(), presets.end(),
                                        [&](const Preset &p) { return id == QLatin1String(p.desktopId); });
        const bool ignored = std::any_of(ignoredPrefixes.begin(), ignoredPrefixes.end(),
                                         [&](const QString &prefix) { return id.startsWith(prefix); });
        if (id.isEmpty() || preset || ignored)
            continue;
        apps.append(AIApp {runningPrefix + id, running.name.isEmpty() ? id : running.name, id, std::nullopt,
                           iconNamed(running.iconName), true});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare as equal, and the stable sort keeps those in the
    // order the desktop reported.
    std::stable_sort(apps.begin(), apps.end(),
                     [&](const AIApp &a, const AIApp &b) { return collator.compare(a.name, b.name) < 0; });
    return apps;
}

// Gives the first installed preset in table order: with just the third installed, that one's id.
// With none installed it gives the web form of the first.
QString AskAIManager::bestDefaultAppId()
{
    MainThread::expect(LogTags::askAI, "AskAIManager::bestDefaultAppId");
    const Preset &first = presets.front();
    if (presetInstalled(QLatin1String(first.desktopId)))
        return QLatin1String(first.id);
    for (const Preset &preset : presets)
        if (presetInstalled(QLatin1String(preset.desktopId)))
            return QLatin1String(preset.id);
    return webPrefix + QLatin1String(first.id);
}

QString AskAIManager::selectedAppId()
{
    if (!m_settings.contains(SettingsKeys::askAISelectedApp)) {
        const QString id = bestDefaultAppId();
        // The default is written down on first use, so installing another client later does not
        // silently change the target.
        m_settings.setValue(SettingsKeys::askAISelectedApp, id);
        return id;
    }
    return m_settings.stringValue(SettingsKeys::askAISelectedApp);
}

void AskAIManager::setSelectedAppId(const QString &id)
{
    MainThread::expect(LogTags::askAI, "AskAIManager::setSelectedAppId");
    m_settings.setValue(SettingsKeys::askAISelectedApp, id);
}

bool AskAIManager::shouldCreateNewConversation() const
{
    const QVariant stored = m_settings.value(SettingsKeys::askAINewConversation);
    const QString rule = (stored.isValid() ? stored : SettingsKeys::defaultValue(SettingsKeys::askAINewConversation))
                             .toString();
    if (rule == QLatin1String("always"))
        return true;
    if (rule == QLatin1String("never"))
        return false;
    const std::optional<double> minutes = minutesOf(rule);
    // A rule that cannot be read, or no successful send so far, means a fresh conversation.
    if (!minutes || !m_lastSendTime)
        return true;
    // With "0.5" the limit is 30 seconds: 30,000 ms since the last send still continues the
    // conversation, 30,001 ms starts a new one.
    return double(m_lastSendTime->msecsTo(m_now())) / 1000.0 > *minutes * 60.0;
}

// A Target with a webURL goes to the browser, one without to a desktop client. An unknown preset
// id gives nothing, and the send fails before the clipboard is touched.
std::optional<AskAIManager::Target> AskAIManager::resolveApp(const QString &id)
{
    if (id.startsWith(webPrefix)) {
        const Preset *preset = presetWithId(id.mid(webPrefix.size()));
        if (!preset)
            return std::nullopt;
        return Target {QString(), QString::fromUtf8(preset->name), QString::fromLatin1(preset->webURL)};
    }
    if (id.startsWith(runningPrefix)) {
        const QString bundleId = id.mid(runningPrefix.size());
        // The id stands in as the name when the application has since quit. That is no error here,
        // as sendToAINative() can launch it again.
        QString name = bundleId;
        for (const RunningApp &running : m_desktop.apps->runningApps()) {
            if (running.id == bundleId) {
                if (!running.name.isEmpty())
                    name = running.name;
                break;
            }
        }
        return Target {bundleId, name, std::nullopt};
    }
    const Preset *preset = presetWithId(id);
    if (!preset)
        return std::nullopt;
    const QString desktopId = QLatin1String(preset->desktopId);
    const QString name = QString::fromUtf8(preset->name);
    // An open window counts too, so a client that runs without an installed desktop entry is still
    // used.
    if (presetInstalled(desktopId) || m_driver->windowOf(desktopId))
        return Target {desktopId, name, std::nullopt};
    debugLog(LogTags::askAI, QStringLiteral("%1 没有已安装的 Linux 客户端，改用网页版").arg(name));
    return Target {QString(), name, QString::fromLatin1(preset->webURL)};
}

// Sending ---------------------------------------------------------------------

void AskAIManager::sendToAI(const QString &text, const std::optional<QString> &appId, Completion completion)
{
    MainThread::expect(LogTags::askAI, "AskAIManager::sendToAI");
    detach(run(text, appId, std::move(completion)));
}

// Parameters are taken by value because the coroutine outlives the call that started it. On each
// path the completion, if there is one, is called once.
QCoro::Task<> AskAIManager::run(QString text, std::optional<QString> appId, Completion completion)
{
    QPointer<AskAIManager> self(this);
    if (m_sending) {
        // The queue is bounded; a send beyond the limit fails at once and does not wait.
        if (qsizetype(m_waiting.size()) >= maxWaitingSends) {
            debugWarning(LogTags::askAI, QStringLiteral("等待发送的问题太多，本次不发送"));
            if (completion)
                completion(false);
            co_return;
        }
        debugLog(LogTags::askAI, QStringLiteral("上一次发送尚未结束，排队等待"));
        auto turn = std::make_shared<Waiter<bool>>();
        m_waiting.push_back(turn);
        const bool mine = co_await turn->wait();
        // Both tests are needed: when the destructor refuses the turn, the manager may still exist
        // at the moment this resumes.
        if (!self || !mine) {
            if (completion)
                completion(false);
            co_return;
        }
    }
    // Already true for a send that waited, because the one before it passed the turn on without
    // clearing the flag.
    m_sending = true;
    const bool sent = co_await deliver(std::move(text), std::move(appId));
    if (completion)
        completion(sent);
    // The manager may have gone during the delivery, or been deleted by the completion itself.
    if (!self)
        co_return;
    if (m_waiting.empty()) {
        m_sending = false;
        co_return;
    }
    // The turn passes straight on, so that no new send slips in between.
    const std::shared_ptr<Waiter<bool>> next = m_waiting.front();
    // Removed before it is woken, since resolve() may run the next send straight away and that one
    // reads the queue. If A finishes while B and C wait, B gets the turn, and a new D queues
    // behind C.
    m_waiting.pop_front();
    next->resolve(true);
}

QCoro::Task<bool> AskAIManager::deliver(QString text, std::optional<QString> appId)
{
    const QString id = appId.value_or(selectedAppId());
    const std::optional<Target> target = resolveApp(id);
    if (!target) {
        debugWarning(LogTags::askAI, QStringLiteral("未知 AI App ID: ") + id);
        co_return false;
    }
    if (target->webURL)
        co_return co_await sendToAIWeb(std::move(text), target->name, *target->webURL);
    co_return co_await sendToAINative(std::move(text), target->bundleId, target->name);
}

QCoro::Task<bool> AskAIManager::sendToAINative(QString text, QString bundleId, QString name)
{
    QPointer<AskAIManager> self(this);
    // What the user says is theirs: the log gets its length only.
    debugLog(LogTags::askAI, QStringLiteral("发送到原生 %1 (%2): %3 个字符").arg(name, bundleId, QString::number(text.size())));
    // Taken before our text goes in; afterwards the snapshot would hold the question instead of
    // the user's content.
    const std::optional<ClipboardSnapshot> saved = m_desktop.clipboard->snapshot();
    m_desktop.clipboard->putText(text);

    // With a window already open nothing is launched, and waitForReady() deals with the existing
    // one.
    if (!m_driver->windowOf(bundleId)) {
        if (!m_desktop.apps->installedApp(bundleId)) {
            debugWarning(LogTags::askAI, QStringLiteral("%1 未安装").arg(name));
            co_return fail(saved);
        }
        const QString error = co_await launch(bundleId);
        if (!self)
            co_return false;
        if (!error.isEmpty()) {
            debugWarning(LogTags::askAI, QStringLiteral("打开 %1 失败: %2").arg(name, error));
            co_return fail(saved);
        }
    }
    debugLog(LogTags::askAI, QStringLiteral("%1 已激活，等待菜单就绪...").arg(name));
    const std::optional<quint64> window = co_await m_driver->waitForReady(bundleId);
    if (!self)
        co_return false;
    if (!window) {
        debugWarning(LogTags::askAI, QStringLiteral("%1 菜单等待超时").arg(name));
        co_return fail(saved);
    }
    debugLog(LogTags::askAI, QStringLiteral("%1 菜单就绪，开始操作").arg(name));
    const bool newConversation = shouldCreateNewConversation();
    co_await QCoro::sleepFor(m_timing.afterReady);
    if (!self)
        co_return false;
    if (newConversation) {
        // The left side is tested first: once the manager is gone, fail() must not run on it. The
        // result is false either way.
        if (!co_await m_driver->press(*window, TargetWindowDriver::Key::newConversation))
            co_return self && fail(saved);
        debugLog(LogTags::askAI, QStringLiteral("已发送 Cmd+N（新建对话）"));
    } else {
        debugLog(LogTags::askAI, QStringLiteral("延续当前对话（跳过 Cmd+N）"));
    }
    co_return co_await pasteAndSend(*window, saved, QStringLiteral("原生输入框"));
}

QCoro::Task<bool> AskAIManager::sendToAIWeb(QString text, QString name, QString urlString)
{
    QPointer<AskAIManager> self(this);
    const QUrl url(urlString, QUrl::StrictMode);
    // Checked before the clipboard is changed, so a refused address leaves nothing to restore.
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        debugWarning(LogTags::askAI, QStringLiteral("无效 URL: ") + urlString);
        co_return false;
    }
    debugLog(LogTags::askAI, QStringLiteral("打开浏览器网页版 %1: %2").arg(name, urlString));
    const std::optional<ClipboardSnapshot> saved = m_desktop.clipboard->snapshot();
    m_desktop.clipboard->putText(text);

    QString browser = co_await m_desktop.apps->defaultBrowser();
    if (!self)
        co_return false;
    if (browser.isEmpty())
        browser = fallbackBrowser;
    debugLog(LogTags::askAI, QStringLiteral("默认浏览器: ") + browser);
    const bool newConversation = shouldCreateNewConversation();
    // The open tab is reused only if the browser has a window and the rule allows continuing;
    // otherwise the page is opened anew.
    if (m_driver->windowOf(browser) && !newConversation) {
        // waitForReady() brings the browser's window to the front.
        debugLog(LogTags::askAI, QStringLiteral("延续当前对话（激活浏览器，不打开新标签页）"));
    } else {
        debugLog(LogTags::askAI, QStringLiteral("打开新 URL: ") + urlString);
        if (!m_desktop.apps->openUrl(url)) {
            debugWarning(LogTags::askAI, QStringLiteral("桌面无法打开网页"));
            co_return fail(saved);
        }
    }
    const std::optional<quint64> window = co_await m_driver->waitForReady(browser);
    if (!self)
        co_return false;
    if (!window) {
        debugWarning(LogTags::askAI, QStringLiteral("浏览器菜单等待超时"));
        co_return fail(saved);
    }
    debugLog(LogTags::askAI, QStringLiteral("浏览器就绪，等待页面输入框获焦..."));
    co_await QCoro::sleepFor(newConversation ? m_timing.afterReadyNewPage : m_timing.afterReady);
    if (!self)
        co_return false;
    co_return co_await pasteAndSend(*window, saved, QStringLiteral("网页输入框"));
}

QCoro::Task<QString> AskAIManager::launch(QString bundleId)
{
    // The desktop may report from any thread: the outcome is handed to the
    // main thread before the send goes on (restoring the clipboard,
    // completing).
    auto outcome = std::make_shared<Waiter<QString>>();
    // The waiter is shared, so a late report still finds it. The call is bound to the application
    // object and not to this, so the coroutine is resumed even after the manager has gone.
    m_desktop.apps->launch(bundleId, [outcome](QString error) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [outcome, error] { outcome->resolve(error); }, Qt::QueuedConnection);
    });
    co_return co_await outcome->wait();
}

QCoro::Task<bool> AskAIManager::pasteAndSend(quint64 window, std::optional<ClipboardSnapshot> saved, QString label)
{
    QPointer<AskAIManager> self(this);
    // A field that is not found in time does not stop the send: the result only goes to the log,
    // and the text is pasted anyway.
    const bool found = co_await m_driver->waitForFocusedTextField(window);
    if (!self)
        co_return false;
    debugLog(LogTags::askAI, label + focusFlag(found) + QStringLiteral("，开始粘贴"));
    if (!m_desktop.clipboard->holdsOurText()) {
        // Something copied meanwhile would be pasted and sent in its place.
        debugWarning(LogTags::askAI, QStringLiteral("剪贴板已被其他内容替换，不粘贴"));
        // Returns without fail(), as the clipboard now holds the user's newer content and nothing
        // of ours is left to replace.
        co_return false;
    }
    if (!co_await m_driver->press(window, TargetWindowDriver::Key::paste))
        co_return self && fail(saved);
    debugLog(LogTags::askAI, QStringLiteral("已粘贴文本"));
    // The target fetches the clipboard in its own time after the key press, so Enter must not
    // follow at once.
    co_await QCoro::sleepFor(m_timing.afterPaste);
    if (!self)
        co_return false;
    if (!co_await m_driver->press(window, TargetWindowDriver::Key::enter))
        co_return self && fail(saved);
    debugLog(LogTags::askAI, QStringLiteral("已发送回车"));
    co_await QCoro::sleepFor(m_timing.afterReturn);
    if (!self)
        co_return false;
    // Recorded only after paste and Enter have both gone through, so a failed send does not count
    // as a conversation to continue.
    m_lastSendTime = m_now();
    restorePasteboard(saved);
    debugLog(LogTags::askAI, QStringLiteral("剪贴板已恢复"));
    co_return true;
}

void AskAIManager::restorePasteboard(const std::optional<ClipboardSnapshot> &saved)
{
    // Only our text is replaced: whatever the user copied meanwhile stays. A
    // clipboard too large to keep is left with the question.
    if (!saved)
        debugWarning(LogTags::askAI, QStringLiteral("剪贴板内容过大，未保存，不恢复"));
    else if (m_desktop.clipboard->holdsOurText())
        m_desktop.clipboard->restore(*saved);
    else
        debugLog(LogTags::askAI, QStringLiteral("剪贴板已被其他内容替换，不再恢复"));
}

// The constant false lets callers restore the clipboard and report failure in a single co_return.
bool AskAIManager::fail(const std::optional<ClipboardSnapshot> &saved)
{
    restorePasteboard(saved);
    return false;
}
