// Self-update against the real parlino-service serving an update folder:
// every way a release can be wrong ends before anything is unpacked or
// anything outside the staging folder is touched.
#include "update/UpdateManager.h"
#include "DebugLogText.h"
#include "FloodHttpServer.h"
#include "ScriptedHttpServer.h"
#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "UpdateTestSupport.h"
#include "platform/linux/UserPrefixInstallation.h"
#include "shared/APIProxy.h"
#include "shared/NotificationCenter.h"
#include "shared/Settings.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Path of the program inside an install tree, relative to its root. installIn() uses it both for
// the file it writes and for the executable it reports, and goodTree() holds the same path as
// ./bin/parlinoonline, so the three have to change together.
const QByteArray executableInTree = "bin/parlinoonline";

using State = UpdateManager::State;

// How a row's release differs from a good one.
struct Release {
    // Stays the first member: rows build a release as Release {goodTree()}, which fills this list
    // and leaves the other members at their defaults.
    QList<TestEntry> entries;
    bool signWithWrongKey = false;
    // Goes into the signature, while manifestVersion goes into latest.json. They are separate so
    // that a row can make the two disagree; a row that means a plain older or equal release has to
    // set both.
    QString signedVersion = QStringLiteral("2.0.0");
    QString manifestVersion = QStringLiteral("2.0.0");
    // Applied by publish() after the signature is made, so the signature belongs to the bytes as
    // they were before the change.
    enum class Tamper { none, flipByte, truncate } tamper = Tamper::none;
    // What publish() does to latest.json. The archive is written and signed in each case, so these
    // rows differ from a good release in the manifest alone. The trailing underscore in unsigned_
    // is there because unsigned is a keyword.
    enum class Manifest { normal, missing, huge, unsigned_, archiveMissing, remoteHttp } manifest = Manifest::normal;
    // Copied into the manager's config by release() alone; the other tests that call publish() run
    // with the bound their config already has. The default, 64 MiB, is far above what these small
    // trees compress to.
    qint64 maxArchiveBytes = 64 * 1024 * 1024;
};

// The folder ./share/parlinoonline/ has no entry of its own, so unpacking has to create it for
// notes.txt. The program's text and the 20000 bytes of notes.txt are compared later to tell a
// whole new tree from an old or partial one, so changing them here means changing those checks
// too.
QList<TestEntry> goodTree()
{
    return {{"./", TestEntry::Kind::folder, {}, false},
            {"./bin/", TestEntry::Kind::folder, {}, false},
            {"./bin/parlinoonline", TestEntry::Kind::file, "#!new build\n", true},
            {"./share/parlinoonline/notes.txt", TestEntry::Kind::file, QByteArray(20000, 'n'), false}};
}

// The extra entries come after the good ones. A release refused for its last entry thus also shows
// that the good entries ahead of it leave nothing behind in the staging folder.
Release withEntries(QList<TestEntry> extra)
{
    Release release;
    release.entries = goodTree() + extra;
    return release;
}

// The process's peak resident memory (VmHWM).
qint64 peakMemoryBytes()
{
    // Linux's per-process status text. When it cannot be opened or has no VmHWM line, the result
    // is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The value is given in kB. For a line "VmHWM:   12345 kB", mid(6) drops the label, trimming
    // leaves "12345 kB", the first piece is 12345, and the result is 12345 * 1024 = 12641280
    // bytes.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Creates the parent folders and replaces what the file held. The result of mkpath() is not looked
// at because a folder that could not be made shows up as a failed open, and so as false.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

// Test data columns carry their values through Qt's meta-type system, which is what lets
// addColumn() and QFETCH handle these two types. The macro has to stand at global scope, outside
// the unnamed namespace that holds Release.
Q_DECLARE_METATYPE(Release)
Q_DECLARE_METATYPE(AppInstallation::Trial)

class TestUpdateManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Members are built in the order they are declared: the temporary folder, the settings file
    // inside it, then the proxy on those settings. They go in reverse, so m_service is destroyed
    // before m_dir removes the folder that the service works in.
    Settings m_settings {m_dir.filePath(QStringLiteral("settings.conf"))};
    // Shared by nearly all tests, and its server base is state that carries over from one to the
    // next. configFor() points it back at the real service; a test with a server of its own must
    // therefore set the base after calling configFor().
    APIProxy m_proxy {m_settings};
    ServiceProcess m_service;
    // Empty until initTestCase() makes the keys. publish() and configFor() dereference them
    // without a check, which holds because Qt Test runs no test function once initTestCase() has
    // failed.
    std::optional<TestKey> m_key;
    std::optional<TestKey> m_wrongKey;
    // Numbers the folders and archives so that no two rows share one. publish() raises it, and the
    // tests then use the new value for their home and scratch names: the first publish gives row1,
    // home-1 and scratch-1. Tests that do not publish raise it themselves.
    int m_row = 0;

    // The folder handed to the service as --updates-dir and written by publish(). A new release is
    // offered by changing files here, with the service left running.
    QString updatesFolder() const { return m_dir.filePath(QStringLiteral("updates")); }

    // A user-prefix install of version 1.0.0 in a home of its own.
    std::shared_ptr<UserPrefixInstallation> installIn(const QString &home)
    {
        // Calling this twice for one home gives two separate installation objects over the same
        // tree, which is how the tests stand in for two processes. It also writes the old program
        // again, so call it before anything that depends on that file being changed.
        const QString root = UserPrefixInstallation::rootFor(home);
        writeFile(root + QLatin1Char('/') + QString::fromLatin1(executableInTree), "#!old build\n");
        return std::make_shared<UserPrefixInstallation>(home, root + QLatin1Char('/') + QString::fromLatin1(executableInTree));
    }

    // The service at m_proxy's address, and a manager's settings.
    UpdateManagerConfig configFor(std::shared_ptr<AppInstallation> installation, const QString &scratch)
    {
        // A side effect on the shared proxy, not just on the returned config. Any setServerBase()
        // made before this call is overwritten.
        m_proxy.setServerBase(m_service.httpBase());
        UpdateManagerConfig config;
        config.currentVersion = QStringLiteral("1.0.0");
        // Only m_key is trusted. m_wrongKey is left out on purpose, so that its signatures are
        // well formed but come from an unknown key.
        config.trustedKeys = QList<UpdatePublicKey> {m_key->publicKey};
        config.installation = std::move(installation);
        config.scratchDir = scratch;
        // The hour keeps the manager in upToDate while a test looks at it. With a short hold it
        // could be back in idle between two polls, and settled(), which does not count idle, would
        // wait until its timeout.
        config.upToDateHold = std::chrono::hours(1); // upToDateFallsBackToIdle shortens it
        return config;
    }

    // Publishes the release in the service's update folder, as the row describes it.
    void publish(const Release &release)
    {
        // A new name for each call, so an archive from an earlier row is never the one downloaded.
        // latest.json keeps its name and is replaced or removed.
        const QString name = QStringLiteral("ParlinoOnline-row%1.tar.gz").arg(++m_row);
        const QString archive = updatesFolder() + QLatin1Char('/') + name;
        // A failed QVERIFY here returns from publish() alone and not from the test that called it;
        // release() looks at currentTestFailed() for that reason.
        QVERIFY(writeTarGz(archive, release.entries));
        QString error;
        // Signed from the file on disk, before the tampering below. Done the other way round, the
        // signature would match the changed bytes and the rows for a changed or truncated archive
        // would hold a valid release.
        const QByteArray signature =
            signFile(release.signWithWrongKey ? *m_wrongKey : *m_key, archive, release.signedVersion, &error);
        QVERIFY2(!signature.isEmpty(), qPrintable(error));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Flips the lowest bit of the middle byte. The length stays the same, so the size gives no
        // hint that the archive was changed.
        if (release.tamper == Release::Tamper::flipByte)
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x01);
        if (release.tamper == Release::Tamper::truncate)
            bytes.truncate(bytes.size() / 2);
        // readAll() has left the position at the end of the file. Without seek(0), the write after
        // resize(0) would start at that old offset and leave a run of zero bytes in front of the
        // archive.
        QVERIFY(file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size());
        file.close();

        // The url is a bare file name, to be resolved against the address of latest.json; the
        // scripted servers further down see such a name asked for under /static/updates/.
        QJsonObject manifest {{QStringLiteral("version"), release.manifestVersion},
                              {QStringLiteral("url"), name},
                              {QStringLiteral("notes"), QStringLiteral("修复若干问题")},
                              {QStringLiteral("signature"), QString::fromUtf8(signature)}};
        switch (release.manifest) {
        case Release::Manifest::normal:
            break;
        case Release::Manifest::missing:
            // There may be no latest.json yet, for instance when this row is run by itself, so a
            // failed removal does not fail the row. The return matters: going on would write the
            // manifest again.
            QVERIFY(QFile::remove(updatesFolder() + QStringLiteral("/latest.json")) || true);
            return;
        case Release::Manifest::huge:
            // 70 * 1024 = 71680 ASCII characters, one byte each in the JSON. The manifest stays
            // well-formed, so it is its size that has to end the check.
            manifest.insert(QStringLiteral("notes"), QString(70 * 1024, u'x'));
            break;
        case Release::Manifest::unsigned_:
            manifest.remove(QStringLiteral("signature"));
            break;
        case Release::Manifest::archiveMissing:
            manifest.insert(QStringLiteral("url"), QStringLiteral("ParlinoOnline-gone.tar.gz"));
            break;
        case Release::Manifest::remoteHttp:
            // The .invalid domain is reserved and never resolves, so this row cannot reach a real
            // host whatever the manager does. The expected message is about the address, which
            // tells a refusal up front from a failed connection.
            manifest.insert(QStringLiteral("url"), QString(QStringLiteral("http://updates.example.invalid/") + name));
            break;
        }
        // Written last, when the archive it names is complete and signed, so the manifest does not
        // point at a half-written file.
        QVERIFY(writeFile(updatesFolder() + QStringLiteral("/latest.json"), QJsonDocument(manifest).toJson()));
    }

    // What stands where the install's new trees are unpacked.
    static QStringList stagingFolders(const QString &home)
    {
        // The name pattern takes any suffix after .staged. The System and Hidden filters bring in
        // what a plain listing leaves out, such as links whose target is gone, so that leftovers
        // of any kind are counted. A missing lib folder gives an empty list.
        const QString lib = home + QStringLiteral("/.local/lib");
        QStringList found;
        for (const QString &name : QDir(lib).entryList({QStringLiteral("parlinoonline.staged*")},
                                                       QDir::AllEntries | QDir::System | QDir::Hidden))
            found << lib + QLatin1Char('/') + name;
        return found;
    }

    // The states in which a check the user asked for comes to rest. Idle is not among them, so a
    // silent check that fails or finds nothing new cannot be awaited with this: it leaves the
    // manager in idle.
    static bool settled(const UpdateManager &manager)
    {
        return manager.state() == State::readyToInstall || manager.state() == State::error
               || manager.state() == State::upToDate;
    }

