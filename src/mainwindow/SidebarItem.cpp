/*
 * Maps each sidebar page to its stored name, its Chinese title and the name of its symbol, each
 * through a switch over the enum. The way back from a stored name has no table of its own: it
 * walks all() and compares rawValue(), so a page left out of all() could not be read back.
 */
#include "mainwindow/SidebarItem.h"

namespace SidebarItems {

QList<SidebarItem> all()
{
    return {SidebarItem::home, SidebarItem::account, SidebarItem::history, SidebarItem::hotWords,
            SidebarItem::advanced};
}

QString rawValue(SidebarItem item)
{
    switch (item) {
    case SidebarItem::home: return QStringLiteral("home");
    case SidebarItem::account: return QStringLiteral("account");
    case SidebarItem::history: return QStringLiteral("history");
    case SidebarItem::hotWords: return QStringLiteral("hotWords");
    case SidebarItem::advanced: return QStringLiteral("advanced");
    }
    // Reached only by a value outside the enum, such as one made by a cast.
    return QStringLiteral("home");
}

SidebarItem fromRawValue(const QString &raw)
{
    // The match is exact: "hotWords" finds its page, while "hotwords" or an empty string matches
    // nothing and ends at home.
    for (SidebarItem item : all())
        if (rawValue(item) == raw)
            return item;
    return SidebarItem::home;
}

QString title(SidebarItem item)
{
    switch (item) {
    case SidebarItem::home: return QStringLiteral("首页");
    case SidebarItem::account: return QStringLiteral("我的账户");
    case SidebarItem::history: return QStringLiteral("历史记录");
    case SidebarItem::hotWords: return QStringLiteral("热词库");
    case SidebarItem::advanced: return QStringLiteral("设置");
    }
    return {};
}

QString symbol(SidebarItem item)
{
    switch (item) {
    case SidebarItem::home: return QStringLiteral("house");
    case SidebarItem::account: return QStringLiteral("person.circle");
    case SidebarItem::history: return QStringLiteral("clock");
    case SidebarItem::hotWords: return QStringLiteral("sparkles");
    case SidebarItem::advanced: return QStringLiteral("gearshape");
    }
    return {};
}

} // namespace SidebarItems
