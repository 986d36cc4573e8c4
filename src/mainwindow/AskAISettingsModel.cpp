#include "mainwindow/AskAISettingsModel.h"

#include "mainwindow/StoredSetting.h"
#include "shared/NotificationCenter.h"
#include "ui/AskAIApps.h"

#include <QBuffer>

namespace {

const QString webPrefix = QStringLiteral("web:");
const QString runningPrefix = QStringLiteral("running:");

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

QVariantMap caption(const QString &text)
{
    return {{QStringLiteral("kind"), QStringLiteral("caption")}, {QStringLiteral("name"), text}};
}

QVariantMap separator()
{
    return {{QStringLiteral("kind"), QStringLiteral("separator")}};
}

QVariantMap item(const AskAIApps::AIApp &app, const QString &selected, bool markUninstalled)
{
    const bool uninstalled = markUninstalled && !app.isInstalled;
    return {{QStringLiteral("kind"), QStringLiteral("item")},
            {QStringLiteral("id"), app.id},
            {QStringLiteral("name"), app.name},
            {QStringLiteral("suffix"), uninstalled ? QStringLiteral("(未安装)") : QString()},
            {QStringLiteral("enabled"), !uninstalled},
            {QStringLiteral("checked"), app.id == selected}};
}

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
    if (enabled == this->enabled())
        return;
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
    m_settings.setValue(SettingsKeys::askAINewConversation, rule);
}

QVariantList AskAISettingsModel::conversationOptions() const
{
    const auto option = [](const QString &label, const QString &value) {
        return QVariantMap {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    };
    return {option(QStringLiteral("每次都开新的"), QStringLiteral("always")),
            option(QStringLiteral("5 分钟内接着聊"), QStringLiteral("5")),
            option(QStringLiteral("10 分钟内接着聊"), QStringLiteral("10")),
            option(QStringLiteral("30 分钟内接着聊"), QStringLiteral("30")),
            option(QStringLiteral("一直接着聊"), QStringLiteral("never"))};
}

void AskAISettingsModel::appear()
{
    const QString id = selectedApp();
    if (!id.startsWith(webPrefix) && !id.startsWith(runningPrefix)) {
        const QList<AskAIApps::AIApp> native = m_apps.detectApps();
        const AskAIApps::AIApp *app = find(native, id, false);
        if (app && !app->isInstalled)
            m_apps.setSelectedAppId(m_apps.bestDefaultAppId());
    }
    refresh();
}

void AskAISettingsModel::refresh()
{
    const QString selected = selectedApp();
    const QList<AskAIApps::AIApp> native = m_apps.detectApps();
    const QList<AskAIApps::AIApp> web = m_apps.webApps();
    const QList<AskAIApps::AIApp> running = m_apps.runningApps();

    QVariantList menu;
    menu.append(caption(QStringLiteral("原生应用")));
    for (const AskAIApps::AIApp &app : native)
        menu.append(item(app, selected, true));
    menu.append(separator());
    menu.append(caption(QStringLiteral("浏览器网页版")));
    for (const AskAIApps::AIApp &app : web)
        menu.append(item(app, selected, false));
    menu.append(separator());
    menu.append(caption(QStringLiteral("运行中的其他应用")));
    for (const AskAIApps::AIApp &app : running)
        menu.append(item(app, selected, false));
    if (running.isEmpty())
        menu.append(QVariantMap {{QStringLiteral("kind"), QStringLiteral("none")}, {QStringLiteral("name"), QStringLiteral("暂无")}});
    m_menu = menu;

    const AskAIApps::AIApp *withIcon = find(native, selected, true);
    if (!withIcon)
        withIcon = find(web, selected, true);
    if (!withIcon)
        withIcon = find(running, selected, true);
    m_selectedIcon = withIcon ? imageUrl(withIcon->icon) : QString();

    if (const AskAIApps::AIApp *app = find(native, selected, false))
        m_selectedName = app->name;
    else if (const AskAIApps::AIApp *page = find(web, selected, false))
        m_selectedName = page->name + QStringLiteral(" (网页版)");
    else if (const AskAIApps::AIApp *other = find(running, selected, false))
        m_selectedName = other->name;
    else
        m_selectedName = QStringLiteral("选择 AI 应用");
    emit appsChanged();
}

void AskAISettingsModel::choose(const QString &id)
{
    m_apps.setSelectedAppId(id);
}
