// Stands in for the application in tst_modulelibrary: run from an installed
// tree, it waits for a line on its standard input (meanwhile the test moves
// its tree away and puts another in its place), then loads the update module
// and says "loaded" or why not.
//   module_probe [early]   early: takes the module folders before it waits
#include "platform/ModuleLibrary.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool early = QCoreApplication::arguments().contains(QStringLiteral("early"));
    const QStringList folders = early ? ModuleLibrary::searchFolders() : QStringList();
    std::puts("ready");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    QString error;
    const QFunctionPointer factory = early ? ModuleLibrary::resolve(QStringLiteral("update"), "parlino_update_package", &error, folders)
                                           : ModuleLibrary::resolve(QStringLiteral("update"), "parlino_update_package", &error);
    std::puts(factory ? "loaded" : qPrintable(QStringLiteral("error: ") + error));
    return 0;
}
