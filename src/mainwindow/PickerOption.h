#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// One choice of a settings picker: what it shows and the value it stands for.
struct PickerOption {
    Q_GADGET
    QML_VALUE_TYPE(pickerOption)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QVariant value MEMBER value)
public:
    QString label;
    QVariant value; // a string or a number, as the setting stores it

    bool operator==(const PickerOption &) const = default;
};
