/*
 * Reads the product name from the kernel's DMI data, empty when it cannot be opened.
 */
#include "platform/MachineModel.h"

#include <QFile>

QString machineModel()
{
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}
