#include "startup/StatusTray.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

StatusTray::StatusTray(QMenu &menu, QObject *parent) : QObject(parent), m_menu(menu)
{
}

StatusTray::~StatusTray() = default;

void StatusTray::build()
{
    if (m_item)
        return;
    m_item = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/icons/StatusBarIcon.svg")));
    m_item->setToolTip(QStringLiteral("Parlino Online"));
    m_item->setContextMenu(&m_menu);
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
