/*
 * Finds, downloads, verifies and installs a newer release, reporting each stage through
 * setState(). check() fetches a JSON manifest, compares versions and goes on to download(), which
 * saves the archive, has its signature verified, unpacks it into a staging folder and stops at
 * readyToInstall. install() then swaps the staged tree in, starts the new build and quits this
 * one, or puts the old tree back. Blocking work runs on a thread pool while the coroutines wait,
 * and after each wait they check that the manager still exists. m_busy keeps checks and downloads
 * from overlapping.
 */
#include "update/UpdateManager.h"

#include "shared/AppVersion.h"
#include "update/UpdateArchive.h"
#include "update/UpdatePackage.h"
#include "update/UpdateFetch.h"
#include "update/UpdateKeys.h"
#include "shared/APIProxy.h"
#include "shared/AppPaths.h"
#include "shared/BlockingWork.h"
#include "shared/DebugLog.h"
#include "shared/Detach.h"
#include "shared/NotificationCenter.h"
#include "shared/ServiceUrl.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QtConcurrent>

#include <cerrno>

namespace {

const QString archiveName = QStringLiteral("ParlinoOnline.tar.gz");
// For a new build that did not come up to be gone once it is ended.
constexpr std::chrono::milliseconds newBuildEndLimit {5000};

QList<int> versionNumbers(const QString &version)
{
    // A piece that is not a plain integer is left out, not read as 0: "1.x.3" gives 1 and 3.
    QList<int> numbers;
    for (const QString &piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = piece.toInt(&ok);
        if (ok)
            numbers << number;
    }
    return numbers;
}

// What the manifest says; members of another type count as absent.
struct Manifest {
    QString version;
    std::optional<QString> url;
    std::optional<QString> notes;
    QByteArray signature;
};

std::optional<QString> stringMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<Manifest> parseManifest(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const std::optional<QString> version = stringMember(document.object(), QStringLiteral("version"));
    // Broken JSON gives a null document, whose object() is empty, so it ends here too. The version
    // is the only member a manifest must have.
    if (!document.isObject() || !version)
        return std::nullopt;
    Manifest manifest;
    manifest.version = *version;
    manifest.url = stringMember(document.object(), QStringLiteral("url"));
    manifest.notes = stringMember(document.object(), QStringLiteral("notes"));
    // A missing signature does not reject the manifest; it becomes an empty text that
    // verifyArchive() parses only after the download.
    manifest.signature = stringMember(document.object(), QStringLiteral("signature")).value_or(QString()).toUtf8();
    return manifest;
}

// Leaves sink and progress unset, so the body is kept in memory, as the manifest needs; download()
// adds its own.
UpdateFetch::Request fetchRequest(const QUrl &url, qint64 maxBytes, std::chrono::milliseconds timeout)
{
    UpdateFetch::Request request;
    request.url = url;
    request.maxBytes = maxBytes;
    request.timeout = timeout;
    return request;
}

// Runs on the blocking pool. Returns why the archive is refused; download() takes an empty text as
// success.
QString verifyArchive(const UpdatePackage *package, const QByteArray &signatureText, int archive,
                      const QList<UpdatePublicKey> &keys, const QString &version)
{
    const std::optional<UpdateSignature> signature = UpdateSignature::parse(signatureText);
    if (!signature)
        return QStringLiteral("the manifest carries no valid signature");
    return package->verify(*signature, archive, keys, version);
}

// A folder that is set does not mean success: unpacking may have stopped halfway, so the caller
// must look at unpacked as well and remove the folder itself.
struct Staging {
    QString folder; // empty: none was made (error says why)
    QString error;
    UpdateArchive::Outcome unpacked;
};

// Under the installation's update lock: a staging folder of this process's
// own, the release unpacked into it and what it holds noted.
Staging stageRelease(const UpdatePackage *package, int archive, std::shared_ptr<AppInstallation> installation,
                     std::chrono::milliseconds lockLimit)
{
    Staging staging;
    if (!installation->lockUpdates(lockLimit, &staging.error))
        return staging;
    // Made only once the lock is held, so the return above releases nothing. The lock ends with
    // this function; swapStaged() takes it anew, however long the release has waited for
    // install().
    const auto unlock = qScopeGuard([&installation] { installation->unlockUpdates(); });
    staging.folder = installation->prepareStagingFolder(&staging.error);
    if (staging.folder.isEmpty())
        return staging;
    staging.unpacked = package->extract(archive, staging.folder);
    // A partly unpacked tree is not sealed; download() deletes it.
    if (staging.unpacked.kind == UpdateArchive::Outcome::Kind::unpacked)
        installation->sealStaged(staging.folder);
    return staging;
}

struct Swap {
    QString error; // empty: swapped in
    bool diskFull = false;
};

// Under the installation's update lock: the staged tree in the installed
// one's place.
Swap swapStaged(std::shared_ptr<AppInstallation> installation, const QString &staged,
                std::chrono::milliseconds lockLimit)
{
    Swap swap;
    if (!installation->lockUpdates(lockLimit, &swap.error))
        return swap;
    const auto unlock = qScopeGuard([&installation] { installation->unlockUpdates(); });
    // An empty error is the only sign of success, so text left over from a replacement that worked
    // must not remain.
    if (installation->replace(staged, &swap.error, &swap.diskFull))
        swap.error.clear();
    return swap;
}

const QString diskFullMessage = QStringLiteral("磁盘空间不足");

struct LoadedPackage {
    const UpdatePackage *package = nullptr;
    QString error;
};

// Returns the pointer and the error as one value, so that both pass through a single QFuture.
LoadedPackage loadPackage(const QStringList &folders)
{
    LoadedPackage loaded;
    loaded.package = UpdatePackage::load(&loaded.error, folders);
    return loaded;
}

} // namespace

