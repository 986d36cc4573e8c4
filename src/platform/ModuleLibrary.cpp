#include "platform/ModuleLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

QStringList ModuleLibrary::searchFolders(const QString &programFolder)
{
    const QString program = QFileInfo(programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                              : programFolder)
                                .absoluteFilePath();
    QStringList folders{program + QStringLiteral("/../lib")};
    const QString buildTree = QStringLiteral(PARLINO_BUILD_DIR);
    if (program == buildTree || program.startsWith(buildTree + QLatin1Char('/')))
        folders << buildTree + QStringLiteral("/lib");
    return folders;
}

QFunctionPointer ModuleLibrary::resolve(const QString &name, const char *symbol, QString *error,
                                        const QStringList &folders)
{
    const QString fileName = QStringLiteral("libparlino_%1.so").arg(name);
    for (const QString &folder : folders) {
        const QString path = QFileInfo(folder + QLatin1Char('/') + fileName).absoluteFilePath();
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: objects the module made may outlive any one user.
        QLibrary library(path);
        if (!library.load()) {
            *error = QStringLiteral("cannot load %1: %2").arg(path, library.errorString());
            return nullptr;
        }
        if (const QFunctionPointer function = library.resolve(symbol))
            return function;
        *error = QStringLiteral("%1 has no %2").arg(path, QString::fromLatin1(symbol));
        return nullptr;
    }
    *error = QStringLiteral("%1 not found in %2").arg(fileName, folders.join(QStringLiteral(", ")));
    return nullptr;
}
