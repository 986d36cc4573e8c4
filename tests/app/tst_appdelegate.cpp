/*
 * Starts a separate program that stores a value in the settings and quits at once, waits for it to
 * end, then reads the stored value back in this process.
 */
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QTest>

class TestAppDelegate : public QObject
{
    Q_OBJECT
private slots:
    // A change made just before quitting is on disk once the process has ended.
    void changeMadeJustBeforeQuitIsKept_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::newRow("the settings the composition root owns") << QStringLiteral("root");
    }

    void changeMadeJustBeforeQuitIsKept()
    {
        QFETCH(QString, settings);
        const QString value = QStringLiteral("set-before-quit-") + settings;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The child reads the value from its second argument; the first is the row's name.
        child.start(QStringLiteral(QUIT_AFTER_SETTING), {settings, value});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        // Opened only after the child has ended, so the value cannot come from memory they share.
        Settings reread;
        QCOMPARE(reread.stringValue(SettingsKeys::askAISelectedApp), value);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
