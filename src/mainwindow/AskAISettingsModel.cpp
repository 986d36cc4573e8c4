/*
 * Turns the stored Ask AI settings and the three application lists into the values the settings
 * page binds to. The setting getters read the store at every call, while the menu, name and icon
 * are copies that stay as they are until the next refresh(). A change of the stored selection,
 * wherever it was made, comes back through Settings::valueChanged and rebuilds those copies. The
 * constructor runs refresh() once, so they are filled before the page first reads them.
 */
#include "mainwindow/AskAISettingsModel.h"

#include "mainwindow/StoredSetting.h"
#include "shared/MainThread.h"
#include "shared/NotificationCenter.h"
#include "ui/AskAIApps.h"

#include <QBuffer>

namespace {

// A chosen id that starts with either prefix is no native application, so appear() leaves it
// alone.
const QString webPrefix = QStringLiteral("web:");
const QString runningPrefix = QStringLiteral("running:");

// Packs the picture into the URL itself as PNG in base64, so the view can load it without a file
// or an image provider. A null image gives an empty string.
QString imageUrl(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// A line that is not an item: a caption, a separator, or "none".
ChoiceEntry line(const QString &kind, const QString &name = {})
{
    ChoiceEntry entry;
    entry.kind = kind;
    entry.name = name;
    return entry;
}

// Builds a choosable line; the values follow the field order of ChoiceEntry. Only the native group
// passes markUninstalled: there an application that is not installed gets the suffix and cannot be
// chosen, while entries of the other groups stay enabled whatever isInstalled says.
ChoiceEntry item(const AskAIApps::AIApp &app, const QString &selected, bool markUninstalled)
{
    const bool uninstalled = markUninstalled && !app.isInstalled;
    return {QStringLiteral("item"), app.id, app.name, uninstalled ? QStringLiteral("(未安装)") : QString(),
            !uninstalled, app.id == selected};
}

// The result points into apps, so the caller's list must outlive it. With withIcon, an entry that
// has the id but no icon is passed over, which lets the caller go on to another list.
const AskAIApps::AIApp *find(const QList<AskAIApps::AIApp> &apps, const QString &id, bool withIcon)
{
    for (const AskAIApps::AIApp &app : apps)
        if (app.id == id && (!withIcon || !app.icon.isNull()))
            return &app;
    return nullptr;
}

} // namespace

AskAISettingsModel::AskAISettingsModel(Settings &settings, AskAIApps &apps, QObject *parent)
    : QObject(parent), m_settings(settings), m_apps(apps)
{
    connect(&m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        if (key == SettingsKeys::askAIEnabled || key == SettingsKeys::askAINewConversation)
            emit settingsChanged();
        // The check marks, the name and the icon all derive from the selected id, so a new
        // selection needs a rebuild besides the signal.
        if (key == SettingsKeys::askAISelectedApp) {
            emit settingsChanged();
            refresh();
        }
    });
    refresh();
}

bool AskAISettingsModel::enabled() const
{
    return storedSetting(m_settings, SettingsKeys::askAIEnabled).toBool();
}

void AskAISettingsModel::setEnabled(bool enabled)
{
    MainThread::expect(LogTags::settings, "AskAISettingsModel::setEnabled");
    // Without this check, setting the same value again would post the notification though nothing
    // changed.
    if (enabled == this->enabled())
        return;
    // Stored before the notification goes out, so an observer that reads the setting finds the new
    // value.
    m_settings.setValue(SettingsKeys::askAIEnabled, enabled);
    NotificationCenter::shared().post(Notifications::askAIEnabledChanged);
}

QString AskAISettingsModel::selectedApp() const
{
    return storedSetting(m_settings, SettingsKeys::askAISelectedApp).toString();
}

QString AskAISettingsModel::newConversation() const
{
    return storedSetting(m_settings, SettingsKeys::askAINewConversation).toString();
}