private slots:
    // Makes what the tests share, in the order it is needed: the keys, the updates folder, then
    // the one service that stays up for the whole run and keeps its data in the temporary folder
    // as well.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        m_key = makeKey(m_dir.path(), QStringLiteral("release"), &error);
        QVERIFY2(m_key, qPrintable(error));
        m_wrongKey = makeKey(m_dir.path(), QStringLiteral("stranger"), &error);
        QVERIFY2(m_wrongKey, qPrintable(error));
        QVERIFY(QDir().mkpath(updatesFolder()));
        QVERIFY2(m_service.start({QStringLiteral("--updates-dir"), updatesFolder(), QStringLiteral("--data-dir"),
                                  m_dir.filePath(QStringLiteral("service-data"))}),
                 qPrintable(m_service.errorString()));
    }

    // The expected value is true only when the candidate is strictly newer; equal versions give
    // false, whichever of the two is written longer.
    void compareVersions_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        // Pieces are compared as numbers. As text, "1.10.0" would sort before "1.9.9" because '1'
        // comes before '9'.
        QTest::newRow("1.10.0 > 1.9.9") << "1.10.0" << "1.9.9" << true;
        // A piece that is not there counts as 0. This row and the next try the shorter version on
        // each side.
        QTest::newRow("1.2 == 1.2.0") << "1.2" << "1.2.0" << false;
        QTest::newRow("1.2.0 == 1.2") << "1.2.0" << "1.2" << false;
        QTest::newRow("2 > 1.99.99") << "2" << "1.99.99" << true;
        QTest::newRow("older") << "0.9.0" << "1.0.0" << false;
        // Without its empty piece "1..3" reads as 1.3 and is newer than 1.2. Were the empty piece
        // taken as 0, it would read as 1.0.3 and be older.
        QTest::newRow("empty pieces dropped") << "1..3" << "1.2" << true;
        QTest::newRow("non-numbers dropped") << "2.0.x" << "2.0" << false;
        // The split is at the dots, so the pieces are "1" and "3-beta". The second is no number
        // and is dropped, and what is left, 1, is older than 1.2. A version with such a suffix is
        // thus not offered as newer.
        QTest::newRow("3-beta dropped") << "1.3-beta" << "1.2" << false;
    }

    void compareVersions()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(UpdateManager::compareVersions(candidate, current), newer);
    }

    // Each row gives a release, the state the check must end in, the message for the user and the
    // start of a log line. Many rows share the message 更新包损坏, so it is the log line that proves
    // the intended check refused the release and not another one.
    void release_data()
    {
        QTest::addColumn<Release>("release");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged"); // the line that says which check ended it

        // The texts that several rows expect. They are beginnings of log lines; release() searches
        // for them as substrings, so a row can add as much detail as it wants to pin down.
        const QString damaged = QStringLiteral("更新包损坏");
        const QString badSignature = QStringLiteral("[Update] 签名校验失败: ");
        const QString badManifest = QStringLiteral("[Update] 解析 latest.json 失败");
        const QString unsafe = QStringLiteral("[Update] 更新包不安全或已损坏: unsafe path in the archive: ");
        const QString linkInside = QStringLiteral("[Update] 更新包不安全或已损坏: the archive holds a link or a special file: ");
        QTest::newRow("good") << Release {goodTree()} << State::readyToInstall << QString()
            << QStringLiteral("[Update] 解压成功，准备安装");
        Release release {goodTree()};
        release.tamper = Release::Tamper::flipByte;
        QTest::newRow("one byte changed") << release << State::error << damaged
            << badSignature + QStringLiteral("the signature does not match the archive");
        // Built anew for each row. The variable is reused, so without this the change made for the
        // row before would carry over and two faults would be tested at once.
        release = Release {goodTree()};
        release.signWithWrongKey = true;
        QTest::newRow("wrong key") << release << State::error << damaged
            << badSignature + QStringLiteral("signed with an unknown key");
        release = Release {goodTree()};
        // Both versions are lowered, so the release is consistent and properly signed, merely
        // older than the installed 1.0.0. It ends as up to date and not as an error: a valid
        // signature does not make a downgrade acceptable.
        release.signedVersion = release.manifestVersion = QStringLiteral("0.9.0");
        QTest::newRow("older signed version") << release << State::upToDate << QString()
            << QStringLiteral("[Update] 已是最新版本: 1.0.0");
        release = Release {goodTree()};
        // The manifest still says 2.0.0 while the signature says 1.5.0. This keeps a genuinely
        // signed older archive from being announced under a newer number; the log names the
        // version that was signed.
        release.signedVersion = QStringLiteral("1.5.0");
        QTest::newRow("signed for another version") << release << State::error << damaged
            << badSignature + QStringLiteral("signed for another version (ParlinoOnline 1.5.0)");
        release = Release {goodTree()};
        release.manifest = Release::Manifest::unsigned_;
        QTest::newRow("no signature") << release << State::error << damaged
            << badSignature + QStringLiteral("the manifest carries no valid signature");
        release = Release {goodTree()};
        // The server does answer here, with a 404, so the user is told of a bad server response
        // and not of a network error. The log line is the same as for a manifest that cannot be
        // parsed.
        release.manifest = Release::Manifest::missing;
        QTest::newRow("manifest 404") << release << State::error << QStringLiteral("服务器响应异常") << badManifest;
        release = Release {goodTree()};
        release.manifest = Release::Manifest::archiveMissing;
        QTest::newRow("archive 404") << release << State::error << QStringLiteral("下载失败: HTTP 404")
            << QStringLiteral("[Update] 下载失败: HTTP 404");
        release = Release {goodTree()};
        // Half of the archive is missing, yet the expected line is about the signature and not
        // about a damaged archive: the bytes are verified before the unpacking could notice.
        release.tamper = Release::Tamper::truncate;
        QTest::newRow("truncated") << release << State::error << damaged
            << badSignature + QStringLiteral("the signature does not match the archive");
        release = Release {goodTree()};
        // Less than the archive's own size, so the download has to stop at the bound. The number
        // appears in the message as well.
        release.maxArchiveBytes = 100;
        QTest::newRow("oversized archive") << release << State::error
            << QStringLiteral("下载失败: larger than 100 bytes") << QStringLiteral("[Update] 下载失败: larger than 100 bytes");
        release = Release {goodTree()};
        release.manifest = Release::Manifest::huge;
        QTest::newRow("oversized manifest") << release << State::error << QStringLiteral("服务器响应异常") << badManifest;
        release = Release {goodTree()};
        // The expected log text ends after the host's slash because the archive name that follows
        // contains the row number.
        release.manifest = Release::Manifest::remoteHttp;
        QTest::newRow("plain http to another host") << release << State::error << QStringLiteral("下载地址无效")
            << QStringLiteral("[Update] 下载地址无效: http://updates.example.invalid/");
        // From <lib>/<staged>/bin the three steps up lead to the staged folder, to .local/lib and
        // to .local, so a program that followed the path would write .local/escaped in the home.
        // release() looks for exactly that file.
        QTest::newRow("../ entry")
            << withEntries({{"./bin/../../../escaped", TestEntry::Kind::file, "x", false}}) << State::error
            << damaged << unsafe + QStringLiteral("./bin/../../../escaped");
        // The path lies in the test's temporary folder, so a program that did write it would do so
        // where release() can look for it and where it is removed with the rest.
        QTest::newRow("absolute entry")
            << withEntries({{QFile::encodeName(m_dir.filePath(QStringLiteral("absolute-escape"))), TestEntry::Kind::file,
                             "x", false}})
            << State::error << damaged << unsafe + m_dir.filePath(QStringLiteral("absolute-escape"));
        // The third field of a link entry is its target. The log names the entry without its
        // leading "./", whereas an unsafe path is logged as it stands in the archive.
        QTest::newRow("symlink entry")
            << withEntries({{"./share/link", TestEntry::Kind::symlink, "/etc/passwd", false}}) << State::error
            << damaged << linkInside + QStringLiteral("share/link");
        // The target is a regular file of the same archive, so nothing points outside the tree.
        // Links are refused for what they are, not for where they lead.
        QTest::newRow("hard link entry")
            << withEntries({{"./share/hard", TestEntry::Kind::hardlink, "./bin/parlinoonline", false}}) << State::error
            << damaged << linkInside + QStringLiteral("share/hard");
        // Signed correctly and unpacked without trouble; the fault is found only in the finished
        // tree. As with the other errors, release() then expects the staging folder to be gone.
        QTest::newRow("no executable in the tree")
            << Release {{{"./share/readme", TestEntry::Kind::file, "x", false}}} << State::error << damaged
            << QStringLiteral("[Update] 解压后未找到 bin/parlinoonline");
    }

    // Runs one row against the real service: publishes the release, checks for it as a user would,
    // and compares state, message and log line. It then looks at the disk, where the installed
    // tree must be the old one in each row and a staged tree may exist only for a release that is
    // ready.
    void release()
    {
        QFETCH(Release, release);
        QFETCH(State, state);
        QFETCH(QString, message);
        QFETCH(QString, logged);

        publish(release);
        // The QVERIFY checks inside publish() cannot end this function, so it has to ask. Going on
        // would test whatever the previous row had published.
        if (QTest::currentTestFailed())
            return;
        const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(m_row));
        auto installation = installIn(home);
        // A precondition for the rest: an install that cannot be updated would be turned away as a
        // development build before the release is looked at.
        QVERIFY(installation->isUpdatable());
        UpdateManagerConfig config = configFor(installation, m_dir.filePath(QStringLiteral("scratch-%1").arg(m_row)));
        config.maxArchiveBytes = release.maxArchiveBytes;
        UpdateManager manager(m_proxy, config);
        // The log is shared by the whole run and several rows expect the same line, so the test
        // compares counts. Merely finding the text could be satisfied by an earlier row.
        const qsizetype loggedBefore = debugLogText().count(logged);

        manager.checkForUpdates(false);
        // The state changes within the call itself, before the event loop runs. This is also what
        // keeps later waits from mistaking the starting state for a result.
        QCOMPARE(manager.state(), State::checking);
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
        QCOMPARE(manager.state(), state);
        QCOMPARE(manager.errorMessage(), message);
        QVERIFY2(debugLogText().count(logged) > loggedBefore, qPrintable(logged));

        const QString root = UserPrefixInstallation::rootFor(home);
        // The installed tree is never touched before install().
        QFile installed(root + QStringLiteral("/bin/parlinoonline"));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), QByteArray("#!old build\n"));
        // The two places where the rows with a climbing and an absolute path would have put their
        // file. They are looked at in all rows, since no release may write there.
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.local/escaped")));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("absolute-escape"))));
        if (state == State::readyToInstall) {
            QVERIFY(manager.hasUpdate());
            QCOMPARE(manager.latestVersion(), QStringLiteral("2.0.0"));
            QCOMPARE(manager.releaseNotes(), QStringLiteral("修复若干问题"));
            const QStringList staged = stagingFolders(home);
            // Exactly one: the new tree lies complete beside the installed one and waits for
            // install().
            QCOMPARE(staged.size(), 1);
            QFile fresh(staged.first() + QStringLiteral("/bin/parlinoonline"));
            QVERIFY(fresh.open(QIODevice::ReadOnly));
            QCOMPARE(fresh.readAll(), QByteArray("#!new build\n"));
            // The permission has to come from the archive entry, which goodTree() marks as
            // executable; a tree that lost it could not be started after the swap.
            QVERIFY(QFileInfo(fresh).isExecutable());
        } else {
            // Nothing unpacked is left behind, and nothing was unpacked before the signature held.
            QCOMPARE(stagingFolders(home), QStringList());
        }
    }

    // The check goes to the service address as it stands when it runs: the
    // start-up rewrites it (PARLINO_SERVICE_BASE, the port) after the manager is made.
    void checksAtTheCurrentServiceAddress()
    {
        Release release {goodTree()};
        // The same version as the installed one, so the check is over after the manifest and no
        // archive is downloaded.
        release.signedVersion = release.manifestVersion = QStringLiteral("1.0.0");
        publish(release);
        // A proxy of its own, because configFor() below resets the base of m_proxy and the dead
        // address has to be in place while the manager is made.
        Settings settings(m_dir.filePath(QStringLiteral("address-settings.conf")));
        APIProxy proxy(settings);
        QTcpServer closed; // the previous run's address, where nothing answers any more
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        proxy.setServerBase(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        // Listening first and closing afterwards gives a port that was free a moment ago. The port
        // has to be read before close(), since a server that is not listening reports 0.
        closed.close();
        UpdateManagerConfig config = configFor(installIn(m_dir.filePath(QStringLiteral("address-home"))),
                                               m_dir.filePath(QStringLiteral("address-scratch")));
        UpdateManager manager(proxy, config);
        // Set after the manager exists. A manager that had kept the address from its construction
        // would ask the closed port and end in an error instead of upToDate.
        proxy.setServerBase(m_service.httpBase());
        manager.checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
        QCOMPARE(manager.state(), State::upToDate);
    }

    // Follows the states by signal instead of polling, because upToDate lasts only 20 ms here and
    // a poll could miss it.
    void upToDateFallsBackToIdle()
    {
        Release release {goodTree()};
        release.signedVersion = release.manifestVersion = QStringLiteral("1.0.0");
        publish(release);
        UpdateManagerConfig config = configFor(installIn(m_dir.filePath(QStringLiteral("current-home"))),
                                               m_dir.filePath(QStringLiteral("current-scratch")));
        config.upToDateHold = std::chrono::milliseconds(20);
        UpdateManager manager(m_proxy, config);
        QList<State> states;
        connect(&manager, &UpdateManager::stateChanged, this, [&] { states << manager.state(); });
        manager.checkForUpdates(false);
        // Idle is also the state before the check, but checkForUpdates() has already moved on to
        // checking when it returns, so this waits for the way back and not for the start.
        QTRY_COMPARE_WITH_TIMEOUT(manager.state(), State::idle, 30000);
        // The exact sequence, so a state signalled twice or an additional one in between fails as
        // well.
        QCOMPARE(states, (QList<State> {State::checking, State::upToDate, State::idle}));
        QVERIFY(debugLogText().contains(QStringLiteral("[Update] 已是最新版本: 1.0.0")));
    }

    // The signature is checked before anything is unpacked.
    void noUnpackingBeforeVerification()
    {
        // Two faults in one release: an entry that climbs out of the tree and a signature by an
        // untrusted key. Each of them alone ends in 更新包损坏, so the message cannot tell which check
        // came first.
        Release release = withEntries({{"./bin/../../../escaped", TestEntry::Kind::file, "x", false}});
        release.signWithWrongKey = true;
        publish(release);
        const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(m_row));
        UpdateManager manager(m_proxy, configFor(installIn(home), m_dir.filePath(QStringLiteral("scratch-%1").arg(m_row))));
        manager.checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
        QCOMPARE(manager.errorMessage(), QStringLiteral("更新包损坏"));
        QVERIFY(debugLogText().contains(QStringLiteral("[Update] 签名校验失败: signed with an unknown key")));
    }

    // A build tree or a system package is not replaced, even when the
    // service announces a release.
    void developmentBuild()
    {
        // A good, newer release is on offer, so that nothing but the kind of installation can be
        // the reason for not taking it.
        publish(Release {goodTree()});
        const QString home = m_dir.filePath(QStringLiteral("dev-home"));
        // The executable is the running test program, which lies outside the tree of this home.
        // That makes the installation one that is not updatable and the manager a development
        // build.
        UpdateManagerConfig config = configFor(
            std::make_shared<UserPrefixInstallation>(home, QCoreApplication::applicationFilePath()),
            m_dir.filePath(QStringLiteral("dev-scratch")));
        UpdateManager manager(m_proxy, config);
        QVERIFY(manager.isDevBuild());
        manager.observeServiceNotices(NotificationCenter::shared());
        const QString skipped = QStringLiteral("[Update] 开发版本，跳过自动更新检测");
        const qsizetype skips = debugLogText().count(skipped);
        NotificationCenter::shared().post(QStringLiteral("UpdateAvailable"));
        // Compared right after the post, without running the event loop: the notice is handled
        // within post(). The launch check below is likewise refused on the spot, without waiting
        // for its delay.
        QCOMPARE(debugLogText().count(skipped), skips + 1);
        QCOMPARE(manager.state(), State::idle);
        manager.checkOnLaunch();
        QCOMPARE(debugLogText().count(skipped), skips + 2);
        // Asked for by the user, so it has to answer with an error. The notice and the launch
        // check above are silent and leave the state at idle.
        manager.checkForUpdates(false);
        QCOMPARE(manager.state(), State::error);
        QCOMPARE(manager.errorMessage(), QStringLiteral("开发版本不支持自动更新"));
    }

    // The service's "UpdateAvailable" notice runs a silent check, which
    // prepares a newer release; a check while it is ready does nothing.
    void serviceNoticeStartsSilentCheck()
    {
        publish(Release {goodTree()});
        const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(m_row));
        UpdateManager manager(m_proxy, configFor(installIn(home), m_dir.filePath(QStringLiteral("scratch-%1").arg(m_row))));
        manager.observeServiceNotices(NotificationCenter::shared());
        QSignalSpy changes(&manager, &UpdateManager::stateChanged);
        NotificationCenter::shared().post(QStringLiteral("UpdateAvailable"));
        QTRY_COMPARE_WITH_TIMEOUT(manager.state(), State::readyToInstall, 30000);
        QVERIFY(!changes.isEmpty());
        // A check that did start would show as checking by the time the call returns, so comparing
        // the state at once is enough.
        manager.checkForUpdates(false);
        QCOMPARE(manager.state(), State::readyToInstall);
    }

    // An updatable install checks silently a moment after launch.
    void launchCheck()
    {
        publish(Release {goodTree()});
        const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(m_row));
        UpdateManagerConfig config = configFor(installIn(home), m_dir.filePath(QStringLiteral("scratch-%1").arg(m_row)));
        config.launchDelay = std::chrono::milliseconds(10);
        UpdateManager manager(m_proxy, config);
        QVERIFY(!manager.isDevBuild());
        manager.checkOnLaunch();
        // The delay runs in the event loop, which has not been entered since the call, so the
        // check cannot have started yet however short the delay is.
        QCOMPARE(manager.state(), State::idle);
        QTRY_COMPARE_WITH_TIMEOUT(manager.state(), State::readyToInstall, 30000);
    }

    // A build without a release key (the key set given here is empty, as the
    // built-in one is until a developer commits a key): no release could ever
    // be accepted, so nothing is asked for or downloaded, and the log says so once.
    void noReleaseKeyNoCheck()
    {
        // Answers whatever is asked and keeps a list of the requests. The answer itself does not
        // matter; the test is that the list stays empty.
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &) {
            return ScriptedHttpServer::reply(200, "{}");
        });
        const QString home = m_dir.filePath(QStringLiteral("keyless-home"));
        UpdateManagerConfig config = configFor(installIn(home), m_dir.filePath(QStringLiteral("keyless-scratch")));
        // After configFor(), which has just pointed the shared proxy at the real service. In the
        // other order the requests would go there and the empty list would prove nothing.
        m_proxy.setServerBase(QString::fromLatin1(server.base()));
        config.trustedKeys = QList<UpdatePublicKey> {};
        // Short enough for a scheduled launch check to fall due well within the 200 ms wait below.
        config.launchDelay = std::chrono::milliseconds(1);
        UpdateManager manager(m_proxy, config);
        manager.observeServiceNotices(NotificationCenter::shared());
        const QString said = QStringLiteral("[Update] 此版本未内置发布签名公钥，不检查也不下载更新");
        const qsizetype before = debugLogText().count(said);
        // Six attempts in total: the launch check, three notices, downloadAndInstall() and the
        // user's check. Between them they may log the line once, and only the last has to report
        // an error.
        manager.checkOnLaunch();
        for (int i = 0; i < 3; ++i)
            NotificationCenter::shared().post(QStringLiteral("UpdateAvailable"));
        manager.downloadAndInstall();
        manager.checkForUpdates(false);
        QCOMPARE(manager.state(), State::error);
        QCOMPARE(manager.errorMessage(), QStringLiteral("此版本不支持自动更新"));
        QTest::qWait(200); // the launch check's delay has passed; nothing may have been asked since
        QVERIFY(server.requests().isEmpty());
        QCOMPARE(debugLogText().count(said), before + 1);
    }

    // A hostile server answers the second manifest request with another
    // archive. However many notices and checks arrive, one check runs at a
    // time: the manifest is asked for once, the second archive never, and
    // the staged tree is the verified release's.
    void oneCheckAtATime_data()
    {
        QTest::addColumn<int>("notices");
        QTest::addColumn<bool>("userChecksToo");
        QTest::newRow("two notices") << 2 << false;
        QTest::newRow("a flood of notices") << 5000 << false;
        QTest::newRow("a notice, then the user's check") << 1 << true;
    }

    void oneCheckAtATime()
    {
        QFETCH(int, notices);
        QFETCH(bool, userChecksToo);
        // This test does not call publish(), so it raises the row number itself to get a folder of
        // its own.
        const QString folder = m_dir.filePath(QStringLiteral("switch-%1").arg(++m_row));
        QVERIFY(QDir().mkpath(folder));
        const QString good = folder + QStringLiteral("/good.tar.gz");
        const QString other = folder + QStringLiteral("/other.tar.gz");
        QVERIFY(writeTarGz(good, goodTree()));
        // A sound archive whose program has other contents. Were it staged in place of the signed
        // one, the comparison at the end would show it.
        QVERIFY(writeTarGz(other, {{"./bin/parlinoonline", TestEntry::Kind::file, "#!not signed\n", true}}));
        QString error;
        // Made for good.tar.gz alone, although both manifests carry it.
        const QByteArray signature = signFile(*m_key, good, QStringLiteral("2.0.0"), &error);
        QVERIFY2(!signature.isEmpty(), qPrintable(error));
        QFile goodFile(good), otherFile(other);
        QVERIFY(goodFile.open(QIODevice::ReadOnly) && otherFile.open(QIODevice::ReadOnly));
        const QByteArray goodBytes = goodFile.readAll(), otherBytes = otherFile.readAll();

        // Counts the manifest requests and is captured by reference, like the archive bytes. These
        // variables are declared before the server, so they outlive it.
        int manifests = 0;
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &request) {
            if (request.path == "/static/updates/latest.json") {
                // The first request is told of the signed archive and each later one of the other,
                // under the same version and signature. A second manifest request would therefore
                // be the way to the wrong archive.
                const QString archive = ++manifests == 1 ? QStringLiteral("good.tar.gz") : QStringLiteral("other.tar.gz");
                return ScriptedHttpServer::reply(
                    200, QJsonDocument(QJsonObject {{QStringLiteral("version"), QStringLiteral("2.0.0")},
                                                    {QStringLiteral("url"), archive},
                                                    {QStringLiteral("signature"), QString::fromUtf8(signature)}})
                             .toJson());
            }
            if (request.path == "/static/updates/good.tar.gz")
                return ScriptedHttpServer::reply(200, goodBytes);
            if (request.path == "/static/updates/other.tar.gz")
                return ScriptedHttpServer::reply(200, otherBytes);
            return ScriptedHttpServer::reply(404, {});
        });
        const QString home = folder + QStringLiteral("/home");
        UpdateManagerConfig config = configFor(installIn(home), folder + QStringLiteral("/scratch"));
        m_proxy.setServerBase(QString::fromLatin1(server.base()));
        UpdateManager manager(m_proxy, config);
        manager.observeServiceNotices(NotificationCenter::shared());
        // Posted in one go, without entering the event loop, so the later notices meet a check
        // that is still waiting for its first answer.
        for (int i = 0; i < notices; ++i)
            NotificationCenter::shared().post(QStringLiteral("UpdateAvailable"));
        if (userChecksToo) {
            manager.checkForUpdates(false);
            // The silent check started by the notice is still running. The user's check joins it:
            // the state now shows checking, and the request list below proves that no second
            // manifest was fetched for it.
            QCOMPARE(manager.state(), State::checking);
        }
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
        QCOMPARE(manager.state(), State::readyToInstall);
        // The same number again, now with a release ready. The 100 ms after it give an unwanted
        // request time to reach the server before the list is read.
        for (int i = 0; i < notices; ++i)
            NotificationCenter::shared().post(QStringLiteral("UpdateAvailable"));
        QTest::qWait(100);

        QList<QByteArray> asked;
        for (const ScriptedHttpServer::Request &request : server.requests())
            asked << request.path;
        // Compares the whole list, so it covers the order, a repeated manifest and a request for
        // other.tar.gz in one step.
        QCOMPARE(asked, (QList<QByteArray> {"/static/updates/latest.json", "/static/updates/good.tar.gz"}));
        QCOMPARE(stagingFolders(home).size(), 1);
        QFile staged(stagingFolders(home).first() + QStringLiteral("/bin/parlinoonline"));
        QVERIFY(staged.open(QIODevice::ReadOnly));
        QCOMPARE(staged.readAll(), QByteArray("#!new build\n"));
    }

    // A server that answers late, never ends, or sends the client elsewhere:
    // each ends in a plain error (and, under valgrind or AddressSanitizer,
    // without touching a reply after it is gone).
    void hostileManifest_data()
    {
        QTest::addColumn<QByteArray>("answer"); // "silence", "endless", or a Location to redirect to
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        // A time limit is reported as a network error. A server that does answer, but with
        // something that cannot be used, is reported as a bad server response, as in the next row.
        QTest::newRow("no answer within the limit") << QByteArray("silence") << QStringLiteral("网络错误")
                                                    << QStringLiteral("[Update] 检查更新失败: ");
        QTest::newRow("endless manifest") << QByteArray("endless") << QStringLiteral("服务器响应异常")
                                          << QStringLiteral("[Update] 解析 latest.json 失败");
        // Each byte arrives in good time, but the manifest as a whole does not. The row makes sure
        // that the limit covers the whole transfer and not just the silence between two bytes.
        QTest::newRow("manifest a byte at a time") << QByteArray("trickle") << QStringLiteral("网络错误")
                                                   << QStringLiteral("[Update] 检查更新失败: ");
        // The first address is plain http on the local machine; the redirect leads to plain http
        // on another host. The reserved .invalid name keeps a followed redirect from reaching
        // anyone.
        QTest::newRow("redirect to plain http elsewhere")
            << QByteArray("http://updates.example.invalid/latest.json") << QStringLiteral("网络错误")
            << QStringLiteral("[Update] 检查更新失败: ");
        QTest::newRow("redirect to another scheme") << QByteArray("ftp://127.0.0.1/latest.json")
                                                    << QStringLiteral("服务器响应异常")
                                                    << QStringLiteral("[Update] 解析 latest.json 失败");
    }

    // Each row's server gives the same answer to each request. The test expects an error after a
    // single request and then starts a second check, to show that the first has left nothing that
    // blocks the manager.
    void hostileManifest()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        ScriptedHttpServer server([answer](const ScriptedHttpServer::Request &) {
            if (answer == "silence")
                return ScriptedHttpServer::silence();
            if (answer == "endless")
                return ScriptedHttpServer::endless();
            // The JSON is 19 characters, padded with spaces to 48; at 250 ms a byte that makes 48
            // * 250 = 12000 ms. Its version equals the installed one, so a check that waited for
            // the end would come out as upToDate and fail the test.
            if (answer == "trickle") // a good manifest, 12 s long
                return ScriptedHttpServer::trickle(ScriptedHttpServer::reply(200, QByteArray(R"({"version":"1.0.0"})").leftJustified(48)), 250);
            return ScriptedHttpServer::redirect(answer);
        });
        const QString home = m_dir.filePath(QStringLiteral("hostile-%1").arg(++m_row));
        UpdateManagerConfig config = configFor(installIn(home), home + QStringLiteral("-scratch"));
        m_proxy.setServerBase(QString::fromLatin1(server.base()));
        if (answer == "silence") // the other rows end on their own, however slow the machine
            config.manifestTimeout = std::chrono::milliseconds(500);
        // Eight times the 250 ms between two bytes and a sixth of the 12 s total. A timer
        // restarted by each byte would not fire, while a limit on the whole transfer does.
        if (answer == "trickle") // far longer than the pauses between the bytes
            config.manifestTimeout = std::chrono::milliseconds(2000);
        UpdateManager manager(m_proxy, config);
        const qsizetype before = debugLogText().count(logged);
        manager.checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
        QCOMPARE(manager.state(), State::error);
        QCOMPARE(manager.errorMessage(), message);
        QVERIFY(debugLogText().count(logged) > before);
        // A failed check is not repeated by itself.
        QCOMPARE(server.requests().size(), 1);
        // The manager is free again.
        manager.checkForUpdates(false);
        QCOMPARE(manager.state(), State::checking);
        // Lets the second check finish while the server is still there to answer it.
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
    }

    // A download that fails on the way is a network failure, also after a
    // status line: the transfer cut short, or the TLS of a redirect's target.
    void downloadFailsOnTheWay_data()
    {
        QTest::addColumn<QString>("row"); // "cut", "tls"
        QTest::newRow("transfer cut after its status line") << "cut";
        QTest::newRow("TLS fails after a redirect") << "tls";
    }

    void downloadFailsOnTheWay()
    {
        QFETCH(QString, row);
        // A plain TCP server. The client is sent to it by an https address, so the handshake fails
        // on the text it gets back.
        QTcpServer notTls; // answers a TLS greeting with plain text
        QVERIFY(notTls.listen(QHostAddress::LocalHost));
        connect(&notTls, &QTcpServer::newConnection, &notTls, [&notTls] {
            while (QTcpSocket *socket = notTls.nextPendingConnection()) {
                // disconnectFromHost() sends what is still waiting to be written before it closes.
                // The disconnected signal thus comes later, which is why the socket can still be
                // connected to its deletion after the call.
                socket->write("HTTP/1.1 400 not TLS\r\n\r\n");
                socket->disconnectFromHost();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // The signature is a mere placeholder: both rows fail during the download, before there is
        // an archive to verify.
        const QByteArray manifest =
            QJsonDocument(QJsonObject {{QStringLiteral("version"), QStringLiteral("2.0.0")},
                                       {QStringLiteral("url"), QStringLiteral("release.tar.gz")},
                                       {QStringLiteral("signature"), QStringLiteral("untrusted comment: x")}})
                .toJson();
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &request) {
            if (request.path == "/static/updates/latest.json")
                return ScriptedHttpServer::reply(200, manifest);
            // Announces 100000 bytes and delivers 5000. The status line alone looks like success,
            // so the shortfall has to be noticed in the transfer.
            if (row == QLatin1String("cut"))
                return ScriptedHttpServer::Answer {ScriptedHttpServer::Answer::Kind::bytes,
                                                   "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(5000, 'z')};
            return ScriptedHttpServer::redirect("https://127.0.0.1:" + QByteArray::number(notTls.serverPort()) + "/release.tar.gz");
        });
        const QString home = m_dir.filePath(QStringLiteral("on-the-way-%1").arg(++m_row));
        UpdateManagerConfig config = configFor(installIn(home), home + QStringLiteral("-scratch"));
        m_proxy.setServerBase(QString::fromLatin1(server.base()));
        UpdateManager manager(m_proxy, config);
        manager.checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
        QCOMPARE(manager.state(), State::error);
        QVERIFY2(manager.errorMessage().startsWith(QStringLiteral("下载失败: ")), qPrintable(manager.errorMessage()));
        // An archive that is not found is reported as "HTTP 404". Here no status is at fault, in
        // the first row it was even 200, so the message must not blame one.
        QVERIFY2(!manager.errorMessage().contains(QStringLiteral("HTTP")), qPrintable(manager.errorMessage()));
        QCOMPARE(stagingFolders(home), QStringList());
    }

    // What an earlier update left where new trees are unpacked goes first: a
    // tree whose process has gone, a file, or a link (never what the link
    // points at). A tree another process still unpacks into stays.
    void leftoverStagingIsRemoved_data()
    {
        QTest::addColumn<QString>("leftover"); // "tree", "file", "link", "another's"
        QTest::newRow("a tree") << "tree";
        QTest::newRow("a file") << "file";
        QTest::newRow("a link to a folder") << "link";
        QTest::newRow("another process's tree") << "another's";
    }

    void leftoverStagingIsRemoved()
    {
        QFETCH(QString, leftover);
        publish(Release {goodTree()});
        const QString home = m_dir.filePath(QStringLiteral("leftover-%1").arg(m_row));
        std::shared_ptr<UserPrefixInstallation> installation = installIn(home);
        const QString root = UserPrefixInstallation::rootFor(home);
        // Matches the pattern of stagingFolders(), so a leftover that was not removed is counted
        // below. The last row replaces this name with the folder it is given.
        QString staged = root + QStringLiteral(".staged-leftover");
        const QString elsewhere = home + QStringLiteral("-elsewhere");
        // The target of the link row, outside the home. Its file shows afterwards whether the link
        // itself was removed or its contents were deleted through it.
        QVERIFY(writeFile(elsewhere + QStringLiteral("/keep.txt"), "keep"));
        // Declared outside the branches so that it lives to the end of the test. A folder prepared
        // by it is then still held while the manager cleans up.
        std::shared_ptr<UserPrefixInstallation> other = installIn(home); // as another process would
        QString error;
        if (leftover == QLatin1String("tree"))
            QVERIFY(writeFile(staged + QStringLiteral("/bin/old"), "old"));
        else if (leftover == QLatin1String("file"))
            QVERIFY(writeFile(staged, "a file"));
        else if (leftover == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere, staged));
        else
            QVERIFY2(!(staged = other->prepareStagingFolder(&error)).isEmpty(), qPrintable(error));
        UpdateManager manager(m_proxy, configFor(installation, home + QStringLiteral("-scratch")));
        manager.checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
        QCOMPARE(manager.state(), State::readyToInstall);
        QStringList folders = stagingFolders(home);
        // removeOne() checks that the other's folder is still there and takes it off the list at
        // the same time, so in each row a single folder, the new one, has to remain.
        if (leftover == QLatin1String("another's"))
            QVERIFY(folders.removeOne(staged));
        QCOMPARE(folders.size(), 1);
        // isDir() follows links and would be true for a link to a folder, so the second condition
        // is needed to show that a real folder has taken its place.
        QVERIFY(QFileInfo(folders.first()).isDir() && !QFileInfo(folders.first()).isSymLink());
        QVERIFY(QFileInfo::exists(folders.first() + QStringLiteral("/bin/parlinoonline")));
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files), QStringList {QStringLiteral("keep.txt")});
    }

    // Two checks at once, as two sessions of one user run them (one home, one
    // scratch folder): each unpacks into a folder of its own, whole, and only
    // while no other process stages or swaps a tree of the install.
    void twoChecksAtOnce()
    {
        publish(Release {goodTree()});
        const QString home = m_dir.filePath(QStringLiteral("two-%1").arg(m_row));
        const QString scratch = home + QStringLiteral("-scratch");
        std::shared_ptr<UserPrefixInstallation> holder = installIn(home);
        QString error;
        // A third installation object takes the update lock without waiting, before either manager
        // starts. Both can then download but not unpack.
        QVERIFY2(holder->lockUpdates(std::chrono::milliseconds(0), &error), qPrintable(error));
        // Frees the lock if a check fails and the function returns early. On the regular way it is
        // dismissed just before the explicit unlock, so that the lock is not released twice.
        auto unlock = qScopeGuard([&holder] { holder->unlockUpdates(); });
        UpdateManager first(m_proxy, configFor(installIn(home), scratch));
        UpdateManager second(m_proxy, configFor(installIn(home), scratch));
        first.checkForUpdates(false);
        second.checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(QStringLiteral("[Update] 下载完成，开始解压")) >= 2, 30000);
        // Time in which an unpacking that ignored the lock would show itself. As long as the lock
        // is held, both managers stay in downloading and no staging folder may appear.
        QTest::qWait(1000);
        QCOMPARE(first.state(), State::downloading);
        QCOMPARE(second.state(), State::downloading);
        QCOMPARE(stagingFolders(home), QStringList());
        unlock.dismiss();
        holder->unlockUpdates();

        QTRY_VERIFY_WITH_TIMEOUT(settled(first) && settled(second), 30000);
        QCOMPARE(first.state(), State::readyToInstall);
        QCOMPARE(second.state(), State::readyToInstall);
        const QStringList folders = stagingFolders(home);
        // One folder for each manager. Two checks sharing a folder would leave one here, or two in
        // which the contents below are not whole.
        QCOMPARE(folders.size(), 2);
        for (const QString &folder : folders) {
            QFile program(folder + QStringLiteral("/bin/parlinoonline"));
            QVERIFY(program.open(QIODevice::ReadOnly));
            QCOMPARE(program.readAll(), QByteArray("#!new build\n"));
            QCOMPARE(QFileInfo(folder + QStringLiteral("/share/parlinoonline/notes.txt")).size(), 20000);
        }
    }

    // The download is bounded before anything is checked: an answer that
    // announces more than a release can be is refused before its body (the
    // default bound fits a real release), and a folder that fills says so.
    void archiveBounds_data()
    {
        QTest::addColumn<QString>("row"); // "announced", "full"
        QTest::addColumn<QString>("message");
        // 134217728 bytes are 128 MiB, the default of maxArchiveBytes, which the test takes from a
        // fresh config below. Changing that default means changing this text.
        QTest::newRow("announced past the bound") << "announced" << QStringLiteral("下载失败: larger than 134217728 bytes");
        QTest::newRow("the folder fills") << "full" << QStringLiteral("下载失败: 空间不足");
    }

    void archiveBounds()
    {
        QFETCH(QString, row);
        QFETCH(QString, message);
        const QString folder = m_dir.filePath(QStringLiteral("bounds-%1").arg(++m_row));
        QString scratch = folder + QStringLiteral("/scratch");
        QVERIFY(QDir().mkpath(scratch));
        QString mounted;
        // Holds mounted by reference because the mount happens later; an empty name means there is
        // nothing to undo. Being declared before the server and the manager, the guard runs after
        // both are gone, so their files no longer keep the file system busy.
        const auto unmount = qScopeGuard([&mounted] {
            if (!mounted.isEmpty())
                QProcess::execute(QStringLiteral("umount"), {mounted});
        });
        if (row == QLatin1String("full")) {
            const QString small = folder + QStringLiteral("/small");
            QVERIFY(QDir().mkpath(small));
            // A file system of 64 KiB, against an archive answer of 256 KiB. Without the right to
            // mount, the row is skipped and does not fail.
            if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                           QStringLiteral("size=64k"), QStringLiteral("tmpfs"), small})
                != 0)
                QSKIP("mounting a small file system needs root");
            mounted = small;
            scratch = small + QStringLiteral("/scratch");
        }
        const QByteArray manifest = QJsonDocument(QJsonObject {{QStringLiteral("version"), QStringLiteral("2.0.0")},
                                                               {QStringLiteral("url"), QStringLiteral("a.tar.gz")},
                                                               {QStringLiteral("signature"), QStringLiteral("x")}})
                                        .toJson();
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &request) {
            if (request.path == "/static/updates/latest.json")
                return ScriptedHttpServer::reply(200, manifest);
            // 209715200 bytes are announced, above the bound of 134217728, but only three are in
            // the answer and they come a second apart. The refusal can therefore come only from
            // the announced length, not from what has arrived.
            if (row == QLatin1String("announced")) // 200 MiB announced, a byte a second sent
                return ScriptedHttpServer::trickle({ScriptedHttpServer::Answer::Kind::bytes,
                                                    "HTTP/1.1 200 X\r\nContent-Length: 209715200\r\n\r\nabc"},
                                                   1000);
            return ScriptedHttpServer::reply(200, QByteArray(256 * 1024, 'z'));
        });
        UpdateManagerConfig config = configFor(installIn(folder + QStringLiteral("/home")), scratch);
        m_proxy.setServerBase(QString::fromLatin1(server.base()));
        config.maxArchiveBytes = UpdateManagerConfig {}.maxArchiveBytes;
        UpdateManager manager(m_proxy, config);
        manager.checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
        QCOMPARE(manager.state(), State::error);
        QCOMPARE(manager.errorMessage(), message);
        // A refused or broken-off download must not leave a partial archive under its name in the
        // scratch folder.
        QVERIFY(!QFileInfo::exists(scratch + QStringLiteral("/ParlinoOnline.tar.gz")));
    }

    // A release that does not fit beside the installed tree: told as a full
    // disk, and nothing of it is left there.
    void stagingOnAFullDisk()
    {
        // 512 KiB of one repeated letter compress to very little, so the download fits easily; the
        // tree outgrows the 256 KiB disk only while it is unpacked.
        publish(withEntries({{"./share/parlinoonline/large.bin", TestEntry::Kind::file, QByteArray(512 * 1024, 'l'), false}}));
        const QString folder = m_dir.filePath(QStringLiteral("staging-full-%1").arg(m_row));
        const QString home = folder + QStringLiteral("/home");
        // Run before the mount because it creates .local/lib, which has to exist as the mount
        // point. What it writes is then hidden under the mounted disk.
        auto installation = installIn(home);
        const QString lib = home + QStringLiteral("/.local/lib");
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                       QStringLiteral("size=256k"), QStringLiteral("tmpfs"), lib})
            != 0)
            QSKIP("mounting a small file system needs root");
        // Declared before the manager, so the disk is unmounted after the manager has been
        // destroyed.
        const auto unmount = qScopeGuard([&lib] { QProcess::execute(QStringLiteral("umount"), {lib}); });
        // Puts the old program on the small disk and makes the installation object anew, since the
        // tree written before the mount can no longer be seen.
        installation = installIn(home); // on the small disk now
        UpdateManager manager(m_proxy, configFor(installation, folder + QStringLiteral("/scratch")));
        manager.checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
        QCOMPARE(manager.state(), State::error);
        // A text of its own, apart from the 下载失败: 空间不足 of a scratch folder that fills during the
        // download.
        QCOMPARE(manager.errorMessage(), QStringLiteral("磁盘空间不足"));
        QCOMPARE(stagingFolders(home), QStringList());
    }

    // A staged tree that is gone, no longer whole, or no longer the one this
    // process unpacked (another put its own in its place) is not swapped in:
    // the installed tree stays as it was.
    void failedSwapKeepsTheOldTree_data()
    {
        QTest::addColumn<QString>("change"); // "removed", "file gone", "replaced"
        QTest::newRow("removed") << "removed";
        QTest::newRow("a file gone") << "file gone";
        QTest::newRow("replaced by a copy") << "replaced";
    }

    // Prepares a good release, changes the staged tree behind the manager's back, then installs.
    // What has to hold between readyToInstall and the swap is that the tree is looked at again and
    // not taken on trust.
    void failedSwapKeepsTheOldTree()
    {
        QFETCH(QString, change);
        publish(Release {goodTree()});
        const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(m_row));
        UpdateManager manager(m_proxy, configFor(installIn(home), m_dir.filePath(QStringLiteral("scratch-%1").arg(m_row))));
        manager.checkForUpdates(false);
        QTRY_COMPARE_WITH_TIMEOUT(manager.state(), State::readyToInstall, 30000);
        const QString root = UserPrefixInstallation::rootFor(home);
        QCOMPARE(stagingFolders(home).size(), 1);
        const QString staged = stagingFolders(home).first();
        if (change == QLatin1String("removed")) {
            QVERIFY(QDir(staged).removeRecursively());
        } else if (change == QLatin1String("file gone")) {
            QVERIFY(QFile::remove(staged + QStringLiteral("/share/parlinoonline/notes.txt")));
        } else {
            // The original is moved aside and a new folder with the same files and contents takes
            // its name. Path and contents look right, so the tree has to be recognised as the
            // folder that was unpacked.
            QVERIFY(QDir().rename(staged, staged + QStringLiteral("-moved")));
            QVERIFY(writeFile(staged + QStringLiteral("/bin/parlinoonline"), "#!new build\n"));
            QVERIFY(writeFile(staged + QStringLiteral("/share/parlinoonline/notes.txt"), QByteArray(20000, 'n')));
        }

        // Counted before install(), as the rows of this test log the same lines. A refused swap
        // adds one to the first count and leaves the second as it was, since a program that was
        // not swapped in is not started.
        const qsizetype refusedBefore = debugLogText().count(QStringLiteral("[Update] 替换安装失败: "));
        const qsizetype startedBefore = debugLogText().count(QStringLiteral("[Update] 启动新版本失败: "));
        manager.install();
        QTRY_COMPARE_WITH_TIMEOUT(manager.state(), State::error, 30000);
        QCOMPARE(manager.errorMessage(), QStringLiteral("安装失败"));
        QFile installed(root + QStringLiteral("/bin/parlinoonline"));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), QByteArray("#!old build\n"));
        // installIn() creates nothing but bin, so a share folder in the installed tree could only
        // have come from the staged one.
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/share")));
        // Refused before the swap: nothing was started from it.
        QCOMPARE(debugLogText().count(QStringLiteral("[Update] 替换安装失败: ")), refusedBefore + 1);
        QCOMPARE(debugLogText().count(QStringLiteral("[Update] 启动新版本失败: ")), startedBefore);
    }

    // Without the update module (missing, or damaged), an install stops with
    // a clear error before anything is downloaded; the installed tree stays.
    void installWithoutTheUpdateModule_data()
    {
        QTest::addColumn<QByteArray>("moduleFile"); // empty: none
        QTest::addColumn<QString>("reason");
        // Both reasons are the beginnings of longer log lines; what follows them depends on the
        // row's folder.
        QTest::newRow("missing") << QByteArray() << QStringLiteral("libparlino_update.so not found in ");
        // The literal is split because a hex escape takes in as many hex digits as follow it, and
        // the E of ELF is one. The bytes start like a library, but there is nothing loadable
        // behind them.
        QTest::newRow("damaged") << QByteArray("\x7f" "ELF, but no library") << QStringLiteral("cannot load ");
    }

    // Checks for a good release with no usable module at hand. The failure has to come before the
    // download, so the test counts the log lines that mark its start and expects no new one.
    void installWithoutTheUpdateModule()
    {
        QFETCH(QByteArray, moduleFile);
        QFETCH(QString, reason);
        publish(Release {goodTree()});
        const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(m_row));
        const QString modules = m_dir.filePath(QStringLiteral("modules-%1").arg(m_row));
        QVERIFY(QDir().mkpath(modules));
        if (!moduleFile.isEmpty())
            QVERIFY(writeFile(modules + QStringLiteral("/libparlino_update.so"), moduleFile));
        UpdateManagerConfig config = configFor(installIn(home), m_dir.filePath(QStringLiteral("scratch-%1").arg(m_row)));
        // Searching is limited to the row's own folder, so a working module elsewhere on the
        // machine cannot be found in its place.
        config.moduleFolders = {modules};
        UpdateManager manager(m_proxy, config);
        const qsizetype downloadsBefore = debugLogText().count(QStringLiteral("[Update] 开始下载: "));

        manager.checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
        QCOMPARE(manager.state(), State::error);
        QCOMPARE(manager.errorMessage(), QStringLiteral("安装失败"));
        QVERIFY(debugLogText().contains(QStringLiteral("[Update] 无法加载更新组件: ") + reason));
        QCOMPARE(debugLogText().count(QStringLiteral("[Update] 开始下载: ")), downloadsBefore);
        const QString root = UserPrefixInstallation::rootFor(home);
        QVERIFY(!QFileInfo::exists(root + QStringLiteral(".staged")));
        QFile installed(root + QStringLiteral("/bin/parlinoonline"));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), QByteArray("#!old build\n"));
    }

    // The manifest's text reaches the log on one line: a version with a line
    // break cannot write a line of its own there.
    void manifestTextStaysOnItsLine()
    {
        // In the JSON the line breaks travel escaped and become real ones again when it is parsed.
        // The version imitates a log line of its own after the break, and the url tries the same.
        const QByteArray manifest =
            QJsonDocument(QJsonObject {{QStringLiteral("version"), QStringLiteral("2.0.0\n[Update] 已是最新版本: 9.9.9")},
                                       {QStringLiteral("url"), QStringLiteral("/gone\n[Update] forged.tar.gz")}})
                .toJson(QJsonDocument::Compact);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &request) {
            if (request.path == "/static/updates/latest.json")
                return ScriptedHttpServer::reply(200, manifest);
            return ScriptedHttpServer::reply(404, "gone");
        });
        const QString home = m_dir.filePath(QStringLiteral("one-line-%1").arg(++m_row));
        UpdateManagerConfig config = configFor(installIn(home), home + QStringLiteral("-scratch"));
        m_proxy.setServerBase(QString::fromLatin1(server.base()));
        UpdateManager manager(m_proxy, config);
        // Marks the end of the log so far; mid(before) later gives just the lines of this check.
        const qsizetype before = debugLogText().size();
        manager.checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 30000);
        const QString logged = debugLogText().mid(before);
        QVERIFY2(logged.contains(QStringLiteral("[Update] 发现新版本: 2.0.0\\u000a[Update] 已是最新版本: 9.9.9 (当前 1.0.0)")),
                 qPrintable(logged));
        // Every line is one the log wrote, with its time first.
        static const QRegularExpression written(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
        // A break that got through would make a line that begins with [Update] and has no time
        // such as [12:34:56] in front, which this pattern rejects.
        for (const QString &line : logged.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(written.match(line).hasMatch(), qPrintable(line));
    }

    // A fast sender that never ends, of the manifest or of the archive: the
    // bound ends the transfer at once, the connection closes, and what was
    // taken in is let go (the process does not grow with what is sent).
    void endlessFastDownload_data()
    {
        QTest::addColumn<QByteArray>("flooded"); // the path that never ends
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("bound");
        QTest::newRow("manifest") << QByteArray("/static/updates/latest.json") << QStringLiteral("服务器响应异常")
                                  << UpdateManagerConfig {}.maxManifestBytes;
        // 33554432 is 32 * 1024 * 1024, the value given to maxArchiveBytes below. The three places
        // have to agree.
        QTest::newRow("archive") << QByteArray("/a.tar.gz") << QStringLiteral("下载失败: larger than 33554432 bytes")
                                 << qint64(32) * 1024 * 1024;
    }

    // Measures from both ends that a transfer stops at its bound: the server counts the bytes it
    // got rid of, and the process watches its own peak memory.
    void endlessFastDownload()
    {
        QFETCH(QByteArray, flooded);
        QFETCH(QString, message);
        QFETCH(qint64, bound);
        const QByteArray manifest = QJsonDocument(QJsonObject {{QStringLiteral("version"), QStringLiteral("2.0.0")},
                                                               {QStringLiteral("url"), QStringLiteral("/a.tar.gz")},
                                                               {QStringLiteral("signature"), QStringLiteral("x")}})
                                        .toJson(QJsonDocument::Compact);
        // Takes the path to flood and a finished answer holding the manifest. In the archive row
        // that answer leads the check on to /a.tar.gz; in the manifest row the manifest's own path
        // is the one that does not end.
        FloodHttpServer server(flooded, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(manifest.size())
                                            + "\r\nConnection: close\r\n\r\n" + manifest);
        const QString home = m_dir.filePath(QStringLiteral("flood-%1").arg(++m_row));
        UpdateManagerConfig config = configFor(installIn(home), home + QStringLiteral("-scratch"));
        m_proxy.setServerBase(QString::fromLatin1(server.base()));
        config.maxArchiveBytes = qint64(32) * 1024 * 1024;
        // Far longer than the bound takes to arrive: the bound, not the clock, ends it.
        config.manifestTimeout = config.downloadTimeout = std::chrono::minutes(5);
        UpdateManager manager(m_proxy, config);
        // The peak is a high-water mark that does not fall again, so what earlier tests used is
        // taken off by comparing it with the value before the check.
        const qint64 peakBefore = peakMemoryBytes();
        manager.checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 60000);
        QCOMPARE(manager.state(), State::error);
        QCOMPARE(manager.errorMessage(), message);
        // The transfer ends with the error, not later: the connection is
        // closed, and what went out is the bound and the buffers on the way.
        QTRY_VERIFY_WITH_TIMEOUT(server.floodEnded(), 5000);
        const qint64 sent = server.bytesSent();
        // The 64 MiB on top leave room for what the sockets on both sides buffer. For the archive
        // the limit is 32 + 64 = 96 MiB, which an unbounded fast sender soon passes.
        QVERIFY2(sent < bound + 64 * 1024 * 1024, qPrintable(QString::number(sent)));
        // Half a second in which a connection still open would take more bytes. The count must
        // stay exactly where it was.
        QTest::qWait(500);
        QCOMPARE(server.bytesSent(), sent);
        // A wider margin than for the bytes sent, as the process needs memory for other things
        // too: for the archive 32 + 128 = 160 MiB.
        QVERIFY2(peakMemoryBytes() - peakBefore < bound + 128 * 1024 * 1024,
                 qPrintable(QStringLiteral("the peak grew by %1 bytes").arg(peakMemoryBytes() - peakBefore)));
    }

    // A silent check that finds nothing new, or fails, leaves the state alone.
    void silentCheckWithoutNews()
    {
        Release release {goodTree()};
        release.manifest = Release::Manifest::missing;
        publish(release);
        UpdateManager manager(m_proxy, configFor(installIn(m_dir.filePath(QStringLiteral("quiet-home"))),
                                        m_dir.filePath(QStringLiteral("quiet-scratch"))));
        // Records the changes themselves, so a state that was entered and left again would be
        // noticed even though the final one is idle.
        QSignalSpy changes(&manager, &UpdateManager::stateChanged);
        manager.checkForUpdates(true);
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().count(QStringLiteral("[Update] 解析 latest.json 失败")) > 0, 10000);
        QCOMPARE(manager.state(), State::idle);
        QCOMPARE(changes.size(), 0);
    }

    void installationDetection_data()
    {
        // Relative paths are placed in the row's home and created there. A path that starts with a
        // slash is used as it is and must not be written to.
        QTest::addColumn<QString>("executable"); // relative to the home
        QTest::addColumn<bool>("updatable");
        QTest::newRow("user-prefix install") << ".local/lib/parlinoonline/bin/parlinoonline" << true;
        QTest::newRow("build tree") << "src/parlino/build/src/parlinoonline" << false;
        // The folder's name begins with that of the install tree. Comparing paths as plain text
        // without the closing slash would take it for a part of the tree.
        QTest::newRow("beside the install") << ".local/lib/parlinoonline-other/bin/parlinoonline" << false;
        QTest::newRow("system package") << "/usr/bin/env" << false;
    }

    void installationDetection()
    {
        QFETCH(QString, executable);
        QFETCH(bool, updatable);
        // The row's name becomes the folder's name with dashes for its spaces: "build tree" gives
        // detect-build-tree.
        const QString home = m_dir.filePath(QStringLiteral("detect-%1").arg(QString::fromLatin1(QTest::currentDataTag())).replace(u' ', u'-'));
        // A proper install tree exists in each row. Where the answer is no, it is because of the
        // place the program runs from and not because there is nothing to update.
        QVERIFY(writeFile(UserPrefixInstallation::rootFor(home) + QStringLiteral("/bin/parlinoonline"), "x"));
        const QString path = executable.startsWith(u'/') ? executable : home + QLatin1Char('/') + executable;
        if (!executable.startsWith(u'/'))
            QVERIFY(writeFile(path, "x"));
        const UserPrefixInstallation installation(home, path);
        QCOMPARE(installation.isUpdatable(), updatable);
        if (updatable)
            QCOMPARE(installation.executableInTree(), QStringLiteral("bin/parlinoonline"));
    }

    // What a kept old tree's record says, as a process killed between two
    // steps, a full disk or another hand may leave it: only a record naming
    // the installed tree holds a stage; one missing, empty or damaged is a
    // start that did not prove itself; one naming another tree is an update
    // or a rollback cut short before the installed tree changed.
    void trialRecord_data()
    {
        QTest::addColumn<QByteArray>("record"); // "-": none; "%root": the installed tree's inode
        QTest::addColumn<bool>("previousKept");
        QTest::addColumn<AppInstallation::Trial>("trial");
        using Trial = AppInstallation::Trial;
        // The record by itself would mean up. Without a kept old tree there is nothing to go back
        // to, so no trial is under way.
        QTest::newRow("no old tree kept") << QByteArray("up %root") << false << Trial::none;
        QTest::newRow("missing") << QByteArray("-") << true << Trial::running;
        QTest::newRow("empty") << QByteArray("") << true << Trial::running;
        QTest::newRow("damaged") << QByteArray("\x01\x02garbage") << true << Trial::running;
        // A record with no inode after the stage is accepted as being about the installed tree,
        // unlike one that names a different inode.
        QTest::newRow("pending, of an older build") << QByteArray("pending\n") << true << Trial::pending;
        QTest::newRow("pending") << QByteArray("pending %root\n") << true << Trial::pending;
        QTest::newRow("up") << QByteArray("up %root\n") << true << Trial::up;
        QTest::newRow("running") << QByteArray("running %root\n") << true << Trial::running;
        // Names inode 1 in place of the installed tree's, so its stage is not taken over even
        // though an old tree is kept.
        QTest::newRow("of another tree") << QByteArray("up 1\n") << true << Trial::none;
    }

    // Lays out the files a row describes around a fresh install, the old tree as .previous and the
    // record as .trial beside the root, and reads the stage back.
    void trialRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, previousKept);
        QFETCH(AppInstallation::Trial, trial);
        const QString home = m_dir.filePath(QStringLiteral("trial-%1").arg(++m_row));
        auto installation = installIn(home);
        const QString root = UserPrefixInstallation::rootFor(home);
        if (previousKept)
            QVERIFY(writeFile(root + QStringLiteral(".previous/bin/parlinoonline"), "#!old build\n"));
        // The dash means that no file is written at all. An empty record is a different case: its
        // file exists and holds nothing.
        if (record != "-") {
            struct stat st {};
            // lstat() gives the inode of the entry at the root path itself and would not follow a
            // link there.
            QCOMPARE(::lstat(QFile::encodeName(root).constData(), &st), 0);
            // Puts in the real inode, which is not known when the rows are made: with inode 4711,
            // "up %root" becomes "up 4711". The cast settles which overload of number() is used,
            // as the width of st_ino depends on the platform.
            QVERIFY(writeFile(root + QStringLiteral(".trial"), record.replace("%root", QByteArray::number(quint64(st.st_ino)))));
        }
        QCOMPARE(installation->trial(), trial);
    }

    // An install tree that is a link to somewhere else is not ours to replace.
    void linkedInstallIsNotUpdatable()
    {
        const QString home = m_dir.filePath(QStringLiteral("linked-home"));
        const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(writeFile(elsewhere + QStringLiteral("/bin/parlinoonline"), "x"));
        // Creating a link does not create the folders above it, so .local/lib has to be there
        // first.
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.local/lib")));
        QVERIFY(QFile::link(elsewhere, UserPrefixInstallation::rootFor(home)));
        // The program is given by its path in the target folder, not by way of the link under the
        // home.
        const UserPrefixInstallation installation(home, elsewhere + QStringLiteral("/bin/parlinoonline"));
        QVERIFY(!installation.isUpdatable());
    }
};

// The class is defined in a .cpp file, so its meta-object code comes from the .moc file included
// below. Qt Test finds the private slots to run, and their _data partners, through it.
PARLINO_TEST_GUILESS_MAIN(TestUpdateManager)
#include "tst_updatemanager.moc"
