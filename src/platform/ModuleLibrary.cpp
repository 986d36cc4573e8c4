#include "platform/ModuleLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lib folder of the tree this process started from, held open and named
// through the open folder: a self-update may swap another tree, with modules
// of another version, into the program's path while this process still runs.
// "/proc/self/exe" follows the program file wherever its tree was moved.
// Empty when there is none.
QString startedTreeLibFolder()
{
    static const QString folder = [] {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QFileInfo program(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
            const QByteArray lib = QFile::encodeName(program.absolutePath() + QStringLiteral("/../lib"));
            const int fd = ::open(lib.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return QString();
            // Opened where the program still was: not a tree moved into its place meanwhile.
            const QByteArray fromLib = QFile::encodeName(QStringLiteral("../") + program.dir().dirName()
                                                         + QLatin1Char('/') + program.fileName());
            struct stat running {};
            struct stat beside {};
            if (::stat("/proc/self/exe", &running) == 0 && ::fstatat(fd, fromLib.constData(), &beside, 0) == 0
                && running.st_dev == beside.st_dev && running.st_ino == beside.st_ino)
                return QStringLiteral("/proc/self/fd/%1").arg(fd); // kept open for the process
            ::close(fd);
        }
        return QString();
    }();
    return folder;
}

} // namespace

QStringList ModuleLibrary::searchFolders(const QString &programFolder)
{
    const QString program = QFileInfo(programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                              : programFolder)
                                .absoluteFilePath();
    const QString started = programFolder.isEmpty() ? startedTreeLibFolder() : QString();
    QStringList folders{started.isEmpty() ? program + QStringLiteral("/../lib") : started};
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
