// Dictations into a GTK entry of another application while the disk of
// parlinoonline's data folder is full and the desktop has no notification
// service: every stop opens a notice of the application's own (the take not
// archived, the history not saved), and the text still lands in the entry,
// since a notice never takes the keyboard from the application in front.
#include "AppLog.h"
#include "GtkTarget.h"
#include "MicrophoneFeeder.h"
#include "ServiceLogin.h"
#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "account/KeychainHelper.h"
#include "app/HotKeyManager.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "DictationInput.h"
#include "X11Windows.h"


// One service and one application process serve the whole run. m_disk, the sign-in and the service
// are set up in initTestCase(); the application itself starts only in the test, because its disk
// has to fill up after the start.
class TestFullDiskNotice : public QObject
{
    Q_OBJECT

    DictationInput m_input;
    ServiceProcess m_service;
    QProcess m_app;
    QString m_disk;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PARLINO_VIRTUAL_MIC_FIFO") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        m_disk = qEnvironmentVariable("PARLINO_SMALL_DISK");
        QVERIFY2(!m_disk.isEmpty(), "runs under support/with-small-disk");
        // With a notification service on the bus the notices would not be windows, and nothing
        // could compete with the entry for the keyboard.
        QVERIFY2(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
                     QStringLiteral("org.freedesktop.Notifications")),
                 "the notices are dialogs only without a notification service");
        const QString error = m_input.prepare();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        // The application is a separate process, so the setting is synced to storage before it
        // starts.
        Settings settings;
        settings.setValue(SettingsKeys::onboardingCompleted, true);
        settings.sync();
        QVERIFY(signInAtService(m_service, QStringLiteral("13700009058")));
    }

    // Runs after a failed check too, which leaves the test early with the application still
    // running.
    void cleanupTestCase()
    {
        KeychainHelper::remove(QStringLiteral("jwt_token"));
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
    }

    void textLandsBesideTheNotices()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the data folder is moved to the small disk.
        environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), m_service.httpBase());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_disk + QStringLiteral("/data"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // The waits and checks below read this log, so lines of an earlier run would satisfy them.
        QFile::remove(DebugLog::filePath());
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(QStringLiteral(PARLINOONLINE), {});
        QVERIFY(m_app.waitForStarted(20000));
        QVERIFY(waitForLogLine(QStringLiteral("[HotKey] 全局监听已启动 (")));

        // The disk fills up while the application runs.
        {
            // QFile buffers what it is given, so a write of 4096 bytes can succeed on a full disk;
            // the flush after each block is what meets the missing room. The file stays behind
            // when the scope ends and keeps the space taken.
            QFile filler(m_disk + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }

        GtkTarget gtk(QStringLiteral(GTK_TARGET));
        QVERIFY(gtk.start(true));
        QCOMPARE(gtk.command("focus"), QByteArray("ok"));
        // The text goes to the window in front, so the entry has to be active before the first
        // tap.
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::isActive("gtk_target"), 10000);

        // Neither the log nor the entry is emptied between takes, so each wait asks for the
        // take-th occurrence: in take 3 the third start line, the third archive failure and three
        // texts in the entry.
        for (int take = 1; take <= 4; ++take) {
            MicrophoneFeeder microphone(qgetenv("PARLINO_VIRTUAL_MIC_FIFO"));
            QVERIFY(microphone.isOpen());
            m_input.tapDictationKey();
            QVERIFY(waitForLogLine(QStringLiteral("[App] 录音启动耗时: "), take));
            microphone.play(m_input.speech());
            QTRY_VERIFY_WITH_TIMEOUT(microphone.isIdle(), 15000);
            QTest::qWait(300);
            m_input.tapDictationKey();
            QVERIFY(waitForLogLine(QStringLiteral("[App] 录音未能存档: "), take));
            // The count must match exactly: in take 2, one text means the second was lost, and
            // three mean one was typed twice.
            const bool landed = QTest::qWaitFor(
                [&] { return gtk.value().count(QStringLiteral("pcm bytes=")) == take; }, 30000);
            if (!landed) {
                qWarning().noquote() << "take" << take << "entry:" << gtk.value();
                printLogTail();
            }
            QVERIFY(landed);
            // Text that landed does not show that the window stayed in front once the notices had
            // opened, so that is checked in each take.
            QVERIFY(X11Windows::isActive("gtk_target"));
            // The next take begins with a tap, which would count as a bounce if it came within the
            // cooldown of this one.
            QTest::qWait(HotKeyManager::cooldownMs * 2);
        }
        QVERIFY(debugLogText().contains(QStringLiteral("[App] 历史记录保存失败: ")));
        // That line reports a focused element that takes no text; its absence covers all four
        // takes.
        QVERIFY(!debugLogText().contains(QStringLiteral("焦点元素是不接受文字的控件")));
        // Room is made before the quit, so that the shutdown does not meet the full disk as well.
        QFile::remove(m_disk + QStringLiteral("/filler"));
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(60000));
    }
};

PARLINO_TEST_MAIN_IMPL(TestFullDiskNotice, QGuiApplication)
#include "tst_fulldisk_notice.moc"
