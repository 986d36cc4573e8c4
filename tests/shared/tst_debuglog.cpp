#include "shared/AppPaths.h"
#include "shared/DebugLog.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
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
        QFile f(DebugLog::filePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void init() { QFile::remove(DebugLog::filePath()); QFile::remove(DebugLog::filePath() + ".1"); }

    void lineFormat()
    {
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
        const QString fallback = temp.filePath(QStringLiteral("parlinoonline-%1").arg(::getuid()));
        const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        if (taken == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, fallback));
        } else {
            if (::getuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(QDir().mkpath(fallback));
            QCOMPARE(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
            QCOMPARE(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
        }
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
        QCOMPARE(::lstat(QFile::encodeName(dir).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(int(st.st_mode & 0777), 0700);
        debugLog(QStringLiteral("[Test] still logged"));
        QVERIFY(readLog().contains(QStringLiteral("[Test] still logged")));
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    void recreatedAfterDelete()
    {
        debugLog(QStringLiteral("first"));
        QFile::remove(DebugLog::filePath());
        debugLog(QStringLiteral("second"));
        QVERIFY(readLog().endsWith(QStringLiteral("] second\n")));
        QVERIFY(!readLog().contains(QStringLiteral("first")));
    }

    void tokenValuesMasked_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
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
    }

    void symlinkNotFollowed()
    {
        QTemporaryDir other;
        const QString victim = other.filePath(QStringLiteral("victim"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep");
        v.close();
        QVERIFY(QFile::link(victim, DebugLog::filePath()));
        debugLog(QStringLiteral("must not land"));
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep"));
        QFile::remove(DebugLog::filePath());
    }

    void rotatesWhenLarge()
    {
        QFile f(DebugLog::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(DebugLog::rotateBytes, 'x'));
        f.close();
        debugLog(QStringLiteral("after rotation"));
        QVERIFY(readLog().endsWith(QStringLiteral("] after rotation\n")));
        QCOMPARE(QFileInfo(DebugLog::filePath() + ".1").size(), DebugLog::rotateBytes);
    }

    // Threads that cross the size limit together rotate once: the history
    // in ".1" is the full file, never a fresh one renamed over it.
    void rotationUnderConcurrencyKeepsHistory()
    {
        constexpr int threadCount = 8;
        for (int round = 0; round < 100; ++round) {
            QFile::remove(DebugLog::filePath() + ".1");
            QFile full(DebugLog::filePath());
            QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(full.resize(DebugLog::rotateBytes)); // sparse: costs no disk
            full.close();

            std::latch start(threadCount);
            std::vector<std::thread> threads;
            for (int t = 0; t < threadCount; ++t)
                threads.emplace_back([&start, t] {
                    start.arrive_and_wait();
                    debugLog(QStringLiteral("[T%1] crossing").arg(t));
                });
            for (std::thread &thread : threads)
                thread.join();

            QCOMPARE(QFileInfo(DebugLog::filePath() + ".1").size(), DebugLog::rotateBytes);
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
        QCOMPARE(lines.size(), 800);
        static const QRegularExpression whole(QStringLiteral("^\\[[\\d:]+\\] \\[T\\d\\] line \\d+ z{60}$"));
        for (const QString &line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debuglog.moc"
