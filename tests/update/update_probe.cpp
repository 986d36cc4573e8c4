// Stands in for the installed application in tst_updateinstall: holds the
// single-instance name on the session bus and the data folder's lock as the
// application does (a second instance notes "handed over" and stops; one that
// finds the folder held notes "data folder in use"), notes which version runs from
// where, checks the service for a release signed with the
// test's key, installs it (which starts the new build and quits once that
// holds the name) or stops when it is current. After a failed install it notes
// whether it holds the name and the data folder again. The new build is on trial as the
// application's is; PROBE_NEW_BUILD_RUN makes it die some time after taking
// the name, without checking ("die:MS"), hang before its event loop ("hang")
// or some time inside it ("hang:MS"), or stay after finding itself current
// ("stay"), and PROBE_PROVEN_AFTER_MS shortens its trial. PROBE_KILL_AT_RENAME=N
// kills the old build (SIGKILL) right after the N-th rename in the install's
// folder, as a kill -9 at that step of the swap would; PROBE_FILL_DISK=FILE
// fills the disk with FILE before the install. PROBE_HISTORY=1 gives the old
// build the history in its data folder, handed over with it, which the new
// build sets aside (as a release that could not read it would).
//   update_probe REPORT_FILE PUBLIC_KEY_FILE
#include "shared/APIProxy.h"
#include "shared/AppPaths.h"
#include "shared/DataFolderLock.h"
#include "shared/Settings.h"
#include "startup/InstanceHandOver.h"
#include "startup/SingleInstance.h"
#include "update/ReleaseTrial.h"
#include "update/UpdateManager.h"
#include "speech/HistoryJournal.h"
#include "speech/HistoryStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void report(const QString &path, const QString &line)
{
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

int renamesBeforeKill = 0; // PROBE_KILL_AT_RENAME; 0: none

void renamed(const char *to)
{
    if (renamesBeforeKill > 0 && std::strstr(to, "/.local/lib/") && --renamesBeforeKill == 0)
        ::kill(::getpid(), SIGKILL);
}

// Blocks for ever, deaf to the polite ways of ending a process.
[[noreturn]] void hang()
{
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    for (;;)
        ::pause();
}

// Writes to path until the file system is full.
void fillDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const QByteArray block(64 * 1024, 'f');
    while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    for (char byte = 'f'; fd >= 0 && ::write(fd, &byte, 1) == 1;) {
    }
    if (fd >= 0)
        ::close(fd);
}

} // namespace

// The renames of the swap (the update's own and any in the libraries) go
// through here, so that PROBE_KILL_AT_RENAME can stop the process between two.
extern "C" int rename(const char *from, const char *to) noexcept
{
    using Rename = int (*)(const char *, const char *);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    if (result == 0)
        renamed(to);
    return result;
}

extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags) noexcept
{
    using Rename = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat2"));
    const int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0)
        renamed(to);
    return result;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString version = QStringLiteral(PROBE_VERSION);
    QCoreApplication::setApplicationVersion(version);
    renamesBeforeKill = qEnvironmentVariableIntValue("PROBE_KILL_AT_RENAME");
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    const QString reportPath = arguments.at(1);
    SingleInstance instance;
    if (instance.claim() != SingleInstance::Claim::first) {
        report(reportPath, version + QStringLiteral(" handed over"));
        return 0;
    }
    DataFolderLock dataFolder(AppPaths::applicationSupportDir());
    if (!dataFolder.acquire()) {
        report(reportPath, version + QStringLiteral(" data folder in use"));
        return 1;
    }
    ReleaseTrial::Config trialConfig;
    if (qEnvironmentVariableIsSet("PROBE_PROVEN_AFTER_MS"))
        trialConfig.provenAfter = std::chrono::milliseconds(qEnvironmentVariableIntValue("PROBE_PROVEN_AFTER_MS"));
    ReleaseTrial trial(AppInstallation::current(), trialConfig);
    if (trial.rollBack(arguments.mid(1), [&dataFolder] { dataFolder.release(); }))
        return 0;
    report(reportPath, version + u' ' + QCoreApplication::applicationFilePath());
    const QString run = PROBE_IS_NEW ? qEnvironmentVariable("PROBE_NEW_BUILD_RUN") : QString();
    if (run.startsWith(QStringLiteral("die:"))) {
        const rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        QTimer::singleShot(std::chrono::milliseconds(run.mid(4).toInt()), [] { std::abort(); });
    }
    const bool withHistory = qEnvironmentVariableIsSet("PROBE_HISTORY");
    if (PROBE_IS_NEW && withHistory) {
        const QString historyFile = dataFolder.folder() + QStringLiteral("/history.json");
        for (const QString &file : {historyFile, HistoryJournal::pathBeside(historyFile)})
            QFile::rename(file, file + QStringLiteral(".unreadable-new-build"));
    }
    if (run == QLatin1String("hang"))
        hang();
    if (run.startsWith(QStringLiteral("hang:")))
        QTimer::singleShot(std::chrono::milliseconds(run.mid(5).toInt()), [] { hang(); });

    QFile keyFile(arguments.at(2));
    const std::optional<UpdatePublicKey> key =
        keyFile.open(QIODevice::ReadOnly) ? UpdatePublicKey::parse(keyFile.readAll()) : std::nullopt;
    if (!key) {
        report(reportPath, QStringLiteral("error: no key"));
        return 2;
    }
    UpdateManagerConfig config;
    config.currentVersion = version;
    config.trustedKeys = QList<UpdatePublicKey> {*key};
    if (qEnvironmentVariableIsSet("PROBE_HANDOVER_LIMIT_MS"))
        config.handOverLimit = std::chrono::milliseconds(qEnvironmentVariableIntValue("PROBE_HANDOVER_LIMIT_MS"));
    // No address stored: the built-in one (PARLINO_SERVICE_BASE), as after the start-up.
    QTemporaryDir settingsDir;
    Settings settings(settingsDir.filePath(QStringLiteral("settings.ini")));
    const APIProxy proxy(settings);
    std::optional<HistoryStore> history;
    if (!PROBE_IS_NEW && withHistory)
        history.emplace(settings, dataFolder.folder());
    UpdateManager manager(proxy, config);
    manager.setHandOver([&instance, &dataFolder, &history](std::chrono::milliseconds limit, std::function<bool()> isUp,
                                                           std::function<void()> endNewBuild) {
        return handOverInstance(instance, dataFolder, history ? &*history : nullptr, limit, std::move(isUp),
                                std::move(endNewBuild));
    });
    QObject::connect(&manager, &UpdateManager::stateChanged, &app, [&] {
        switch (manager.state()) {
        case UpdateManager::State::upToDate:
            report(reportPath, QStringLiteral("up to date"));
            if (run.isEmpty())
                QCoreApplication::exit(0);
            break;
        case UpdateManager::State::readyToInstall:
            if (qEnvironmentVariableIsSet("PROBE_FILL_DISK"))
                fillDisk(qEnvironmentVariable("PROBE_FILL_DISK"));
            manager.install();
            break;
        case UpdateManager::State::error:
            report(reportPath, QStringLiteral("error: ") + manager.errorMessage());
            if (QDBusConnection::sessionBus().interface()->serviceOwner(SingleInstance::serviceName).value()
                == QDBusConnection::sessionBus().baseService())
                report(reportPath, QStringLiteral("holds the name"));
            if (dataFolder.isHeld())
                report(reportPath, QStringLiteral("holds the data folder"));
            QCoreApplication::exit(1);
            break;
        default:
            break;
        }
    });
    if (!run.startsWith(QStringLiteral("die:")) && !run.startsWith(QStringLiteral("hang:")))
        manager.checkForUpdates(false);
    trial.begin();
    const int exitCode = app.exec();
    trial.end(exitCode);
    if (history) // as the application's quit does
        history->saveNow();
    return exitCode;
}
