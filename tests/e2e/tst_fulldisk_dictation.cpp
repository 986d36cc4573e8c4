// A dictation through parlinoonline itself while the disk of its data folder
// is full (a tmpfs of its own, support/with-small-disk): the take ends, the
// history cannot be written and the user is told so; history.json keeps what
// it held. Once there is room again, the history is saved without a further
// change, the take kept in the runtime folder is moved into the recordings,
// and the next dictation's save holds every record. A quit while the disk is
// full says what could not be saved.
#include "AppLog.h"
#include "MicrophoneFeeder.h"
#include "StoredHistory.h"
#include "ServiceLogin.h"
#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "account/KeychainHelper.h"
#include "app/HotKeyManager.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "DictationInput.h"

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

class TestFullDiskDictation : public QObject
{
    Q_OBJECT

    DictationInput m_input;
    ServiceProcess m_service;
    QProcess m_app;
    QString m_disk;

    QString filler() const { return m_disk + QStringLiteral("/filler"); }

    // Takes every byte left on the small disk.
    void fillDisk()
    {
        QFile file(filler());
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (file.write(block) == block.size() && file.flush()) {
        }
    }
    QString historyPath() const { return m_disk + QStringLiteral("/data/ParlinoOnline/history.json"); }

    // history.json and its journal, as the next start reads them.
    QJsonArray history() const
    {
        return QJsonDocument::fromJson(HistoryFile::encode(storedHistory(historyPath()))).array();
    }

    // The number-th dictation of the run: taps right Super, speaks into the
    // virtual microphone, taps again, and waits until the application has
    // stopped the take.
    void dictate(int number)
    {
        MicrophoneFeeder microphone(qgetenv("PARLINO_VIRTUAL_MIC_FIFO"));
        QVERIFY(microphone.isOpen());
        m_input.tapDictationKey();
        QVERIFY(waitForLogLine(QStringLiteral("[App] 录音启动耗时: "), number));
        microphone.play(m_input.speech());
        QTRY_VERIFY_WITH_TIMEOUT(microphone.isIdle(), 15000);
        QTest::qWait(300); // the tail of the speech through the sound server
        m_input.tapDictationKey();
        QVERIFY(waitForLogLine(QStringLiteral("[App] 停止录音，开始处理"), number));
        // The text has nowhere to go (the front window is the application's own).
        QVERIFY(waitForLogLine(QStringLiteral("[App] 无输入框聚焦，已复制到剪贴板"), number));
        QTest::qWait(HotKeyManager::cooldownMs * 2); // a tap this soon after the last counts as a bounce
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PARLINO_VIRTUAL_MIC_FIFO") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        m_disk = qEnvironmentVariable("PARLINO_SMALL_DISK");
        QVERIFY2(!m_disk.isEmpty(), "runs under support/with-small-disk");
        const QString error = m_input.prepare();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        // Logged in and through the guide: a start leads straight to dictation.
        Settings settings;
        settings.setValue(SettingsKeys::onboardingCompleted, true);
        settings.sync();
        QVERIFY(signInAtService(m_service, QStringLiteral("13700009003")));
    }

    void cleanupTestCase()
    {
        KeychainHelper::remove(QStringLiteral("jwt_token"));
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
    }

    void dictationOnAFullDiskLosesNothing()
    {
        QVERIFY(QDir().mkpath(QFileInfo(historyPath()).path()));
        {
            QFile file(historyPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QString date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            file.write(QStringLiteral(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":"%1","text":"早上好","status":"success"}])")
                           .arg(date)
                           .toUtf8());
        }
        const QByteArray saved = contents(historyPath());

        QFile::remove(DebugLog::filePath());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), m_service.httpBase());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_disk + QStringLiteral("/data"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(QStringLiteral(PARLINOONLINE), {});
        QVERIFY(m_app.waitForStarted(20000));
        QVERIFY(waitForLogLine(QStringLiteral("[HotKey] 全局监听已启动 (")));

        // The disk fills up while the application runs.
        fillDisk();
        dictate(1);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(waitForLogLine(QStringLiteral("[App] 历史记录保存失败: ")));
        QVERIFY(waitForLogLine(QStringLiteral("[App] 录音未能存档: ")));
        QVERIFY(waitForLogLine(QStringLiteral("[History] 历史记录保存失败: ")));
        QCOMPARE(contents(historyPath()), saved);

        // Room again: saved, with nothing changed, the take in the recordings.
        QVERIFY(QFile::remove(filler()));
        const QString recordings = QFileInfo(historyPath()).path() + QStringLiteral("/recordings/");
        const bool retried = QTest::qWaitFor(
            [&] {
                const QJsonArray records = history();
                return records.size() == 2
                    && records.at(0).toObject().value(QStringLiteral("audioFilePath")).toString().startsWith(recordings);
            },
            30000);
        if (!retried) {
            qWarning().noquote() << contents(historyPath());
            printLogTail(120);
        }
        QVERIFY(retried);

        // The next dictation's save holds all three records, newest first.
        dictate(2);
        if (QTest::currentTestFailed())
            return;
        const bool written = QTest::qWaitFor(
            [&] {
                const QJsonArray records = history();
                return records.size() == 3
                    && records.at(0).toObject().value(QStringLiteral("status")) == QStringLiteral("success")
                    && records.at(1).toObject().value(QStringLiteral("status")) == QStringLiteral("success");
            },
            30000);
        if (!written) {
            qWarning().noquote() << contents(historyPath());
            printLogTail(120);
        }
        QVERIFY(written);
        const QJsonArray records = history();
        QVERIFY(!records.at(0).toObject().value(QStringLiteral("text")).toString().isEmpty());
        QVERIFY(!records.at(1).toObject().value(QStringLiteral("text")).toString().isEmpty());
        QCOMPARE(records.at(2).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("早上好"));
        // The take made on the full disk is where its record says.
        QVERIFY(QFile::exists(records.at(1).toObject().value(QStringLiteral("audioFilePath")).toString()));

        // Full again, and the application quits before there is room.
        fillDisk();
        dictate(3);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(waitForLogLine(QStringLiteral("[History] 历史记录保存失败: "), 2));
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(60000));
        QCOMPARE(m_app.exitCode(), 0);
        // The records reached the journal; the take could not leave the runtime folder.
        QVERIFY(waitForLogLine(QStringLiteral("[App] 退出时有数据未能保存: 1 段录音未能移入录音文件夹")));
        QCOMPARE(history().size(), 4);
    }
};

PARLINO_TEST_MAIN_IMPL(TestFullDiskDictation, QGuiApplication)
#include "tst_fulldisk_dictation.moc"
