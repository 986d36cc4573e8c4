#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One signed-in device as the account page lists it.
struct AccountDevice {
    Q_GADGET
    QML_VALUE_TYPE(accountDevice)
    Q_PROPERTY(QString deviceId MEMBER deviceId)
    Q_PROPERTY(QString deviceName MEMBER deviceName)
    Q_PROPERTY(bool isCurrent MEMBER isCurrent)
    Q_PROPERTY(QString lastSeen MEMBER lastSeen)
public:
    QString deviceId;
    QString deviceName;
    bool isCurrent = false;
    QString lastSeen; // formatted for the page; empty when unknown

    bool operator==(const AccountDevice &) const = default;
};