UpdateManager::UpdateManager(const APIProxy &proxy, Config config, QObject *parent)
    : QObject(parent)
    , m_proxy(proxy)
    , m_config(std::move(config))
    , m_installation(m_config.installation ? m_config.installation : AppInstallation::current())
{
    // Set once here, so that later code can dereference the optional without a check. An empty
    // list from the config is kept and means that no update is looked for.
    if (!m_config.trustedKeys)
        m_config.trustedKeys = builtInUpdateKeys();
}

// True only when candidate is strictly newer. Numbers are compared, not text, so "1.10" is newer
// than "1.9"; missing places count as 0, so "1.2" and "1.2.0" are equal and give false either way
// round.
bool UpdateManager::compareVersions(const QString &candidate, const QString &current)
{
    const QList<int> a = versionNumbers(candidate);
    const QList<int> b = versionNumbers(current);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int x = i < a.size() ? a.at(i) : 0;
        const int y = i < b.size() ? b.at(i) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

void UpdateManager::checkOnLaunch()
{
    if (isDevBuild()) {
        debugLog(LogTags::update, QStringLiteral("开发版本，跳过自动更新检测"));
        return;
    }
    if (!hasReleaseKey())
        return;
    // With this as the context, the timer does nothing if the manager is destroyed before the
    // delay is over.
    QTimer::singleShot(m_config.launchDelay, this, [this] { checkForUpdates(true); });
}

void UpdateManager::observeServiceNotices(NotificationCenter &center)
{
    center.observe(Notifications::updateAvailable, this, [this](const QVariantMap &) { checkForUpdates(true); });
}

void UpdateManager::checkForUpdates(bool silent)
{
    // Only a user's own install can be replaced; a package or a build tree is
    // updated by whoever made it, also when the service announces a release.
    if (isDevBuild()) {
        if (silent)
            debugLog(LogTags::update, QStringLiteral("开发版本，跳过自动更新检测"));
        else
            setState(State::error, QStringLiteral("开发版本不支持自动更新"));
        return;
    }
    if (!hasReleaseKey()) {
        if (!silent)
            setState(State::error, QStringLiteral("此版本不支持自动更新"));
        return;
    }
    // One check or download at a time: a check while one runs joins it (the
    // user's own then sees how the running one ends); nothing runs while a
    // release waits for install().
    if (m_busy) {
        // A running download keeps showing its progress. A running check reads m_reportCheck only
        // after the manifest's answer, so setting it now is enough for its result to be shown.
        if (!silent && m_state != State::downloading) {
            m_reportCheck = true;
            setState(State::checking);
        }
        return;
    }
    // m_busy is already false again in these states, so the state itself must hold back a new
    // check, which could otherwise start a second download over the staged release.
    if (m_state == State::readyToInstall || m_state == State::installing)
        return;
    m_reportCheck = !silent;
    if (!silent)
        setState(State::checking);
    // Must come before the call: a QCoro task starts running at once and may finish within the
    // next line, and whileBusy() would then clear the flag before it was set.
    m_busy = true;
    detach(whileBusy(check()));
}

bool UpdateManager::hasReleaseKey()
{
    if (!m_config.trustedKeys->isEmpty())
        return true;
    // The service can announce releases again and again; the flag keeps this to one log line.
    if (!m_saidNoReleaseKey)
        debugLog(LogTags::update, QStringLiteral("此版本未内置发布签名公钥，不检查也不下载更新"));
    m_saidNoReleaseKey = true;
    return false;
}

// Clears m_busy whichever co_return ended the work, so the coroutines need not do so on their many
// early exits.
QCoro::Task<> UpdateManager::whileBusy(QCoro::Task<> work)
{
    QPointer<UpdateManager> self(this);
    co_await std::move(work);
    if (self)
        m_busy = false;
}

// Until a newer version is found, problems change the state only when m_reportCheck is set, so a
// background check does not disturb the user. From then on the download shows its progress and its
// errors either way.
QCoro::Task<> UpdateManager::check()
{
    const std::optional<QUrl> url = serviceUrl(m_proxy.serverBase(), QStringLiteral("/static/updates/latest.json"));
    if (!url) {
        if (m_reportCheck)
            setState(State::error, QStringLiteral("无效的服务器地址"));
        co_return;
    }

    // The manager may be destroyed while a coroutine waits. Members may be used after a co_await
    // only once self has been tested.
    QPointer<UpdateManager> self(this);
    // Tasks and futures are made in statements of their own: g++ 12 mishandles
    // temporaries inside a co_await expression.
    QCoro::Task<UpdateFetch::Result> fetch =
        UpdateFetch::get(m_network, fetchRequest(*url, m_config.maxManifestBytes, m_config.manifestTimeout));
    const UpdateFetch::Result answer = co_await std::move(fetch);
    if (!self)
        co_return;

    if (answer.outcome == UpdateFetch::Result::Outcome::transportError) {
        debugWarning(LogTags::update, QStringLiteral("检查更新失败: ") + answer.error);
        if (m_reportCheck)
            setState(State::error, QStringLiteral("网络错误"));
        co_return;
    }
    // An HTTP error page counts as received too, and an HTML one is turned away by
    // parseManifest(). An answer over the size cap takes the same path as an unreadable one.
    const std::optional<Manifest> manifest = answer.outcome == UpdateFetch::Result::Outcome::received
                                                 ? parseManifest(answer.body)
                                                 : std::nullopt;
    if (!manifest) {
        debugWarning(LogTags::update, QStringLiteral("解析 latest.json 失败"));
        if (m_reportCheck)
            setState(State::error, QStringLiteral("服务器响应异常"));
        co_return;
    }

    const QString current = currentVersion();
    // Kept beyond this check, so that downloadAndInstall() can try the same release again without
    // fetching the manifest.
    m_manifestUrl = *url;
    m_latestVersion = manifest->version;
    m_releaseNotes = manifest->notes;
    m_downloadURL = manifest->url;
    m_signatureText = manifest->signature;
    emit latestVersionChanged();
    emit releaseNotesChanged();

    // The manifest's text reaches the log escaped, on one line.
    const QString shownVersion = DebugLog::loggable(manifest->version, DebugLog::serviceTextChars);
    const QString failed = m_installation->isUpdatable() ? m_installation->failedRelease() : QString();
    // With 1.4 running and 1.5 noted as failed, 1.5 is skipped and 1.6 goes through. A release
    // that is not newer than the running one falls through to the up-to-date case below.
    if (compareVersions(manifest->version, current) && !failed.isEmpty()
        && !compareVersions(manifest->version, failed)) {
        // Offered again at once it would fail again: only a newer release is.
        debugLog(LogTags::update, QStringLiteral("跳过上次未能正常运行的版本: ") + shownVersion);
        if (m_reportCheck)
            setState(State::error, QStringLiteral("新版本 %1 上次未能正常运行，已跳过").arg(shownVersion));
        co_return;
    }
    if (compareVersions(manifest->version, current)) {
        debugLog(LogTags::update, QStringLiteral("发现新版本: ") + shownVersion + QStringLiteral(" (当前 ") + current
                 + QStringLiteral(")，开始静默下载"));
        setState(State::available);
        // Without a usable address downloadUrl() has already set the error state. The download is
        // awaited inside the check, so one m_busy spans both.
        if (const std::optional<QUrl> archive = downloadUrl()) {
            QCoro::Task<> downloading = download(*archive, manifest->version, manifest->signature);
            co_await std::move(downloading);
        }
        co_return;
    }
    debugLog(LogTags::update, QStringLiteral("已是最新版本: ") + current);
    if (!m_reportCheck)
        co_return;
    setState(State::upToDate);
    // The result is shown for a while and then gives way to idle, unless another state has
    // replaced it by then.
    QTimer::singleShot(m_config.upToDateHold, this, [this] {
        if (m_state == State::upToDate)
            setState(State::idle);
    });
}

// Starts from what the last check() stored, for instance after a failed download. Before a
// manifest has been read there is no address, and downloadUrl() reports that as an error.
void UpdateManager::downloadAndInstall()
{
    if (m_busy || m_state == State::readyToInstall || m_state == State::installing || !hasReleaseKey())
        return;
    if (const std::optional<QUrl> url = downloadUrl()) {
        m_busy = true;
        detach(whileBusy(download(*url, m_latestVersion.value_or(QString()), m_signatureText)));
    }
}

std::optional<QUrl> UpdateManager::downloadUrl()
{
    // A relative "url" is taken from where the manifest was found.
    const QUrl url = m_downloadURL ? m_manifestUrl.resolved(QUrl(*m_downloadURL, QUrl::StrictMode)) : QUrl();
    // Tested after resolving, because an absolute address replaces the manifest's host altogether.
    // A relative one stays beside the manifest: "a.tar.gz" next to /static/updates/latest.json
    // becomes /static/updates/a.tar.gz.
    if (!m_downloadURL || !isAllowedServiceUrl(url)) {
        fail(QStringLiteral("下载地址无效: ") + DebugLog::loggable(m_downloadURL.value_or(QString()), DebugLog::serviceTextChars),
             QStringLiteral("下载地址无效"));
        return std::nullopt;
    }
    return url;
}

QString UpdateManager::archivePath() const
{
    const QString scratch =
        m_config.scratchDir.isEmpty() ? AppPaths::privateFile(QStringLiteral("ParlinoOnline_update")) : m_config.scratchDir;
    // Empty when there is no scratch folder; download() then fails as it does for a file it cannot
    // open.
    return scratch.isEmpty() ? QString() : scratch + QLatin1Char('/') + archiveName;
}

// The parameters are taken by value because the coroutine outlives the call: a reference to
// m_signatureText, for example, could change or dangle while it waits.
QCoro::Task<> UpdateManager::download(QUrl url, QString version, QByteArray signatureText)
{
    setState(State::downloading, {}, 0);
    QPointer<UpdateManager> self(this);
    // What checks and unpacks the release loads now, not at start; without
    // it nothing is downloaded.
    QFuture<LoadedPackage> loading = QtConcurrent::run(&blockingPool(), loadPackage, m_config.moduleFolders);
    const LoadedPackage loaded = co_await loading;
    if (!self)
        co_return;
    if (!loaded.package) {
        fail(QStringLiteral("无法加载更新组件: ") + loaded.error, QStringLiteral("安装失败"));
        co_return;
    }
    const UpdatePackage *package = loaded.package;
    debugLog(LogTags::update, QStringLiteral("开始下载: ") + DebugLog::loggable(url.toString(), DebugLog::serviceTextChars));
    const QString archive = archivePath();
    const QString scratch = QFileInfo(archive).path();
    if (!archive.isEmpty()) {
        // NewOnly below fails on an existing file, so the remains of an earlier run must go first.
        // The whole folder is deleted, so a configured scratchDir must hold nothing else.
        QDir(scratch).removeRecursively();
        QDir().mkpath(scratch);
    }
    QFile file(archive);
    // The download, its verification and its unpacking all use this one open
    // file: what is unpacked are the bytes that were verified.
    // Unbuffered: a full file system shows at the write that meets it.
    if (archive.isEmpty() || !file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        fail(QStringLiteral("保存下载文件失败: ") + file.errorString(), QStringLiteral("文件处理失败"));
        co_return;
    }

    UpdateFetch::Request request = fetchRequest(url, m_config.maxArchiveBytes, m_config.downloadTimeout);
    request.sink = &file;
    request.progress = [self](qint64 received, qint64 total) {
        // Progress that arrives after the state has moved on is ignored. An unknown total shows as
        // 0, and 512 of 2048 bytes as 0.25.
        if (self && self->m_state == State::downloading)
            self->setState(State::downloading, {}, total < 1 ? 0.0 : std::clamp(double(received) / double(total), 0.0, 1.0));
    };
    QCoro::Task<UpdateFetch::Result> fetch = UpdateFetch::get(m_network, std::move(request));
    const UpdateFetch::Result answer = co_await std::move(fetch);
    if (!self)
        co_return;
    // errno is read directly after a failed flush(), before another call can overwrite it. When
    // the fetch itself failed, its own diskFull flag counts instead.
    const bool flushed = answer.outcome == UpdateFetch::Result::Outcome::received && file.flush();
    const bool diskFull = answer.diskFull || (answer.outcome == UpdateFetch::Result::Outcome::received && !flushed
                                              && (errno == ENOSPC || errno == EDQUOT));
    // UpdateFetch reports a 404 page as received and has written it to the file, so the status
    // must be tested here too.
    if (answer.outcome != UpdateFetch::Result::Outcome::received || answer.httpStatus != 200 || !flushed) {
        const QString reason = diskFull ? QStringLiteral("空间不足")
                               : answer.outcome != UpdateFetch::Result::Outcome::received ? answer.error
                               : answer.httpStatus != 200 ? QStringLiteral("HTTP ") + QString::number(answer.httpStatus)
                                                          : file.errorString();
        QFile::remove(archive);
        fail(QStringLiteral("下载失败: ") + reason, QStringLiteral("下载失败: ") + reason);
        co_return;
    }

    debugLog(LogTags::update, QStringLiteral("下载完成，开始解压"));
    // Nothing of the archive is looked at before its signature holds.
    const QList<UpdatePublicKey> keys = *m_config.trustedKeys;
    // file belongs to this coroutine, which waits for the worker, so the descriptor stays open on
    // the pool thread here and for the unpacking below.
    QFuture<QString> verification = QtConcurrent::run(&blockingPool(), verifyArchive, package, signatureText, file.handle(), keys, version);
    const QString refusal = co_await verification;
    if (!self)
        co_return;
    if (!refusal.isEmpty()) {
        QFile::remove(archive);
        fail(QStringLiteral("签名校验失败: ") + refusal, QStringLiteral("更新包损坏"));
        co_return;
    }

    // The worker holds its own shared_ptr to the installation, which therefore lives until the
    // lock is released, even if the manager goes first.
    QFuture<Staging> staging =
        QtConcurrent::run(&blockingPool(), stageRelease, package, file.handle(), m_installation, m_config.lockLimit);
    const Staging stagedRelease = co_await staging;
    if (!self)
        co_return;
    // Done before the results are looked at, so none of the exits below leaves the archive behind.
    QFile::remove(archive);
    if (stagedRelease.folder.isEmpty()) {
        fail(QStringLiteral("解压失败: ") + stagedRelease.error, QStringLiteral("解压失败"));
        co_return;
    }
    const QString &staged = stagedRelease.folder;
    const UpdateArchive::Outcome &unpacked = stagedRelease.unpacked;
    const QString executable = staged + QLatin1Char('/') + m_installation->executableInTree();
    // An archive can unpack without error and still lack the program, which would make the
    // installed tree unusable. That case reaches the last branch below.
    if (unpacked.kind != UpdateArchive::Outcome::Kind::unpacked || !QFileInfo(executable).isFile()) {
        QDir(staged).removeRecursively();
        if (unpacked.kind == UpdateArchive::Outcome::Kind::failed)
            fail(QStringLiteral("解压失败: ") + unpacked.reason,
                 unpacked.diskFull ? diskFullMessage : QStringLiteral("解压失败"));
        else if (unpacked.kind == UpdateArchive::Outcome::Kind::refused)
            fail(QStringLiteral("更新包不安全或已损坏: ") + unpacked.reason, QStringLiteral("更新包损坏"));
        else
            fail(QStringLiteral("解压后未找到 ") + m_installation->executableInTree(), QStringLiteral("更新包损坏"));
        co_return;
    }
    m_stagedTree = staged;
    // restoreAfter() notes this version as failed if the new build does not start.
    m_stagedVersion = version;
    debugLog(LogTags::update, QStringLiteral("解压成功，准备安装"));
    setState(State::readyToInstall);
}

void UpdateManager::install()
{
    if (m_state != State::readyToInstall)
        return;
    // Set before the coroutine starts, so that a second call finds another state and returns.
    setState(State::installing);
    detach(swapAndRelaunch());
}

QCoro::Task<> UpdateManager::swapAndRelaunch()
{
    debugLog(LogTags::update, QStringLiteral("开始安装更新..."));
    QPointer<UpdateManager> self(this);
    QFuture<Swap> swapping = QtConcurrent::run(&blockingPool(), swapStaged, m_installation, m_stagedTree, m_config.lockLimit);
    const Swap swap = co_await swapping;
    if (!self)
        co_return;
    if (!swap.error.isEmpty()) {
        // A tree that cannot be installed only takes room.
        if (swap.diskFull)
            QDir(m_stagedTree).removeRecursively();
        // The error state also lets checks run again, which installing holds back.
        fail(QStringLiteral("替换安装失败: ") + swap.error, swap.diskFull ? diskFullMessage : QStringLiteral("安装失败"));
        co_return;
    }
    QString error;
    // The first argument is this program's own path; the new build gets only those after it.
    if (!m_installation->relaunch(QCoreApplication::arguments().mid(1), &error)) {
        restoreAfter(QStringLiteral("启动新版本失败: ") + error);
        co_return;
    }
    if (m_handOver) {
        // The callbacks hold the installation and not this, so they still work if the manager is
        // destroyed during the hand-over.
        const std::shared_ptr<AppInstallation> installation = m_installation;
        std::function<bool()> isUp = [installation] {
            const AppInstallation::Trial stage = installation->trial();
            // The new build's ReleaseTrial moves the stage from pending to running and then to up.
            // With none there is no open trial to wait for; pending and running mean that it is
            // not up yet.
            return stage == AppInstallation::Trial::up || stage == AppInstallation::Trial::none;
        };
        std::function<void()> endNewBuild = [installation] { installation->endRelaunched(newBuildEndLimit); };
        QCoro::Task<bool> handingOver = m_handOver(m_config.handOverLimit, std::move(isUp), std::move(endNewBuild));
        const bool handedOver = co_await std::move(handingOver);
        if (!self)
            co_return;
        if (!handedOver) {
            // As after a failed start, this process runs on with the old tree put back.
            restoreAfter(QStringLiteral("新版本未能启动"));
            co_return;
        }
    }
    debugLog(LogTags::update, QStringLiteral("新版本已启动，即将退出 App..."));
    // The application is the context, not this, so the quit still happens if the manager is
    // destroyed during the delay. Until then the state stays installing, which holds back new
    // checks.
    QTimer::singleShot(m_config.quitDelay, QCoreApplication::instance(), &QCoreApplication::quit);
}

void UpdateManager::restoreAfter(const QString &logLine)
{
    QString error;
    if (!m_installation->restorePrevious(&error)) {
        debugWarning(LogTags::update, QStringLiteral("恢复原版本失败: ") + error);
    } else {
        debugLog(LogTags::update, QStringLiteral("已恢复原版本"));
        // Noted only once the old tree is back. check() then skips this version until a newer one
        // is announced.
        m_installation->setFailedRelease(m_stagedVersion);
    }
    fail(logLine, QStringLiteral("安装失败"));
}

void UpdateManager::setState(State state, const QString &errorMessage, double progress)
{
    // Download progress calls this again and again; with an unknown total every call carries 0,
    // and without this test each would emit a signal.
    if (m_state == state && m_errorMessage == errorMessage && m_downloadProgress == progress)
        return;
    m_state = state;
    m_errorMessage = errorMessage;
    m_downloadProgress = progress;
    emit stateChanged();
}

// logLine carries the detail for the log, message the short text shown with the error state.
void UpdateManager::fail(const QString &logLine, const QString &message)
{
    debugWarning(LogTags::update, logLine);
    setState(State::error, message);
}

QString UpdateManager::currentVersion() const
{
    const QString version = m_config.currentVersion.isEmpty() ? AppVersion::shortVersion()
                                                              : m_config.currentVersion;
    // Without a known version, a release with at least one number above 0 counts as newer.
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}