void AskAISettingsModel::setNewConversation(const QString &rule)
{
    MainThread::expect(LogTags::settings, "AskAISettingsModel::setNewConversation");
    m_settings.setValue(SettingsKeys::askAINewConversation, rule);
}

QList<PickerOption> AskAISettingsModel::conversationOptions() const
{
    // The second text is what setNewConversation() stores. It tells when to start anew, so
    // "always" opens a new conversation each time and "never" keeps to the same one; the numbers
    // are minutes.
    return {{QStringLiteral("每次都开新的"), QStringLiteral("always")},
            {QStringLiteral("5 分钟内接着聊"), QStringLiteral("5")},
            {QStringLiteral("10 分钟内接着聊"), QStringLiteral("10")},
            {QStringLiteral("30 分钟内接着聊"), QStringLiteral("30")},
            {QStringLiteral("一直接着聊"), QStringLiteral("never")}};
}

void AskAISettingsModel::appear()
{
    MainThread::expect(LogTags::settings, "AskAISettingsModel::appear");
    const QString id = selectedApp();
    if (!id.startsWith(webPrefix) && !id.startsWith(runningPrefix)) {
        const QList<AskAIApps::AIApp> native = m_apps.detectApps();
        const AskAIApps::AIApp *app = find(native, id, false);
        // An id that the native list does not hold is kept; only a listed application marked as
        // not installed is replaced.
        if (app && !app->isInstalled)
            m_apps.setSelectedAppId(m_apps.bestDefaultAppId());
    }
    // Runs even when the choice stood, so the lists are fresh each time the section appears.
    refresh();
}

void AskAISettingsModel::refresh()
{
    MainThread::expect(LogTags::settings, "AskAISettingsModel::refresh");
    const QString selected = selectedApp();
    const QList<AskAIApps::AIApp> native = m_apps.detectApps();
    const QList<AskAIApps::AIApp> web = m_apps.webApps();
    const QList<AskAIApps::AIApp> running = m_apps.runningApps();

    QList<ChoiceEntry> menu;
    menu.append(line(QStringLiteral("caption"), QStringLiteral("原生应用")));
    for (const AskAIApps::AIApp &app : native)
        menu.append(item(app, selected, true));
    menu.append(line(QStringLiteral("separator")));
    menu.append(line(QStringLiteral("caption"), QStringLiteral("浏览器网页版")));
    for (const AskAIApps::AIApp &app : web)
        menu.append(item(app, selected, false));
    menu.append(line(QStringLiteral("separator")));
    menu.append(line(QStringLiteral("caption"), QStringLiteral("运行中的其他应用")));
    for (const AskAIApps::AIApp &app : running)
        menu.append(item(app, selected, false));
    if (running.isEmpty())
        menu.append(line(QStringLiteral("none"), QStringLiteral("暂无")));
    m_menu = menu;

    // The icon is searched apart from the name: when the native entry has none, one from the web
    // or running list with the same id may stand in.
    const AskAIApps::AIApp *withIcon = find(native, selected, true);
    if (!withIcon)
        withIcon = find(web, selected, true);
    if (!withIcon)
        withIcon = find(running, selected, true);
    m_selectedIcon = withIcon ? imageUrl(withIcon->icon) : QString();

    // The first list that holds the id names the choice, and a web page gets a suffix to tell it
    // from an application. An id found in no list shows the prompt to choose one.
    if (const AskAIApps::AIApp *app = find(native, selected, false))
        m_selectedName = app->name;
    else if (const AskAIApps::AIApp *page = find(web, selected, false))
        m_selectedName = page->name + QStringLiteral(" (网页版)");
    else if (const AskAIApps::AIApp *other = find(running, selected, false))
        m_selectedName = other->name;
    else
        m_selectedName = QStringLiteral("选择 AI 应用");
    // Sent once, after menu, icon and name are all set, so a reader never sees a mix of old and
    // new.
    emit appsChanged();
}

void AskAISettingsModel::choose(const QString &id)
{
    MainThread::expect(LogTags::settings, "AskAISettingsModel::choose");
    m_apps.setSelectedAppId(id);
}
