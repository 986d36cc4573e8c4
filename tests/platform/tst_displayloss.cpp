// The X server going away (the end of a session) while another thread than
// the main one makes X calls: the urgent work runs at once, the last work
// still runs (on the main thread, or on the finding thread when the main
// thread waits for it), and the process ends soon after.
// Each take runs display_loss_target on an Xvfb of its own.
#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <X11/Xlib.h>

namespace {

// An Xvfb on a free display number, killed with the object.
class OwnXServer
{
public:
    explicit OwnXServer(const QString &folder) : m_numberFile(folder + QStringLiteral("/display"))
    {
        m_process.setProgram(QStringLiteral("sh"));
        m_process.setArguments({QStringLiteral("-c"),
                                QStringLiteral("exec Xvfb -displayfd 3 -nolisten tcp -screen 0 320x240x24 3>\"$0\""),
                                m_numberFile});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~OwnXServer() { kill(); }

    bool start()
    {
        m_process.start();
        if (!m_process.waitForStarted())
            return false;
        QFile file(m_numberFile);
        return QTest::qWaitFor([&] {
            if (!file.open(QIODevice::ReadOnly))
                return false;
            m_name = QStringLiteral(":") + QString::fromLatin1(file.readLine().trimmed());
            file.close();
            return m_name.size() > 1;
        }, 20000);
    }
    QString name() const { return m_name; }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QString m_numberFile;
    QString m_name;
    QProcess m_process;
};

} // namespace

class TestDisplayLoss : public QObject
{
    Q_OBJECT

private:
    // Starts the target on server; its second thread's window, 0 when it did not start.
    static unsigned long startTarget(QProcess &target, const OwnXServer &server, const QString &marker,
                                     const QStringList &options = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), server.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        target.setProcessEnvironment(environment);
        target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        target.start(QStringLiteral(DISPLAY_LOSS_TARGET), QStringList {marker} + options);
        if (!target.waitForStarted() || !QTest::qWaitFor([&] { return target.canReadLine(); }, 20000))
            return 0;
        const QList<QByteArray> words = target.readLine().trimmed().split(' ');
        return words.size() == 2 && words[0] == "ready" ? words[1].toULong() : 0;
    }

private slots:
    // Twenty takes in series: which thread finds the display gone first is a race.
    void lastWorkRunsWhenTheServerGoes()
    {
        for (int take = 0; take < 20; ++take) {
            QTemporaryDir folder;
            OwnXServer server(folder.path());
            QVERIFY(server.start());
            QProcess target;
            const QString marker = folder.filePath(QStringLiteral("kept"));
            QVERIFY(startTarget(target, server, marker) != 0);
            QTest::qWait(50);
            server.kill();
            QVERIFY(target.waitForFinished(20000));
            QCOMPARE(target.exitStatus(), QProcess::NormalExit);
            QVERIFY2(QFile::exists(marker), qPrintable(QStringLiteral("take %1").arg(take)));
        }
    }

    // The main thread waits for the thread that finds the display gone (as it
    // waits for Qt Quick's renderer): that thread cuts the capture at once,
    // does the last work itself after a moment, and ends the process within
    // a second, not after its wait for the main thread runs out. In series:
    // which thread finds the display gone first is a race.
    void lastWorkRunsWhileTheMainThreadWaitsForTheFinder()
    {
        for (int take = 0; take < 20; ++take) {
            QTemporaryDir folder;
            OwnXServer server(folder.path());
            QVERIFY(server.start());
            QProcess target;
            const QString marker = folder.filePath(QStringLiteral("kept"));
            QVERIFY(startTarget(target, server, marker, {QStringLiteral("--main-waits")}) != 0);
            QTest::qWait(50);
            QElapsedTimer ended;
            ended.start();
            server.kill();
            QVERIFY(target.waitForFinished(20000));
            const qint64 ms = ended.elapsed();
            QCOMPARE(target.exitStatus(), QProcess::NormalExit);
            QCOMPARE(target.exitCode(), 1);
            QVERIFY2(QFile::exists(marker + QStringLiteral(".cut")), qPrintable(QStringLiteral("take %1").arg(take)));
            QVERIFY2(QFile::exists(marker), qPrintable(QStringLiteral("take %1").arg(take)));
            QVERIFY2(ms < 1500, qPrintable(QStringLiteral("take %1 ended after %2 ms").arg(take).arg(ms)));
        }
    }

    // Only the second thread's connection goes: the main thread never finds
    // anything wrong, and the process still ends (Xlib allows nothing else)
    // in a bounded time, without hanging.
    void anotherThreadsConnectionAloneEndsTheProcessSoon()
    {
        QTemporaryDir folder;
        OwnXServer server(folder.path());
        QVERIFY(server.start());
        QProcess target;
        const unsigned long window = startTarget(target, server, folder.filePath(QStringLiteral("kept")));
        QVERIFY(window != 0);
        Display *display = XOpenDisplay(qPrintable(server.name()));
        QVERIFY(display);
        XKillClient(display, window);
        XSync(display, False);
        XCloseDisplay(display);
        QElapsedTimer ended;
        ended.start();
        QVERIFY(target.waitForFinished(20000));
        QCOMPARE(target.exitCode(), 1);
        // The main thread did the last work when asked, at once.
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("kept"))));
        QVERIFY2(ended.elapsed() < 1500, qPrintable(QStringLiteral("ended after %1 ms").arg(ended.elapsed())));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestDisplayLoss)
#include "tst_displayloss.moc"
