#pragma once

#include <QQuickItem>
#include <QString>

// The item named name in root's visual tree (root included): items a Repeater
// made and those of popups, which findChild() does not reach.
inline QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    return nullptr;
}
