#pragma once

#include "platform/LidState.h"

#include <QString>

#include <optional>

// The lid as UPower reports it on the system bus ("LidIsClosed"); without
// UPower, the ACPI button state under /proc; without either, open.
class UPowerLidState : public LidState
{
public:
    // procLidFolder holds one folder per lid button, each with a "state" file.
    explicit UPowerLidState(QString procLidFolder = QStringLiteral("/proc/acpi/button/lid"));

    bool isLidClosed() override;

private:
    std::optional<bool> upowerLidClosed() const;
    bool procLidClosed() const;

    QString m_procLidFolder;
};
