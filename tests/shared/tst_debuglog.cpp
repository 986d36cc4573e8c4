/*
 * Exercises the debug log through its real file: a test logs lines, then reads the file back by
 * name and compares the text, the mode or the file beside it ending in ".1". The tests share one
 * process and one log path, so the log is cleared before each of them, while filter rules and
 * environment variables are put back by scope guards. Rules that are read at process start are
 * tried in a separate writer process with a runtime folder of its own. The last tests let several
 * threads log at once.
 */
#include "shared/AppPaths.h"
#include "shared/DebugLog.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>
#include <QTest>

#include <latch>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

class TestDebugLog : public QObject
{
    Q_OBJECT

    static QString readLog() {
        // A file that cannot be opened reads as empty text, so a test that expects no lines also
        // passes when no file was ever made.
        QFile f(DebugLog::filePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    // Qt Test calls this before every test and every data row. The log may still hold the removed
    // file open, so a clean start also relies on the next line noticing that the name is gone.
    void init() { QFile::remove(DebugLog::filePath()); QFile::remove(DebugLog::filePath() + QLatin1String(".1")); }

    void lineFormat()
    {
        // The line break inside the message is kept as it is, and only the first of the two lines
        // gets a time.
        debugLog(QStringLiteral("[Test] 你好\nsecond"));
        const QString text = readLog();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] \\[Test\\] 你好\nsecond\n$"))
                     .match(text).hasMatch(), qPrintable(text));
    }

    void fileIsPrivate()
    {
        debugLog(QStringLiteral("x"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(DebugLog::filePath()).constData(), &st), 0);
        // The mask drops the file type bits that st_mode also carries, leaving just the
        // permissions.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(::stat(QFile::encodeName(AppPaths::privateDir()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    // Without XDG_RUNTIME_DIR, a fallback folder that another user made first
    // (or a link put in its place) does not turn the log off: a fresh private
    // folder is used, and what was there is left alone.
    void fallbackFolderTakenByAnother_data()
    {
        QTest::addColumn<QString>("taken"); // "link", "another user's folder"
        QTest::newRow("a link to another folder") << "link";
        QTest::newRow("another user's folder") << "another user's folder";
    }

    void fallbackFolderTakenByAnother()
    {
        QFETCH(QString, taken);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // This has to be the very name that the fallback would take under TMPDIR, or the test
        // would block a folder nobody wants. The check below that the chosen folder starts with
        // this name and a dash confirms it.
        const QString fallback = temp.filePath(QStringLiteral("parlinoonline-%1").arg(::getuid()));
        const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        if (taken == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, fallback));
        } else {
            if (::getuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(QDir().mkpath(fallback));
            // The folder now belongs to id 65534 while the test runs as 0, and its mode lets
            // everyone write, so being able to write there is no sign of owning it.
            QCOMPARE(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
            QCOMPARE(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
        }
        // Both values are saved before either is changed. The guard is needed because a failing
        // QVERIFY or QCOMPARE returns from the function at once, and the tests after this one use
        // the same environment.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), tmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", runtime);
            tmp.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);
        });
        const QString dir = AppPaths::privateDir();
        QVERIFY(!dir.isEmpty());
        QVERIFY(dir.startsWith(fallback + QLatin1Char('-')));
        QCOMPARE(AppPaths::privateDir(), dir); // the same one for the whole process
        struct stat st {};
        // lstat does not follow links, so a link standing in for the folder would fail the S_ISDIR
        // check instead of passing as its target.
        QCOMPARE(::lstat(QFile::encodeName(dir).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(int(st.st_mode & 0777), 0700);
        debugLog(QStringLiteral("[Test] still logged"));
        QVERIFY(readLog().contains(QStringLiteral("[Test] still logged")));
        // In the link row this shows that neither the folder nor the log line went through the
        // link.
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    void recreatedAfterDelete()
    {
        debugLog(QStringLiteral("first"));
        QFile::remove(DebugLog::filePath());
        debugLog(QStringLiteral("second"));
        // A log that kept writing to its open handle would put this line into the deleted file,
        // where no name leads to it.
        QVERIFY(readLog().endsWith(QStringLiteral("] second\n")));
        QVERIFY(!readLog().contains(QStringLiteral("first")));
    }

    // The file is held open between lines; when its name no longer means
    // that file, the next line goes to a new one and nothing more to the old.
    void changedFromOutside_data()
    {
        QTest::addColumn<QString>("change"); // "removed", "replaced", "moved away"
        QTest::newRow("removed") << "removed";
        QTest::newRow("replaced by another file") << "replaced";
        QTest::newRow("moved away") << "moved away";
    }
    void changedFromOutside()
    {
        QFETCH(QString, change);
        const QString path = DebugLog::filePath();
        const QString other = path + QStringLiteral(".other");
        debugLog(QStringLiteral("first"));
        if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(path));
        } else if (change == QLatin1String("replaced")) {
            // The new file is finished under another name and then renamed over the log, so the
            // path goes from one file to the other in one step and is never missing in between.
            QFile replacement(other);
            QVERIFY(replacement.open(QIODevice::WriteOnly));
            replacement.write("replacement\n");
            replacement.close();
            QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        } else {
            // QFile::rename refuses to overwrite, so a leftover from an earlier run has to go
            // first.
            QFile::remove(other);
            QVERIFY(QFile::rename(path, other));
        }
        // Two lines are needed: the first has to notice the change and open the file anew, the
        // second shows that the new file then stays in use.
        debugLog(QStringLiteral("second"));
        debugLog(QStringLiteral("third"));
        // A replacement is appended to, not emptied, so its own text comes first. In the other
        // rows the log starts from nothing.
        const QString expected = change == QLatin1String("replaced") ? QStringLiteral("replacement\n") : QString();
        QVERIFY2(QRegularExpression(QStringLiteral("^") + expected + QStringLiteral("\\[[\\d:]+\\] second\n\\[[\\d:]+\\] third\n$"))
                     .match(readLog()).hasMatch(), qPrintable(readLog()));
        if (change == QLatin1String("moved away")) {
            QFile moved(other);
            QVERIFY(moved.open(QIODevice::ReadOnly));
            QVERIFY(moved.readAll().endsWith("] first\n"));
            // init() clears only the log and its history, so this file has to be removed here.
            moved.remove();
        }
    }

