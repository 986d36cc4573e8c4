// Modules come from the tree the program started from, also once a
// self-update has moved that tree aside and put a new one in its place while
// the program still runs (it is handing over to the new build).
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool copyExecutable(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestModuleLibrary : public QObject
{
    Q_OBJECT

private slots:
    void modulesComeFromTheStartedTree_data()
    {
        QTest::addColumn<bool>("early"); // the folders taken at start, or only when loading
        QTest::newRow("folders taken at start") << true;
        QTest::newRow("folders taken after the swap") << false;
    }

    void modulesComeFromTheStartedTree()
    {
        QFETCH(bool, early);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tree = dir.filePath(QStringLiteral("parlinoonline"));
        QVERIFY(copyExecutable(QStringLiteral(MODULE_PROBE), tree + QStringLiteral("/bin/parlinoonline")));
        QVERIFY(copyExecutable(QStringLiteral(UPDATE_MODULE), tree + QStringLiteral("/lib/libparlino_update.so")));

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(tree + QStringLiteral("/bin/parlinoonline"), early ? QStringList {QStringLiteral("early")} : QStringList());
        QVERIFY(program.waitForReadyRead(30000));
        QCOMPARE(program.readLine(), QByteArray("ready\n"));

        // The swap: the running tree moves aside, a tree of another version
        // (here one whose module cannot load) takes its path.
        QVERIFY(QDir().rename(tree, tree + QStringLiteral(".previous")));
        QVERIFY(copyExecutable(QStringLiteral(MODULE_PROBE), tree + QStringLiteral("/bin/parlinoonline")));
        QVERIFY(writeFile(tree + QStringLiteral("/lib/libparlino_update.so"), "\x7f" "ELF, but another version"));

        program.write("go\n");
        program.closeWriteChannel();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAll().trimmed(), QByteArray("loaded"));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestModuleLibrary)
#include "tst_modulelibrary.moc"
