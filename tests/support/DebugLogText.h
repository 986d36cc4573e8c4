#pragma once

#include "shared/DebugLog.h"

#include <QFile>
#include <QString>

// The whole debug log of this test process, as text.
inline QString debugLogText()
{
    QFile file(DebugLog::filePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
