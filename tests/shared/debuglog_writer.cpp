// Logs a line under two tags at each level (a failure at warning level) and
// one warning of Qt's own, then
// quits: used by tst_debuglog with QT_LOGGING_RULES and the private folder
// it sets.
#include "shared/DebugLog.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const LogTag tag : {LogTags::app, LogTags::ocr}) {
        debugLog(tag, QStringLiteral("info line"));
        debugLogDetail(tag, QStringLiteral("debug line"));
        debugWarning(tag, QStringLiteral("failure line"));
    }
    qWarning("a warning of Qt's own");
    return 0;
}