    // A line that cannot be written is dropped without a word to the caller;
    // the next one that can lands.
    void unwritableFileThenRecovered()
    {
        const QString path = DebugLog::filePath();
        debugLog(QStringLiteral("before"));
        QVERIFY(QFile::remove(path));
        // A folder under the log's name makes opening it for writing fail even for root, whom
        // permission bits would not stop.
        QVERIFY(QDir().mkdir(path));
        const auto removeFolder = qScopeGuard([&path] { QDir().rmdir(path); });
        debugLog(QStringLiteral("lost"));
        QVERIFY(QDir().rmdir(path));
        debugLog(QStringLiteral("kept"));
        // The pattern covers the whole file, so it also shows that the lost line was not held back
        // and written later.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[[\\d:]+\\] kept\n$")).match(readLog()).hasMatch(), qPrintable(readLog()));
    }

    // A tag's lines reach the file through Qt's message handler, whichever
    // way they are logged, as far as the rules let them.
    void throughTheMessageHandler_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("route"); // "debugLog", "debugWarning", "debugLogDetail", "qCWarning"
        QTest::addColumn<bool>("written");
        QTest::newRow("info line") << "" << "debugLog" << true;
        QTest::newRow("debug line, off by default") << "" << "debugLogDetail" << false;
        QTest::newRow("debug line turned on") << "parlino.OCR.debug=true" << "debugLogDetail" << true;
        QTest::newRow("debug lines of another tag turned on") << "parlino.HotKey.debug=true" << "debugLogDetail" << false;
        QTest::newRow("warning through Qt's macro") << "" << "qCWarning" << true;
        // A rule that names a level touches that level only: this one stops the info line, while
        // the same rule further down lets the failure line through as a warning.
        QTest::newRow("the tag turned off") << "parlino.OCR.info=false" << "debugLog" << false;
        QTest::newRow("another tag turned off") << "parlino.App.info=false" << "debugLog" << true;
        QTest::newRow("failure line") << "" << "debugWarning" << true;
        QTest::newRow("failure line, the tag's info lines off") << "parlino.OCR.info=false" << "debugWarning" << true;
        // Without a level the rule covers all of them, so warnings are silenced too, whether they
        // come from Qt's macro or from debugWarning.
        QTest::newRow("every tag turned off") << "parlino.*=false" << "qCWarning" << false;
        QTest::newRow("failure line, every tag turned off") << "parlino.*=false" << "debugWarning" << false;
    }
    void throughTheMessageHandler()
    {
        QFETCH(QString, rules);
        QFETCH(QString, route);
        QFETCH(bool, written);
        QLoggingCategory::setFilterRules(rules);
        // Filter rules hold for the whole process; the empty string takes these away again for the
        // tests that follow.
        const auto defaultRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        bool built = false;
        // Notes whether the text was ever asked for. Passed to an ordinary function, it would be
        // built before the call, so debugLogDetail has to check the level before it evaluates its
        // argument.
        const auto message = [&built, &route]() -> QString {
            built = true;
            return QStringLiteral("through ") + route;
        };
        // Every route logs under the OCR tag, so rules for App or HotKey must make no difference
        // here.
        if (route == QLatin1String("debugLog"))
            debugLog(LogTags::ocr, message());
        else if (route == QLatin1String("debugWarning"))
            debugWarning(LogTags::ocr, message());
        else if (route == QLatin1String("debugLogDetail"))
            debugLogDetail(LogTags::ocr, message());
        else
            qCWarning(LogTags::ocr).noquote() << message();
        const QString text = readLog();
        // The pattern takes in the file from start to end, so a line written twice would fail as
        // well.
        if (written)
            QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] \\[OCR\\] through ") + route + QStringLiteral("\n$"))
                         .match(text).hasMatch(), qPrintable(text));
        else
            QCOMPARE(text, QString());
        if (route == QLatin1String("debugLogDetail"))
            QCOMPARE(built, written); // a line not logged is not even built
    }

    // QT_LOGGING_RULES, read at the start of a process, turns tags and their
    // debug lines on and off; a rule that silences info lines keeps the
    // failures, logged at warning level; Qt's own messages go to standard
    // error as before, not to the log.
    void rulesFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QStringList>("lines");
        // App keeps just its failure line, as its info is off and debug lines are off by default.
        // OCR keeps all three, in the order the writer logs them.
        QTest::newRow("one tag off, another's debug lines on")
            << "parlino.App.info=false;parlino.OCR.debug=true"
            << QStringList{QStringLiteral("[App] failure line"), QStringLiteral("[OCR] info line"),
                           QStringLiteral("[OCR] debug line"), QStringLiteral("[OCR] failure line")};
        QTest::newRow("info off for every tag")
            << "parlino.*.info=false" << QStringList{QStringLiteral("[App] failure line"), QStringLiteral("[OCR] failure line")};
        QTest::newRow("every tag off") << "parlino.*=false" << QStringList{};
    }
    void rulesFromTheEnvironment()
    {
        QFETCH(QString, rules);
        QFETCH(QStringList, lines);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With a fresh runtime folder the writer's log holds its own lines alone, apart from the
        // log of this process.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
        QProcess writer;
        writer.setProcessEnvironment(environment);
        writer.start(QStringLiteral(DEBUGLOG_WRITER), {});
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.exitCode(), 0);
        // The path is spelled out because DebugLog::filePath() would answer for this process and
        // its environment, not for the writer's.
        QFile file(runtime.filePath(QStringLiteral("parlinoonline/parlinoonline-debug.log")));
        QString log;
        if (file.open(QIODevice::ReadOnly))
            log = QString::fromUtf8(file.readAll());
        QStringList logged;
        static const QRegularExpression time(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
        for (const QString &line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QVERIFY2(time.match(line).hasMatch(), qPrintable(line));
            // Cuts off the time, which differs from run to run: "[12:34:56] [App] failure line"
            // becomes "[App] failure line".
            logged << line.sliced(time.match(line).capturedLength());
        }
        QCOMPARE(logged, lines);
        const QByteArray errors = writer.readAllStandardError();
        QVERIFY(errors.contains("a warning of Qt's own"));
        // Each tagged message of the writer contains the word "line" and Qt's own warning does
        // not, so one search shows that none of them reached standard error.
        QVERIFY2(!errors.contains("line"), errors.constData());
    }

    // Messages of other categories go on to the handler that was there
    // before (here the test's own, which expects this one).
    void otherMessagesGoToThePreviousHandler()
    {
        // Logging once first makes sure that the log's handler is installed before the warning is
        // sent.
        debugLog(QStringLiteral("handler in place"));
        // The test fails if this message never arrives, so the expectation proves that the warning
        // was passed on and not swallowed.
        QTest::ignoreMessage(QtWarningMsg, "a warning of Qt's own");
        qWarning("a warning of Qt's own");
        QVERIFY(!readLog().contains(QStringLiteral("of Qt's own")));
    }

    void tokenValuesMasked_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // Dots and dashes belong to the value; the next rows show that it ends at "&" or at a
        // space.
        QTest::newRow("query") << "url ws://h/ws/pipeline?token=abc.def-1" << "url ws://h/ws/pipeline?token=***";
        QTest::newRow("followed by param") << "?token=s3cret&x=1" << "?token=***&x=1";
        QTest::newRow("two") << "token=a token=b" << "token=*** token=***";
        QTest::newRow("none") << "no secrets" << "no secrets";
    }
    void tokenValuesMasked()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        debugLog(message);
        QVERIFY2(readLog().endsWith(expected + QLatin1Char('\n')), qPrintable(readLog()));
        // The same message goes in again through Qt's macro, as masking has to hold on both ways
        // into the file. The log now has two lines, so only its end is compared.
        qCWarning(LogTags::pipeline).noquote() << message;
        QVERIFY2(readLog().endsWith(QStringLiteral("[Pipeline] ") + expected + QLatin1Char('\n')), qPrintable(readLog()));
    }

    void symlinkNotFollowed()
    {
        QTemporaryDir other;
        const QString victim = other.filePath(QStringLiteral("victim"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep");
        v.close();
        // The link can be made because init() has just removed the log, and QFile::link does not
        // replace an existing file.
        QVERIFY(QFile::link(victim, DebugLog::filePath()));
        debugLog(QStringLiteral("must not land"));
        QVERIFY(v.open(QIODevice::ReadOnly));
        // Unchanged content rules out both an added line and a file emptied on opening.
        QCOMPARE(v.readAll(), QByteArray("keep"));
        // Removes the link itself, not the file it points to.
        QFile::remove(DebugLog::filePath());
    }

    void rotatesWhenLarge()
    {
        QFile f(DebugLog::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A size of exactly rotateBytes is already enough. The check comes before the write, so
        // the old file moves to ".1" without the new line and keeps its size.
        f.write(QByteArray(DebugLog::rotateBytes, 'x'));
        f.close();
        debugLog(QStringLiteral("after rotation"));
        QVERIFY(readLog().endsWith(QStringLiteral("] after rotation\n")));
        QCOMPARE(QFileInfo(DebugLog::filePath() + QLatin1String(".1")).size(), DebugLog::rotateBytes);
    }

    // The file held open rotates once its own lines take it past the limit:
    // the history keeps them, later lines go to the fresh file.
    void rotatesWhileHeldOpen()
    {
        debugLog(QStringLiteral("before"));
        {
            QFile held(DebugLog::filePath());
            QVERIFY(held.open(QIODevice::ReadWrite));
            // One byte short of the limit, "crossing" still goes into this file and takes it past;
            // "after" then finds it too large and rotates. The log's handle was opened while the
            // file was short, so it has to write at the current end, not at its old position.
            QVERIFY(held.resize(DebugLog::rotateBytes - 1)); // sparse: costs no disk
        }
        debugLog(QStringLiteral("crossing"));
        debugLog(QStringLiteral("after"));
        debugLog(QStringLiteral("later"));
        QFile history(DebugLog::filePath() + QLatin1String(".1"));
        QVERIFY(history.open(QIODevice::ReadOnly));
        const QByteArray old = history.readAll();
        QVERIFY(old.startsWith('['));
        QVERIFY(old.contains("] before\n"));
        QVERIFY(old.endsWith("] crossing\n"));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[[\\d:]+\\] after\n\\[[\\d:]+\\] later\n$")).match(readLog()).hasMatch(),
                 qPrintable(readLog()));
    }

    // Threads that cross the size limit together rotate once: the history
    // in ".1" is the full file, never a fresh one renamed over it.
    void rotationUnderConcurrencyKeepsHistory()
    {
        constexpr int threadCount = 8;
        // A race shows up only now and then, hence the many rounds, each starting with a full log
        // and no history.
        for (int round = 0; round < 100; ++round) {
            QFile::remove(DebugLog::filePath() + QLatin1String(".1"));
            QFile full(DebugLog::filePath());
            QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(full.resize(DebugLog::rotateBytes)); // sparse: costs no disk
            full.close();

            std::latch start(threadCount);
            std::vector<std::thread> threads;
            for (int t = 0; t < threadCount; ++t)
                threads.emplace_back([&start, t] {
                    // The latch opens when the eighth thread arrives, so all of them meet the full
                    // file at nearly the same moment.
                    start.arrive_and_wait();
                    debugLog(QStringLiteral("[T%1] crossing").arg(t));
                });
            for (std::thread &thread : threads)
                thread.join();

            // A second rotation would put the fresh file, a few short lines, in place of the full
            // one, and the size would give it away.
            QCOMPARE(QFileInfo(DebugLog::filePath() + QLatin1String(".1")).size(), DebugLog::rotateBytes);
            // All eight lines have to be in the fresh file; one written to the old file after the
            // rename would be missing here.
            QCOMPARE(readLog().count(QStringLiteral("crossing")), threadCount);
        }
    }

    void concurrentLinesStayWhole()
    {
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t)
            threads << QThread::create([t] {
                for (int i = 0; i < 200; ++i)
                    debugLog(QStringLiteral("[T%1] line %2 ").arg(t).arg(i) + QString(60, QLatin1Char('z')));
            });
        for (QThread *t : threads) t->start();
        for (QThread *t : threads) { t->wait(); delete t; }
        const QStringList lines = readLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Four threads with 200 lines each. At under 100 bytes a line they have to stay below
        // rotateBytes together, or some would move to ".1" and be missing from the count.
        QCOMPARE(lines.size(), 800);
        // The long run of z and the anchors at both ends make a line that was cut or mixed with
        // another fail to match.
        static const QRegularExpression whole(QStringLiteral("^\\[[\\d:]+\\] \\[T\\d\\] line \\d+ z{60}$"));
        for (const QString &line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debuglog.moc"
