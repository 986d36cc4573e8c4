#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One line of a choice menu: a caption, a separator, a choosable item, or
// the "none" line of an empty group.
struct ChoiceEntry {
    Q_GADGET
    QML_VALUE_TYPE(choiceEntry)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString suffix MEMBER suffix)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(bool checked MEMBER checked)
public:
    QString kind; // "caption", "separator", "item" or "none"
    QString id;   // an item's: what choosing it reports
    QString name;
    QString suffix;
    bool enabled = false;
    bool checked = false;

    bool operator==(const ChoiceEntry &) const = default;
};
