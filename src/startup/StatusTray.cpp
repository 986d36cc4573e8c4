/*
 * Holds at most one tray icon, with a null m_item meaning there is none. setVisible() goes through
 * build(), which leaves an existing item alone, so one built hidden earlier is the one shown.
 */
#include "startup/StatusTray.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

StatusTray::StatusTray(QMenu &menu, std::function<void()> onActivated, QObject *parent)
    : QObject(parent), m_menu(menu), m_onActivated(std::move(onActivated))
{
}

StatusTray::~StatusTray() = default;

void StatusTray::build()
{
    if (m_item)
        return;
    m_item = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/icons/StatusBarIcon.svg")));
    // The names the application menu knows it by (resources/desktop-entry).
    m_item->setToolTip(QStringLiteral("塔维 (Parlino Online)"));
    // The icon does not take ownership of the menu, which must outlive it.
    m_item->setContextMenu(&m_menu);
    connect(m_item.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_onActivated)
            m_onActivated();
    });
}

void StatusTray::setVisible(bool visible)
{
    if (!visible) {
        m_item.reset();
        return;
    }
    build();
    m_item->show();
}
