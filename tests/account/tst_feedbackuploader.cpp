// The feedback upload: the request body byte for byte, the diagnostics, and
// whole uploads to the real parlino-service, which stores each report in its
// data folder.
#include "account/FeedbackUploader.h"
#include "DebugLogText.h"
#include "shared/APIProxy.h"
#include "shared/DebugLog.h"
#include "ScriptedHttpServer.h"
#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "platform/fake/FakeAudioBackend.h"
#include "platform/linux/PulseAudioBackend.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Puts the awaited value into `*result`, so a caller of QCoro::waitFor() on a task without a value
// still gets it. The pointer must stay valid until the task has ended; submitAndWait() ensures
// that by blocking while its local is being filled.
QCoro::Task<> keepResult(QCoro::Task<std::optional<FeedbackError>> task, std::optional<FeedbackError> *result)
{
    *result = co_await std::move(task);
}

// Runs one upload to its end in a nested event loop.
std::optional<FeedbackError> submitAndWait(FeedbackUploader &uploader, bool includeRecording, const QString &note)
{
    // Empty is the good outcome here: submit() hands back an error or nothing, so tests check
    // `!error` for success.
    std::optional<FeedbackError> result;
    QCoro::waitFor(keepResult(uploader.submit(includeRecording, note), &result));
    return result;
}

// An unopenable file reads as empty, just like a file with no bytes. upload() therefore checks
// with QFileInfo::exists() whether a stored part is there before comparing its content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces any earlier content. The file is closed when the function returns, so the bytes are on
// disk before an uploader reads them. A failed check marks the running test as failed but returns
// from this helper alone, not from the test.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// The baseline for the account callbacks: both device fields are set, and phone, user id and token
// are absent. Tests copy it and fill in the optional members they are about.
FeedbackAccount signedOutAccount()
{
    return FeedbackAccount {QStringLiteral("device-1234"), QStringLiteral("workstation"), std::nullopt, std::nullopt,
                            std::nullopt};
}

} // namespace

