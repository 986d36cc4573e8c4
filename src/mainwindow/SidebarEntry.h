#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One page of the sidebar as the view draws it.
struct SidebarEntry {
    Q_GADGET
    QML_VALUE_TYPE(sidebarEntry)
    Q_PROPERTY(QString raw MEMBER raw)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString symbol MEMBER symbol)
public:
    QString raw; // the page's stored name (SidebarItems::rawValue)
    QString title;
    QString symbol;

    bool operator==(const SidebarEntry &) const = default;
};
