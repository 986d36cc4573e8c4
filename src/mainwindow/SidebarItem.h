#pragma once

#include <QList>
#include <QString>

// The pages of the main window, in the sidebar's order.
enum class SidebarItem { home, account, history, hotWords, advanced };

namespace SidebarItems {

QList<SidebarItem> all();
// "home", "account", "history", "hotWords", "advanced".
QString rawValue(SidebarItem item);
// The item for a raw value; home for an unknown one.
SidebarItem fromRawValue(const QString &raw);
QString title(SidebarItem item);
// The name of our symbol drawn beside the title.
QString symbol(SidebarItem item);

} // namespace SidebarItems
