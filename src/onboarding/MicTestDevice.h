#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One input device the microphone test offers.
struct MicTestDevice {
    Q_GADGET
    QML_VALUE_TYPE(micTestDevice)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString uid MEMBER uid)
    Q_PROPERTY(bool selected MEMBER selected)
public:
    QString name; // the device's name, or its uid when it has none
    QString uid;
    bool selected = false;

    bool operator==(const MicTestDevice &) const = default;
};
