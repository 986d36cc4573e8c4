// parlinoonline losing its display's connection (the X server gone at a
// logout without a session manager), in series: in the middle of a take, and
// 0-300 ms after the tap that stops it, while Qt Quick's renderer draws the
// pill. Each time the take ends at once, its record and recording are
// written, the log says why, and the process ends within moments; the take
// holds no audio recorded after the loss.
#include "AppLog.h"
#include "MicrophoneFeeder.h"
#include "ServiceLogin.h"
#include "ServiceProcess.h"
#include "StoredHistory.h"
#include "TestEnvironment.h"
#include "account/KeychainHelper.h"
#include "shared/AppPaths.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/WavWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "DictationInput.h"
#include "X11Windows.h"

namespace {

QString historyPath()
{
    return AppPaths::applicationSupportDir() + QStringLiteral("/history.json");
}

} // namespace

class TestDisplayLossEndToEnd : public QObject
{
    Q_OBJECT

    DictationInput m_input;
    ServiceProcess m_service;
    QProcess m_app;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PARLINO_VIRTUAL_MIC_FIFO") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        const QString error = m_input.prepare();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        Settings settings;
        settings.setValue(SettingsKeys::onboardingCompleted, true);
        settings.sync();
        QVERIFY(signInAtService(m_service, QStringLiteral("13700009057")));
    }

    void cleanupTestCase()
    {
        KeychainHelper::remove(QStringLiteral("jwt_token"));
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
    }

    void takeEndsWhenTheDisplayGoes()
    {
        QRandomGenerator random(quint32(QDateTime::currentMSecsSinceEpoch()));
        const QString recordings = QDir(AppPaths::applicationSupportDir() + QStringLiteral("/recordings")).absolutePath();
        for (int round = 0; round < 16; ++round) {
            const bool afterStop = round % 2 == 1;
            const QString name = QStringLiteral("round %1 (%2)").arg(round).arg(afterStop ? QStringLiteral("after the stop") : QStringLiteral("mid-take"));
            const qsizetype before = storedHistory(historyPath()).size();
            QFile::remove(DebugLog::filePath());
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), m_service.httpBase());
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            m_app.setProcessEnvironment(environment);
            m_app.setProcessChannelMode(QProcess::ForwardedChannels);
            m_app.start(QStringLiteral(PARLINOONLINE), {});
            QVERIFY(m_app.waitForStarted(20000));
            QVERIFY(waitForLogLine(QStringLiteral("[HotKey] 全局监听已启动 (")));

            MicrophoneFeeder microphone(qgetenv("PARLINO_VIRTUAL_MIC_FIFO"));
            QVERIFY(microphone.isOpen());
            QElapsedTimer take;
            take.start();
            m_input.tapDictationKey();
            QVERIFY(waitForLogLine(QStringLiteral("[App] 录音启动耗时: ")));
            microphone.play(m_input.speech());
            QTRY_VERIFY_WITH_TIMEOUT(microphone.isIdle(), 15000);
            QTest::qWait(300);
            if (afterStop) {
                m_input.tapDictationKey();
                QThread::usleep(random.bounded(0, 300000));
            }
            const qint64 lostAt = take.elapsed();
            QElapsedTimer ended;
            ended.start();
            QVERIFY(X11Windows::killConnectionOf(m_app.processId()));
            QVERIFY(m_app.waitForFinished(30000));
            const qint64 endedAfter = ended.elapsed();
            if (!debugLogText().contains(QStringLiteral("[App] 与显示服务器的连接已断开，保存后退出"))) {
                printLogTail();
                QFAIL(qPrintable(name + QStringLiteral(": the last work did not run (exit status %1, code %2)")
                                            .arg(int(m_app.exitStatus()))
                                            .arg(m_app.exitCode())));
            }
            QVERIFY2(endedAfter < 2000, qPrintable(name + QStringLiteral(": ended %1 ms after the loss").arg(endedAfter)));

            // The take's record, with its recording in the recordings folder:
            // no longer than from the tap to the loss.
            const QList<TranscriptionRecord> stored = storedHistory(historyPath());
            QVERIFY2(stored.size() == before + 1, qPrintable(name));
            const TranscriptionRecord &record = stored.first();
            QVERIFY2(record.audioFilePath && QFileInfo(*record.audioFilePath).absolutePath() == recordings,
                     qPrintable(name + QStringLiteral(": ") + record.audioFilePath.value_or(QString())));
            const double seconds =
                double(QFileInfo(*record.audioFilePath).size() - WavWriter::headerSize) / WavWriter::bytesPerSecond;
            QVERIFY2(seconds > 1.0 && seconds < lostAt / 1000.0 + 0.5,
                     qPrintable(name + QStringLiteral(": a take of %1 s, lost %2 ms after the tap").arg(seconds).arg(lostAt)));
            QVERIFY2(QDir(AppPaths::takesDir()).entryList({QStringLiteral("parlino_online_*")}, QDir::Files).isEmpty(),
                     qPrintable(name));
            // The end of the session empties the runtime folder.
            const QDir runtime(AppPaths::privateDir());
            for (const QString &file : runtime.entryList({QStringLiteral("parlino_online_*")}, QDir::Files))
                QFile::remove(runtime.filePath(file));
        }
    }
};

PARLINO_TEST_MAIN_IMPL(TestDisplayLossEndToEnd, QGuiApplication)
#include "tst_displayloss_e2e.moc"