// One parlino-service process serves all tests and stores reports in a folder the tests can read.
// Each test takes its settings from config(), builds its own uploader, and checks two ends: the
// error that submit() returns and, for uploads to the real service, the files that appeared in the
// report folder. Tests that need another server change the base of the shared proxy after calling
// config(). Reports pile up from test to test, so a new one is found by comparing the folder
// before and after.
class TestFeedbackUploader : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    QTemporaryDir m_serviceData;
    // Must stay declared above m_settings, and m_settings above m_proxy: members are initialized
    // in the order of declaration, and each of these initializers uses the member before it.
    QTemporaryDir m_files;
    Settings m_settings {m_files.filePath(QStringLiteral("settings.ini"))};
    APIProxy m_proxy {m_settings};

    QString feedbackFolder() const { return m_serviceData.filePath(QStringLiteral("feedback")); }

    // The folders of the reports the service has stored so far.
    QStringList storedReports() const
    {
        // Sorted by name, so two listings of an unchanged folder compare equal, as refusedUpload()
        // needs. Before the first report the folder may not exist, which gives an empty list.
        return QDir(feedbackFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The one report stored since `before`.
    QString newReport(const QStringList &before) const
    {
        // Takes the old names away from the present ones. With `before` = {a} and {a, b} on disk,
        // the path of b comes back; with {a} or {a, b, c} on disk the result is empty, so both a
        // lost report and a duplicated one fail the caller's isEmpty() check.
        QStringList now = storedReports();
        for (const QString &old : before)
            now.removeAll(old);
        return now.size() == 1 ? QDir(feedbackFolder()).filePath(now.constFirst()) : QString();
    }

    // The service at its address, and an uploader's settings.
    FeedbackUploaderConfig config(const QString &log, const QString &recording)
    {
        // The proxy is shared by all tests and some point it at other servers, so each call sets
        // it back to the real service. A test that wants another base has to set it after this
        // call, or it is overwritten here.
        m_proxy.setServerBase(m_service.httpBase());
        FeedbackUploaderConfig config;
        config.logPath = log;
        config.recordingPath = recording;
        config.account = signedOutAccount;
        // A fixed name makes the machineModel in the diagnostics the same on whatever machine runs
        // the test.
        config.machineModel = [] { return QStringLiteral("Test Machine 9"); };
        return config;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_serviceData.isValid());
        // The service gets a data folder of its own, so the tests can read the stored reports and
        // know that nothing else writes there.
        QVERIFY2(m_service.start({QStringLiteral("--data-dir"), m_serviceData.path()}),
                 qPrintable(m_service.errorString()));
    }

    // The expected bodies are written out as bytes, not built by a second encoder, so a changed
    // line ending, header order or closing delimiter shows up as a difference.
    void multipartBody_data()
    {
        QTest::addColumn<QList<FeedbackUploader::Part>>("parts");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("metadata only")
            << QList<FeedbackUploader::Part> {{"metadata", "metadata.json", "application/json", "{\"a\":1}"}}
            << QByteArray("--Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\r\n"
                          "Content-Disposition: form-data; name=\"metadata\"; filename=\"metadata.json\"\r\n"
                          "Content-Type: application/json\r\n"
                          "\r\n"
                          "{\"a\":1}\r\n"
                          "--Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0--\r\n");
        // The log part holds "\r\n--" itself, which looks like the start of a delimiter but lacks
        // the boundary text, and must pass unchanged. It ends in "\n", and the line break before
        // the next delimiter comes on top, hence "\n\r\n". The recording holds a zero byte, so its
        // QByteArray is given the length 4; without it the content would stop after "RI".
        QTest::newRow("all three parts, binary content kept as it is")
            << QList<FeedbackUploader::Part> {{"metadata", "metadata.json", "application/json", "{}"},
                                              {"log", "debug.log", "text/plain", "line\r\n--not a boundary\n"},
                                              {"recording", "recording.wav", "audio/wav", QByteArray("RI\0\xff", 4)}}
            << QByteArray("--Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\r\n"
                          "Content-Disposition: form-data; name=\"metadata\"; filename=\"metadata.json\"\r\n"
                          "Content-Type: application/json\r\n"
                          "\r\n"
                          "{}\r\n"
                          "--Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\r\n"
                          "Content-Disposition: form-data; name=\"log\"; filename=\"debug.log\"\r\n"
                          "Content-Type: text/plain\r\n"
                          "\r\n"
                          "line\r\n--not a boundary\n\r\n"
                          "--Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\r\n"
                          "Content-Disposition: form-data; name=\"recording\"; filename=\"recording.wav\"\r\n"
                          "Content-Type: audio/wav\r\n"
                          "\r\n"
                          + QByteArray("RI\0\xff", 4) + "\r\n"
                          "--Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0--\r\n");
    }

    void multipartBody()
    {
        QFETCH(QList<FeedbackUploader::Part>, parts);
        QFETCH(QByteArray, expected);
        // The boundary is passed in, so the result is predictable. It is given without dashes: the
        // two in front of each delimiter and the two after the last one are added by
        // multipartBody().
        QCOMPARE(FeedbackUploader::multipartBody("Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", parts), expected);
    }

    // Covers the search for the last format line in a log. An absent log and a log without such a
    // line give the same text, 未知, so the diagnostics always have a value to show.
    void engineFormat_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no log") << QByteArray() << QStringLiteral("未知");
        QTest::newRow("no format line") << QByteArray("[10:00:00] [Recorder] 开始录音\n") << QStringLiteral("未知");
        // The 48000 Hz line follows the 44100 Hz one and wins. It also has extra spaces before the
        // label and " \t" after the value, and neither may end up in the result.
        QTest::newRow("the later line wins")
            << QByteArray("[10:00:00] [Recorder] 引擎输入格式: 44100 Hz, 2 ch\n"
                          "[10:00:01] [Recorder]   引擎输入格式: 48000 Hz, 1 ch \t\n"
                          "[10:00:02] [Recorder] 开始录音\n")
            << QStringLiteral("48000 Hz, 1 ch");
        QTest::newRow("the older label counts too")
            << QByteArray("[10:00:00] [Recorder] 引擎格式: 16000 Hz\n") << QStringLiteral("16000 Hz");
        // The marker includes the space after the colon. "引擎输入格式:48000" has none, so the line is
        // passed over and the result is 未知.
        QTest::newRow("a label without the spaced marker does not")
            << QByteArray("[10:00:00] [Recorder] 引擎输入格式:48000\n") << QStringLiteral("未知");
        // A tail cut inside a character still finds the line after it.
        QTest::newRow("tail cut inside a character")
            << QByteArray("\x9f\x98\x80 start\n[Recorder] 引擎输入格式: 32000 Hz\n") << QStringLiteral("32000 Hz");
    }

    void engineFormat()
    {
        QFETCH(QByteArray, log);
        QFETCH(QString, expected);
        // The log is handed over as raw bytes, since a tail cut at a byte count may begin in the
        // middle of a UTF-8 character.
        QCOMPARE(FeedbackUploader::engineFormat(log), expected);
    }

    // Optional members are left out when unknown; devices without input
    // channels are not listed.
    void diagnostics_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("chosenMicrophone");
        QTest::newRow("signed out, automatic microphone") << false << false;
        QTest::newRow("signed in, chosen microphone") << true << true;
    }

    // Checks the JSON member by member against a fake sound system, without sending anything. The
    // two rows switch the account's optional members and the microphone setting together.
    void diagnostics()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, chosenMicrophone);

        FakeAudioBackend audio;
        audio.devices = {AudioInputDevice {1, QStringLiteral("Built-in Microphone"), QStringLiteral("alsa_input.pci"),
                                           false, true},
                         AudioInputDevice {2, QStringLiteral("USB Headset"), QStringLiteral("alsa_input.usb"), false, false}};
        // The default is the USB headset while the built-in microphone is device 1, so isDefault
        // and isBuiltIn differ for the first device and a mix-up of the two would be noticed.
        audio.defaultDevice = 2;
        // No log path is given, which is why engineFormat is expected to be 未知 below.
        FeedbackUploaderConfig settings = config({}, {});
        settings.audio = &audio;
        settings.account = [signedIn] {
            FeedbackAccount account = signedOutAccount();
            if (signedIn) {
                account.userPhone = QStringLiteral("13800001234");
                account.userId = 42;
            }
            return account;
        };
        if (chosenMicrophone)
            m_settings.setValue(SettingsKeys::manualInputDeviceUID, QStringLiteral("alsa_input.usb"));
        else
            m_settings.remove(SettingsKeys::manualInputDeviceUID);

        FeedbackUploader uploader(m_settings, m_proxy, settings);
        // The channel count of 2 expected for the first device comes from this format. It is set
        // after the uploader has been built but before the diagnostics are collected.
        audio.streamFormat = AudioStreamFormat {48000, 2};
        const QJsonObject json = uploader.collectDiagnostics(settings.account(), QStringLiteral("备注"), std::nullopt).toJson();
        // Removed before the first check, because a failing QCOMPARE leaves the function at once
        // and the shared settings would carry the chosen microphone into later tests.
        m_settings.remove(SettingsKeys::manualInputDeviceUID);

        QCOMPARE(json.value(QStringLiteral("machineModel")).toString(), QStringLiteral("Test Machine 9"));
        QCOMPARE(json.value(QStringLiteral("deviceId")).toString(), QStringLiteral("device-1234"));
        QCOMPARE(json.value(QStringLiteral("deviceName")).toString(), QStringLiteral("workstation"));
        QCOMPARE(json.value(QStringLiteral("userNote")).toString(), QStringLiteral("备注"));
        QCOMPARE(json.value(QStringLiteral("engineFormat")).toString(), QStringLiteral("未知"));
        QVERIFY(QDateTime::fromString(json.value(QStringLiteral("timestamp")).toString(), Qt::ISODate).isValid());
        // The parse above accepts local times as well; the final Z pins the timestamp to UTC.
        QVERIFY(json.value(QStringLiteral("timestamp")).toString().endsWith(QLatin1Char('Z')));
        // An unknown member must be missing altogether: contains() would also be true for a member
        // present with a null value.
        QCOMPARE(json.contains(QStringLiteral("userPhone")), signedIn);
        QCOMPARE(json.contains(QStringLiteral("userId")), signedIn);
        // toInteger() gives 0 for a value that is not a number, so this also fails if the id is
        // written as a string.
        if (signedIn)
            QCOMPARE(json.value(QStringLiteral("userId")).toInteger(), 42);
        QCOMPARE(json.contains(QStringLiteral("selectedDeviceUID")), chosenMicrophone);

        const QJsonArray devices = json.value(QStringLiteral("audioDevices")).toArray();
        QCOMPARE(devices.size(), 2);
        const QJsonObject first = devices.at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("Built-in Microphone"));
        QCOMPARE(first.value(QStringLiteral("uid")).toString(), QStringLiteral("alsa_input.pci"));
        QCOMPARE(first.value(QStringLiteral("channels")).toInt(), 2);
        QCOMPARE(first.value(QStringLiteral("isBuiltIn")).toBool(), true);
        QCOMPARE(first.value(QStringLiteral("isDefault")).toBool(), false);
        QCOMPARE(devices.at(1).toObject().value(QStringLiteral("isDefault")).toBool(), true);
    }

    void devicesWithoutChannelsAreLeftOut()
    {
        FakeAudioBackend audio;
        audio.devices = {AudioInputDevice {1, QStringLiteral("Mic"), QStringLiteral("mic"), false, true}};
        // The device itself is complete; the zero channels alone must keep it out of the list.
        // diagnostics() is the counterpart, where 2 channels keep both devices in.
        audio.streamFormat = AudioStreamFormat {48000, 0};
        FeedbackUploaderConfig settings = config({}, {});
        settings.audio = &audio;
        FeedbackUploader uploader(m_settings, m_proxy, settings);
        const QJsonObject json = uploader.collectDiagnostics(signedOutAccount(), {}, std::nullopt).toJson();
        QCOMPARE(json.value(QStringLiteral("audioDevices")).toArray().size(), 0);
    }

    // The sound server of the test session: its virtual microphone is listed,
    // the monitor of its speakers is not.
    void realSoundServerDevices()
    {
        // Without the variable there is no known sound server, and the machine's own devices would
        // decide the result, so the test is skipped rather than failed.
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        PulseAudioBackend audio;
        FeedbackUploaderConfig settings = config({}, {});
        settings.audio = &audio;
        FeedbackUploader uploader(m_settings, m_proxy, settings);
        const QJsonArray devices =
            uploader.collectDiagnostics(signedOutAccount(), {}, std::nullopt).toJson().value(QStringLiteral("audioDevices")).toArray();
        QStringList uids;
        for (const QJsonValue &device : devices)
            uids << device.toObject().value(QStringLiteral("uid")).toString();
        QVERIFY2(uids.contains(QStringLiteral("virtmic")), qPrintable(uids.join(u',')));
        // PulseAudio offers what a speaker plays as a source named after the sink with ".monitor"
        // at the end. Such a source is not a microphone and must not be reported as one.
        for (const QString &uid : uids)
            QVERIFY2(!uid.endsWith(QStringLiteral(".monitor")), qPrintable(uid));
    }

    // Whole uploads: what the service stored is what was sent.
    void upload_data()
    {
        // The rows combine presence and consent: a recording is sent if it exists and was asked
        // for, and a missing log or recording does not make the upload fail. The first row also
        // carries a token, the others go without one.
        QTest::addColumn<qint64>("logBytes"); // -1: no log file
        QTest::addColumn<bool>("recordingExists");
        QTest::addColumn<bool>("includeRecording");
        QTest::addColumn<bool>("withToken");

        QTest::newRow("50 MB log: only its tail goes") << qint64(50) * 1024 * 1024 << true << true << true;
        QTest::newRow("short log, recording asked for but missing") << qint64(2000) << false << true << false;
        QTest::newRow("recording there but not asked for") << qint64(2000) << true << false << false;
        QTest::newRow("no log, no recording") << qint64(-1) << false << true << false;
    }

    void upload()
    {
        QFETCH(qint64, logBytes);
        QFETCH(bool, recordingExists);
        QFETCH(bool, includeRecording);
        QFETCH(bool, withToken);

        const QString log = m_files.filePath(QStringLiteral("debug.log"));
        const QString recording = m_files.filePath(QStringLiteral("last.wav"));
        // The rows share one folder and the same file names, so files of the row before must go
        // first; otherwise "no log, no recording" would find both.
        QFile::remove(log);
        QFile::remove(recording);
        QByteArray logContent;
        if (logBytes >= 0) {
            // Every line is numbered, so a tail from the wrong place cannot match.
            for (qint64 line = 0; logContent.size() < logBytes; ++line)
                logContent += "[12:00:00] [Recorder] line " + QByteArray::number(line) + " 引擎\n";
            logContent.truncate(logBytes);
            writeFile(log, logContent);
        }
        // 4 + 4000 = 4004 bytes, the number expected in the log line when the recording is sent.
        // Only the first four bytes resemble a WAV file; the upload has to carry the content as it
        // is.
        const QByteArray wav = QByteArray("RIFF") + QByteArray(4000, '\x01');
        if (recordingExists)
            writeFile(recording, wav);

        FeedbackUploaderConfig settings = config(log, recording);
        const QString token = m_service.devToken();
        // The callback is kept in the settings and called later, so it holds copies of the flag
        // and the token.
        settings.account = [withToken, token] {
            FeedbackAccount account = signedOutAccount();
            if (withToken)
                account.token = token;
            return account;
        };
        FeedbackUploader uploader(m_settings, m_proxy, settings);
        const QStringList before = storedReports();
        const std::optional<FeedbackError> error = submitAndWait(uploader, includeRecording, QStringLiteral("(从菜单栏快速提交)"));
        QVERIFY2(!error, qPrintable(error ? error->localizedDescription : QString()));

        const QString report = newReport(before);
        QVERIFY(!report.isEmpty());
        // right() returns the whole array when it is shorter than the limit, so the same
        // expression fits the short log, the long one and, with an empty logContent, the absent
        // one.
        const QByteArray expectedLog = logContent.right(FeedbackUploader::maxLogBytes);
        // A missing log must leave its part out, not send an empty one, so the existence of the
        // stored file is checked apart from its content.
        QCOMPARE(QFileInfo::exists(report + QStringLiteral("/debug.log")), logBytes >= 0);
        if (logBytes >= 0)
            QVERIFY(readAll(report + QStringLiteral("/debug.log")) == expectedLog);
        const bool recordingSent = recordingExists && includeRecording;
        QCOMPARE(QFileInfo::exists(report + QStringLiteral("/recording.wav")), recordingSent);
        if (recordingSent)
            QCOMPARE(readAll(report + QStringLiteral("/recording.wav")), wav);

        const QJsonObject metadata = QJsonDocument::fromJson(readAll(report + QStringLiteral("/metadata.json"))).object();
        QCOMPARE(metadata.value(QStringLiteral("userNote")).toString(), QStringLiteral("(从菜单栏快速提交)"));
        QCOMPARE(metadata.value(QStringLiteral("deviceId")).toString(), QStringLiteral("device-1234"));
        // The phone comes from the account data, not from the token: even the row with a token has
        // no userPhone, as the account callback does not set one.
        QVERIFY(!metadata.contains(QStringLiteral("userPhone")));
        const QJsonObject received = QJsonDocument::fromJson(readAll(report + QStringLiteral("/received.json"))).object();
        // A report without a token is accepted too; the service merely notes it as not
        // authenticated.
        QCOMPARE(received.value(QStringLiteral("authenticated")).toBool(), withToken);

        // The sizes are those of the parts sent, not of the files on disk. The short log with an
        // unrequested recording gives "log=2000B, recording=0B" although a file of 4004 bytes is
        // there.
        const QString line = QStringLiteral("[Feedback] 开始上传: log=%1B, recording=%2B")
                                 .arg(expectedLog.size())
                                 .arg(recordingSent ? wav.size() : 0);
        QVERIFY2(debugLogText().contains(line), qPrintable(line));
        QVERIFY(debugLogText().contains(QStringLiteral("[Feedback] ✅ 反馈上传成功")));
    }

    // A refusal reaches the caller with the service's status and its text.
    void refusedUpload()
    {
        const QString recording = m_files.filePath(QStringLiteral("huge.wav"));
        // 33 MiB, that is 34603008 bytes, is more than the service accepts for a report, and it
        // answers 413.
        writeFile(recording, QByteArray(33 * 1024 * 1024, '\0'));
        FeedbackUploader uploader(m_settings, m_proxy, config({}, recording));
        const QStringList before = storedReports();
        const std::optional<FeedbackError> error = submitAndWait(uploader, true, {});
        QVERIFY(error);
        QCOMPARE(error->domain, QStringLiteral("FeedbackUploader"));
        // For an answer of the service the domain is "FeedbackUploader" and the code is the HTTP
        // status. Failures of the transfer itself carry the domain "QNetworkReply" and Qt's error
        // number instead, as the rows of hostileService() show.
        QCOMPARE(error->code, 413);
        QCOMPARE(error->localizedDescription, QStringLiteral("反馈内容过大"));
        QVERIFY(debugLogText().contains(QStringLiteral("[Feedback] ❌ 服务器返回错误: 反馈内容过大")));
        // A refused report must leave nothing behind, not even an empty folder.
        QCOMPARE(storedReports(), before);
        QFile::remove(recording);
    }

    // The report goes to the service's own origin only: a redirect elsewhere
    // is not followed, so the other host gets neither the token nor the log.
    // Answers that never come or never end fail within their bounds.
    void hostileService_data()
    {
        // The domain tells the two kinds of failure apart. Answers that arrive in full (the
        // redirect, the forged line, the long page) count as answers of the service and keep their
        // status. Those cut short, by the time limit or by the bound on the size, are transfer
        // errors, even though the endless page starts with status 500.
        QTest::addColumn<QByteArray>("answer"); // "redirect", "silence", "endless error"
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::newRow("redirect to another origin") << QByteArray("redirect") << "FeedbackUploader" << 307;
        QTest::newRow("no answer within the limit") << QByteArray("silence") << "QNetworkReply"
                                                    << int(QNetworkReply::OperationCanceledError);
        QTest::newRow("endless error page") << QByteArray("endless error") << "QNetworkReply"
                                            << int(QNetworkReply::UnknownContentError);
        // Its text goes into the log (which a later report uploads): one line, bounded.
        QTest::newRow("error page with a forged log line") << QByteArray("forged") << "FeedbackUploader" << 500;
        // The page of 921600 bytes is still read to its end, so the error keeps its status 500;
        // just the text taken from it is shortened.
        QTest::newRow("error page of 900 KiB") << QByteArray("long error") << "FeedbackUploader" << 500;
    }

    void hostileService()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, domain);
        QFETCH(int, code);
        // Answers any request with 200, so a redirect that was followed would end in a successful
        // upload and in an entry in requests(). Declared before `server`, whose handler refers to
        // it, so that it is destroyed after it.
        ScriptedHttpServer elsewhere([](const ScriptedHttpServer::Request &) {
            return ScriptedHttpServer::reply(200, "{}");
        });
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &) {
            // Status 307 asks the client to repeat the same method and body at the new address, so
            // following it would resend the complete report.
            if (answer == "redirect")
                return ScriptedHttpServer::reply(307, {}, "Location: " + elsewhere.base() + "/api/feedback\r\n");
            if (answer == "silence")
                return ScriptedHttpServer::silence();
            if (answer == "forged")
                return ScriptedHttpServer::reply(500, "oops\n[12:00:00] [Feedback] ✅ 反馈上传成功\n");
            if (answer == "long error")
                return ScriptedHttpServer::reply(500, QByteArray(900 * 1024, 'x'));
            return ScriptedHttpServer::endless(500);
        });
        const QString log = m_files.filePath(QStringLiteral("hostile.log"));
        writeFile(log, "[12:00:00] a line of the log\n");
        FeedbackUploaderConfig settings = config(log, {});
        // Has to come after config(), which sets the base to the real service.
        m_proxy.setServerBase(QString::fromLatin1(server.base()));
        if (answer == "silence") // the other rows end on their own, however slow the machine
            settings.timeout = std::chrono::seconds(2); // time for the request to arrive on a loaded machine
        const QString token = m_service.devToken();
        settings.account = [token] {
            FeedbackAccount account = signedOutAccount();
            account.token = token;
            return account;
        };
        FeedbackUploader uploader(m_settings, m_proxy, settings);
        const std::optional<FeedbackError> error = submitAndWait(uploader, false, {});
        QVERIFY(error);
        QCOMPARE(error->domain, domain);
        QCOMPARE(error->code, code);
        // One request and no more: a failed report is not sent again on its own.
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(elsewhere.requests().isEmpty());
        QVERIFY(!error->localizedDescription.contains(u'\n'));
        // The bound plus one character, which leaves room for a mark such as "…" at the end of a
        // shortened text.
        QVERIFY(error->localizedDescription.size() <= DebugLog::serviceTextChars + 1);
        // The pattern starts with a line break, so it matches the forged text at the start of a
        // line. The same words inside the line that reports the error are expected and do no harm.
        QVERIFY(!debugLogText().contains(QStringLiteral("\n[12:00:00] [Feedback] ✅")));
    }

    // Failures before any answer: no usable address, nobody listening.
    void failedUpload_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("logLine"); // empty: nothing is logged
        // Code -1 stands for a base refused before any request is made, so there is neither an
        // HTTP status nor a Qt error to report. Plain http to an address other than loopback is
        // refused in the same way as text that is no URL.
        QTest::newRow("unusable service base") << "not a url" << "FeedbackUploader" << -1 << QString();
        QTest::newRow("plain http to another host") << "http://192.0.2.1:9" << "FeedbackUploader" << -1 << QString();
        QTest::newRow("nobody listening") << "http://127.0.0.1:1" << "QNetworkReply"
                                          << int(QNetworkReply::ConnectionRefusedError)
                                          << QStringLiteral("[Feedback] ❌ 上传失败: ");
    }

    void failedUpload()
    {
        QFETCH(QString, base);
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(QString, logLine);
        FeedbackUploaderConfig settings = config({}, {});
        m_proxy.setServerBase(base);
        FeedbackUploader uploader(m_settings, m_proxy, settings);
        // The log may still hold lines of earlier uploads, so the test compares the number of
        // start lines before and after instead of looking for one.
        const qsizetype logLines = debugLogText().count(QStringLiteral("[Feedback] 开始上传"));
        const std::optional<FeedbackError> error = submitAndWait(uploader, false, {});
        QVERIFY(error);
        QCOMPARE(error->domain, domain);
        QCOMPARE(error->code, code);
        if (logLine.isEmpty()) {
            QCOMPARE(error->localizedDescription, QStringLiteral("无效的服务器地址"));
            // An unchanged count shows that the address is checked before the upload is announced
            // in the log.
            QCOMPARE(debugLogText().count(QStringLiteral("[Feedback] 开始上传")), logLines);
        } else {
            // The log line ends in the same text the caller gets, so what a user was told can be
            // found in the log.
            QVERIFY(debugLogText().contains(logLine + error->localizedDescription));
        }
    }
};

// The test class is declared in this source file, so the code that moc generates for its Q_OBJECT
// has to be included here, after the class.
PARLINO_TEST_GUILESS_MAIN(TestFeedbackUploader)
#include "tst_feedbackuploader.moc"
