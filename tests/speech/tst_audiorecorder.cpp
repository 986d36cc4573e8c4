/*
 * Puts an AudioRecorder over fake devices and checks what a take leaves behind. Each test gets its
 * own recorder and temporary folder; the usual order is prepare(), startRecording(), speak(),
 * stopRecording(). speak() pushes tone buffers into the fake stream, the recorder's callbacks fill
 * the lists and the counter of the fixture, and the tests compare those with the WAV on disk, the
 * log and the counters of the fake backend. Two kinds of time run apart: `now` decides how long a
 * take lasted, while timers->advance() fires the delayed work, and moving one does not move the
 * other.
 */
#include "speech/AudioRecorder.h"
#include "AudioTestSupport.h"
#include "ManualTimerSource.h"
#include "shared/AppPaths.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/WavWriter.h"
#include "TestEnvironment.h"
#include "platform/fake/FakeAudioBackend.h"
#include "platform/fake/FakeLidState.h"
#include "platform/fake/FakeScreenChangeMonitor.h"
#include "platform/fake/FakeWakeMonitor.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <unistd.h>


using namespace AudioTestSupport;
using namespace std::chrono_literals;

namespace {

// The leading number is what backend->defaultDevice holds; the last string is the UID that the
// settings and selectedDeviceUID() carry. The rules table names devices by both, so the two must
// stay in step with these entries.
const AudioInputDevice builtInMic{1, QStringLiteral("内置麦克风"), QStringLiteral("builtin"), false, true};
const AudioInputDevice usbMic{2, QStringLiteral("USB Mic"), QStringLiteral("usb"), false, false};
const AudioInputDevice headset{3, QStringLiteral("Headset"), QStringLiteral("headset"), false, false};

} // namespace

// The recorder's logic against a fake sound server, with time driven by the
// test: takes, files, the stream's life cycle, the debounced rebuild and the
// device events.
class TestAudioRecorder : public QObject
{
    Q_OBJECT

    FakeAudioBackend *backend = nullptr;
    // One object serves all tests, unlike the pointers around it, so init() has to open the lid
    // again after a test that closed it.
    FakeLidState lid;
    FakeWakeMonitor *wake = nullptr;
    FakeScreenChangeMonitor *screens = nullptr;
    ManualTimerSource *timers = nullptr;
    Settings *settings = nullptr;
    AudioRecorder *recorder = nullptr;
    QTemporaryDir *temp = nullptr;
    // Starts at the clock's epoch and runs on from test to test without a reset. That does no
    // harm, as the tests depend only on how far it moves during a take.
    std::chrono::steady_clock::time_point now;
    QList<QByteArray> chunks;
    QList<float> levels;
    // Goes up each time the recorder reports that a running take should be stopped because of the
    // devices. The fixture only counts; it does not stop the take, so a test can see what happens
    // if the take goes on.
    int deviceChangesDuringTakes = 0;
    QStringList autoSwitchNotices;

    // Feeds seconds of a 440 Hz tone in 200 ms buffers and advances the clock.
    void speak(double seconds, float amplitude = 0.3f)
    {
        // Read from the backend at the call, so a test that wants another rate has to set
        // streamFormat before it speaks.
        const double rate = backend->streamFormat.sampleRate;
        // A fifth of a second in frames: 9600 at 48 kHz, 8820 at 44.1 kHz.
        const qsizetype buffer = qsizetype(rate / 5);
        // Only whole buffers are fed, so a length that is no multiple of 200 ms is rounded up:
        // speak(0.5) at 48 kHz asks for 24000 frames, passes 0, 9600 and 19200, and so feeds three
        // buffers, or 0.6 s.
        for (qsizetype done = 0; done < qsizetype(seconds * rate); done += buffer) {
            const std::vector<float> tone = sine(440, rate, buffer, amplitude, done);
            // A failing QVERIFY returns from speak() alone. The calling test is marked as failed
            // but runs on, with less audio than it asked for, so the first failure in the output
            // is the one to read.
            QVERIFY(backend->stream()->feed(tone.data(), buffer));
            now += 200ms;
        }
    }

    // Takes and WAV files in the temporary folder.
    QStringList filesInTemp() const
    {
        // The prefix keeps settings.conf, which lies in the same folder, out of the result. QDir
        // sorts by name unless told otherwise, and the tests that compare whole lists count on
        // that order.
        return QDir(temp->path()).entryList({QStringLiteral("parlino_online_*")}, QDir::Files);
    }

private slots:
    // Qt Test calls this before each test function and, for a test with a data table, before each
    // row, so rows do not share a recorder either.
    void init()
    {
        // Log messages are searched for and even counted by the tests, so lines of an earlier test
        // must not be found.
        QFile::remove(DebugLog::filePath());
        backend = new FakeAudioBackend;
        // The order matters: the rules pick the first external microphone, which is the USB one
        // only because it stands ahead of the headset.
        backend->devices = {builtInMic, usbMic, headset};
        backend->defaultDevice = builtInMic.id;
        lid.closed = false;
        wake = new FakeWakeMonitor;
        screens = new FakeScreenChangeMonitor;
        // The set that screenEvents() later repeats or extends; an event with just this one screen
        // therefore counts as no change.
        screens->screens = {QStringLiteral("eDP-1")};
        timers = new ManualTimerSource;
        // Has to exist before the settings are made, as their file lies in this folder.
        temp = new QTemporaryDir;
        settings = new Settings(temp->filePath(QStringLiteral("settings.conf")));
        // The recorder is built on the fakes, the settings and the timers, so all of them must be
        // there first and must outlive it.
        recorder = new AudioRecorder({*backend, lid, *wake, *screens}, *settings, *timers);
        // Reads the member at each call, so a test changes the recorder's time simply by adding to
        // `now`.
        recorder->setClock([this] { return now; });
        recorder->setTemporaryFolder(temp->path());
        chunks.clear();
        levels.clear();
        deviceChangesDuringTakes = 0;
        autoSwitchNotices.clear();
        recorder->setOnPCMChunk([this](const QByteArray &chunk) { chunks.append(chunk); });
        recorder->setOnAudioLevel([this](float level) {
            // Level reports must arrive on the main thread. A failure leaves the lambda before the
            // append, so the level is then missing from the list as well.
            QCOMPARE(QThread::currentThread(), qApp->thread());
            levels.append(level);
        });
        recorder->setOnDeviceChangeDuringRecording([this] { ++deviceChangesDuringTakes; });
        recorder->setOnDeviceAutoSwitched([this](const QString &name) { autoSwitchNotices.append(name); });
    }

    void cleanup()
    {
        // The recorder goes first because it was built on the others, and the folder last because
        // the settings file and the takes lie in it.
        delete recorder;
        delete settings;
        delete timers;
        delete screens;
        delete wake;
        delete backend;
        delete temp;
    }

    // Takes a crash or an uncopied recording left behind go at the next
    // start; a take being recorded now (written to a moment ago) stays, and
    // so does one a history record names (its copy could not be made).
    void leftoverTakesAreRemoved()
    {
        // Writes a file and backdates it. The contents do not matter to the sweep tested here,
        // only the name and the age do.
        const auto write = [this](const QString &name, qint64 ageSeconds) {
            QFile file(temp->filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
            QVERIFY(file.flush()); // a later flush would stamp the file again
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                     QFileDevice::FileModificationTime));
        };
        write(QStringLiteral("parlino_online_CRASHED.part"), 3600);
        write(QStringLiteral("parlino_online_UNCOPIED.wav"), 3600);
        // No writer holds this file, so its age of one second is all that saves it. An old file
        // that is still being written is covered by interruptedTakesAreRecovered().
        write(QStringLiteral("parlino_online_RECORDING.part"), 1);
        // As old as the files that go, and spared only because it lacks the prefix of the takes.
        write(QStringLiteral("someone-else.wav"), 3600);
        write(QStringLiteral("parlino_online_RECORDED.wav"), 3600);
        // Names to be spared are given as absolute paths, the form in which the recorder is told
        // about recorded takes.
        recorder->removeLeftoverTakes({QFileInfo(temp->filePath(QStringLiteral("parlino_online_RECORDED.wav"))).absoluteFilePath()});
        QCOMPARE(filesInTemp(), (QStringList {QStringLiteral("parlino_online_RECORDED.wav"),
                                              QStringLiteral("parlino_online_RECORDING.part")}));
        QVERIFY(QFile::exists(temp->filePath(QStringLiteral("someone-else.wav"))));
    }

    // Takes go to the data folder, which the end of the desktop session
    // leaves alone; where that cannot be had, to the private runtime folder.
    void takesAreWrittenWhereALogoutCannotReach_data()
    {
        QTest::addColumn<bool>("dataFolderUsable");
        QTest::newRow("the data folder") << true;
        QTest::newRow("a file where the takes folder should be") << false;
    }
    void takesAreWrittenWhereALogoutCannotReach()
    {
        QFETCH(bool, dataFolderUsable);
        // The parent must exist in both rows, or the blocking file could not be created. The takes
        // folder itself is then removed, so that nothing from an earlier row or run decides the
        // outcome.
        QDir().mkpath(AppPaths::applicationSupportDir());
        QDir(AppPaths::takesDir()).removeRecursively();
        // A plain file under the folder's name makes creating the folder fail for any user, even
        // root, which taking away permissions would not do.
        if (!dataFolderUsable) {
            QFile blocker(AppPaths::takesDir());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // A second recorder, because the one of the fixture has already been given a folder and
        // would not choose one itself. That one is never prepared here, so the stream speak()
        // feeds belongs to this one.
        AudioRecorder fresh({*backend, lid, *wake, *screens}, *settings, *timers);
        fresh.setClock([this] { return now; });
        fresh.prepare();
        QVERIFY(!fresh.startRecording());
        speak(1.0);
        const RecordingResult result = fresh.stopRecording();
        QCOMPARE(result.kind, RecordingResult::Kind::success);
        const QString folder = dataFolderUsable ? AppPaths::takesDir() : AppPaths::privateDir();
        QVERIFY2(result.fileURL.startsWith(folder + QLatin1Char('/')), qPrintable(result.fileURL));
        // This take lies outside the temporary folder, so cleanup() would not remove it.
        QFile::remove(result.fileURL);
        // Clears away the blocking file of the second row. In the first row the path is a folder,
        // which QFile::remove() leaves in place.
        QFile::remove(AppPaths::takesDir());
    }

    // What a killed run left: a take cut mid-recording (its sizes never
    // written) and a take completed by its stop whose record never came are
    // recovered, dated when they were recorded. A take that a history record
    // names, or that another process is still writing, is left alone; one
    // already moved into the recordings (a second name there) only loses
    // its name in the takes folder; and
    // the sweep of leftovers does not remove the one being written either.
    void interruptedTakesAreRecovered()
    {
        // An hour back, so that a recovered take dated at the time of recovery would be noticed.
        const QDateTime recorded = QDateTime::currentDateTime().addSecs(-3600);
        const auto write = [&](const QString &name, const QByteArray &contents) {
            QFile file(temp->filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(recorded, QFileDevice::FileModificationTime));
        };
        // 3200 bytes are 1600 samples of 16 bits, or 0.1 s at 16 kHz.
        const QByteArray pcm(3200, '\x01');
        // The header declares zero bytes of audio although 3200 follow, as in a file whose writer
        // never came to fill in the sizes. Recovery has to put the real size in, since the file is
        // later read back and compared with the whole of pcm.
        write(QStringLiteral("parlino_online_CUT.part"), WavWriter::header(0) + pcm);
        write(QStringLiteral("parlino_online_STOPPED.wav"), WavWriter::header(quint32(pcm.size())) + pcm);
        write(QStringLiteral("parlino_online_RECORDED.wav"), WavWriter::header(quint32(pcm.size())) + pcm);
        // Moved into the recordings (a second name there) before the run ended.
        write(QStringLiteral("parlino_online_MOVED.wav"), WavWriter::header(quint32(pcm.size())) + pcm);
        QVERIFY(QDir().mkpath(temp->filePath(QStringLiteral("recordings"))));
        // A hard link gives the same file a second name, so no bytes are copied and removing one
        // name leaves the other intact. Both names must be on one file system, hence a recordings
        // folder inside the temporary one.
        QCOMPARE(::link(QFile::encodeName(temp->filePath(QStringLiteral("parlino_online_MOVED.wav"))).constData(),
                        QFile::encodeName(temp->filePath(QStringLiteral("recordings/20260305_142501.wav"))).constData()),
                 0);
        // Stays open until finish() further down, which is what makes the LIVE take count as being
        // written through both the recovery and the sweep.
        WavWriter live;
        QVERIFY(live.open(temp->filePath(QStringLiteral("parlino_online_LIVE.part"))));
        QVERIFY(live.append(pcm));
        {
            // Old enough to be swept, were it not being written.
            QFile stamp(temp->filePath(QStringLiteral("parlino_online_LIVE.part")));
            // Opened for reading because WriteOnly would cut the file to nothing under the live
            // writer. Setting the time only needs an open file.
            QVERIFY(stamp.open(QIODevice::ReadOnly));
            QVERIFY(stamp.setFileTime(recorded, QFileDevice::FileModificationTime));
        }
        QVERIFY(WavWriter::isBeingWritten(temp->filePath(QStringLiteral("parlino_online_LIVE.part"))));

        const QString named = QFileInfo(temp->filePath(QStringLiteral("parlino_online_RECORDED.wav"))).absoluteFilePath();
        // A path inside the temporary folder that the test does not create, so no takes from
        // elsewhere can add to the count below.
        recorder->setFallbackFolder(temp->filePath(QStringLiteral("fallback")));
        const QList<AudioRecorder::InterruptedTake> takes = recorder->recoverInterruptedTakes({named});
        // CUT and STOPPED. Of the other three, RECORDED is named by a record, MOVED has its second
        // name and LIVE has a writer.
        QCOMPARE(takes.size(), 2);
        QStringList recovered;
        for (const AudioRecorder::InterruptedTake &take : takes) {
            // Compared in whole seconds, as a file time need not keep the finer part.
            QCOMPARE(take.recordedAt.toSecsSinceEpoch(), recorded.toSecsSinceEpoch());
            const Wav wav = readWavFile(take.path);
            QVERIFY(wav.canonical);
            QCOMPARE(wav.data, pcm);
            recovered.append(take.path);
        }
        // STOPPED must keep its path. For CUT the test fixes only the contents, not the name it is
        // recovered under.
        QVERIFY(recovered.contains(QFileInfo(temp->filePath(QStringLiteral("parlino_online_STOPPED.wav"))).absoluteFilePath()));
        QVERIFY(!recovered.contains(named));
        QVERIFY(QFile::exists(temp->filePath(QStringLiteral("parlino_online_LIVE.part"))));
        QVERIFY(!QFile::exists(temp->filePath(QStringLiteral("parlino_online_MOVED.wav"))));
        QVERIFY(QFile::exists(temp->filePath(QStringLiteral("recordings/20260305_142501.wav"))));

        // The recovered takes are an hour old as well, so the caller has to name them or the sweep
        // could take them. LIVE is left out of the set on purpose: only its open writer protects
        // it.
        recorder->removeLeftoverTakes(QSet<QString>(recovered.begin(), recovered.end()) << named);
        QVERIFY(QFile::exists(temp->filePath(QStringLiteral("parlino_online_LIVE.part"))));
        QVERIFY(live.finish());
        QVERIFY(!WavWriter::isBeingWritten(temp->filePath(QStringLiteral("parlino_online_LIVE.part"))));
    }

    void takeBecomesAWavEqualToTheChunks_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<quint32>("channels");
        QTest::newRow("48 kHz microphone") << 48000.0 << 1u;
        // 48000 to 16000 is an even 3 to 1, whereas 44100 to 16000 is 2.75625 to 1, so here a
        // buffer does not map to the output by a whole-number step.
        QTest::newRow("44.1 kHz microphone") << 44100.0 << 1u;
        QTest::newRow("stereo microphone is recorded as one channel") << 48000.0 << 2u;
    }

    void takeBecomesAWavEqualToTheChunks()
    {
        QFETCH(double, rate);
        QFETCH(quint32, channels);
        // Set before prepare(), which creates the stream.
        backend->streamFormat = {rate, channels};
        recorder->prepare();
        // startRecording() returns an error or nothing, so the negation means that the take has
        // begun. The other tests read the same way.
        QVERIFY(!recorder->startRecording());
        QVERIFY(recorder->isRecording());
        speak(1.0);
        const RecordingResult result = recorder->stopRecording();
        QCOMPARE(result.kind, RecordingResult::Kind::success);
        QVERIFY(!recorder->isRecording());

        const Wav wav = readWavFile(result.fileURL);
        QVERIFY(wav.canonical);
        QCOMPARE(wav.channels, quint16(1));
        QCOMPARE(wav.sampleRate, 16000u);
        QCOMPARE(wav.bitsPerSample, quint16(16));
        QCOMPARE(wav.declaredDataBytes, quint32(wav.data.size()));
        // One second at 16000 samples of 2 bytes is 32000 bytes. The margin of 320 bytes is 10 ms,
        // which leaves room for the rate conversion without hiding a lost 200 ms buffer of 6400
        // bytes.
        QVERIFY2(std::abs(wav.data.size() - 32000) < 320, qPrintable(QString::number(wav.data.size())));
        // One chunk for each 200 ms buffer. Joined, they must equal the audio in the file byte for
        // byte, so a consumer of the chunks and a reader of the WAV get the same take.
        QCOMPARE(chunks.size(), 5);
        QCOMPARE(chunks.join(), wav.data);
        // 200 ms come to 3200 samples, or 6400 bytes; the extra 32 bytes allow a conversion to
        // hand out up to 16 samples more in one chunk.
        for (const QByteArray &chunk : std::as_const(chunks))
            QVERIFY(chunk.size() <= 6400 + 32);

        // The WAV lies in the temporary folder, the take file is gone, and
        // the private copy for feedback reports holds the same bytes.
        QCOMPARE(QFileInfo(result.fileURL).dir().path(), temp->path());
        QCOMPARE(filesInTemp(), QStringList{QFileInfo(result.fileURL).fileName()});
        QFile copy(AppPaths::lastRecordingFile()), original(result.fileURL);
        QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), original.readAll());
        // Readable and writable by the owner alone, since it holds the user's voice.
        QCOMPARE(fileMode(AppPaths::lastRecordingFile()), 0600);
        QVERIFY(AppPaths::lastRecordingFile().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));

        // The chunks are complete once stopRecording() returns, but the levels may still be
        // waiting in the event loop, which this macro keeps running until all five are in.
        QTRY_COMPARE(levels.size(), 5);
        // A sine of amplitude 0.3 has an RMS of 0.3 / √2, about 0.212. Times 20 that is about
        // 4.24, and tanh brings it to about 0.9996, just under the upper end of 1.
        for (float level : std::as_const(levels))
            QVERIFY(std::abs(level - std::tanh(20 * 0.3 / std::sqrt(2))) < 1e-3);
    }

    void takeLength_data()
    {
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<RecordingResult::Kind>("expected");
        // The two rows lie on either side of the limit, and the limit itself still counts as long
        // enough.
        QTest::newRow("tap of 0.29 s is discarded") << 290 << RecordingResult::Kind::tooShort;
        QTest::newRow("take of exactly 0.3 s is kept") << 300 << RecordingResult::Kind::success;
    }

    void takeLength()
    {
        QFETCH(int, milliseconds);
        QFETCH(RecordingResult::Kind, expected);
        recorder->prepare();
        QVERIFY(!recorder->startRecording());
        // Both rows get the same single buffer; only the clock differs. The length of a take is
        // thus judged by the time between start and stop, not by the amount of audio.
        speak(0.2);
        // speak() has already moved the clock by 200 ms, so 90 or 100 ms are left to add.
        now += std::chrono::milliseconds(milliseconds) - 200ms;
        const RecordingResult result = recorder->stopRecording();
        QCOMPARE(result.kind, expected);
        QCOMPARE(filesInTemp().size(), expected == RecordingResult::Kind::success ? 1 : 0);
    }

    void takeWithoutChunkConsumerStillMakesAWav()
    {
        // An empty function takes the consumer away that init() installed. The file must not
        // depend on anyone listening.
        recorder->setOnPCMChunk({});
        recorder->prepare();
        QVERIFY(!recorder->startRecording());
        speak(0.6);
        const RecordingResult result = recorder->stopRecording();
        QCOMPARE(result.kind, RecordingResult::Kind::success);
        // 0.6 s should give about 19200 bytes, so 18000 leaves a little room for the conversion.
        QVERIFY(readWavFile(result.fileURL).data.size() > 18000);
        QVERIFY(chunks.isEmpty());
    }

    void stopWithoutTakeIsNoFile()
    {
        recorder->prepare();
        // Noted before the stop, so that the comparison shows the stop did not touch the stream at
        // all.
        const int pauses = backend->stream()->pauses;
        QCOMPARE(recorder->stopRecording().kind, RecordingResult::Kind::noFile);
        QCOMPARE(backend->stream()->pauses, pauses);
    }

    void failedDiskWriteIsAConversionFailure()
    {
        recorder->prepare();
        QVERIFY(!recorder->startRecording());
        // Declared outside the block so that it outlives the size limit; the checks on files and
        // log come after the limit's scope has ended.
        RecordingResult result;
        {
            // A second of audio needs 32000 bytes plus the header. With 6400 bytes per chunk, the
            // second chunk would already pass 8192, so writing fails in the middle of the take.
            FileSizeLimit limit(8192);
            QVERIFY(limit.isSet());
            speak(1.0);
            result = recorder->stopRecording();
        }
        QCOMPARE(result.kind, RecordingResult::Kind::conversionFailed);
        QVERIFY(result.fileURL.isEmpty());
        QVERIFY(filesInTemp().isEmpty());
        QVERIFY(debugLogText().contains(QStringLiteral("[Recorder] WAV 写入失败: ")));
    }

    void vanishedTemporaryFolderIsAConversionFailure()
    {
        recorder->prepare();
        QVERIFY(!recorder->startRecording());
        speak(0.6);
        // On Unix an open file can still be written after its name is gone, so the take itself
        // runs on. The stop then has no folder in which to leave a WAV and must say so.
        QVERIFY(QDir(temp->path()).removeRecursively());
        QCOMPARE(recorder->stopRecording().kind, RecordingResult::Kind::conversionFailed);
    }

    void engineNotReadyWithoutAUsableInput()
    {
        // A default format stands for an input that cannot be recorded from. prepare() reports
        // nothing to the caller here; the error comes out at the start.
        backend->streamFormat = {};
        recorder->prepare();
        const std::optional<AudioRecorderError> error = recorder->startRecording();
        QVERIFY(error);
        QCOMPARE(error->code, AudioRecorderError::Code::engineNotReady);
        QCOMPARE(error->localizedDescription(), QStringLiteral("音频引擎未就绪"));
        QVERIFY(!recorder->isRecording());
        QVERIFY(filesInTemp().isEmpty());
    }

    void failedStartThenStartRecordsOnce()
    {
        recorder->prepare();
        // The stream exists only after prepare(), so the failure can be arranged no earlier.
        backend->stream()->failStart = true;
        const std::optional<AudioRecorderError> error = recorder->startRecording();
        QVERIFY(error);
        QCOMPARE(error->code, AudioRecorderError::Code::engineStartFailed);
        QVERIFY(!recorder->isRecording());
        // A handler left behind by the failed start could go on receiving audio beside the one the
        // next start installs.
        QVERIFY(!backend->stream()->hasHandler());
        QVERIFY(filesInTemp().isEmpty());

        backend->stream()->failStart = false;
        QVERIFY(!recorder->startRecording());
        speak(0.4);
        // 0.4 s are two buffers and so two chunks; four would mean that the audio was handled
        // twice.
        QCOMPARE(chunks.size(), 2);
        QCOMPARE(recorder->stopRecording().kind, RecordingResult::Kind::success);
        QVERIFY(!backend->stream()->hasHandler());
    }

    void startAfterAStopThatNeverCameCleansUp()
    {
        recorder->prepare();
        QVERIFY(!recorder->startRecording());
        speak(0.4);
        QVERIFY(!recorder->startRecording());
        QVERIFY(debugLogText().contains(QStringLiteral("[Recorder] 清理残留录音状态")));
        QCOMPARE(filesInTemp().size(), 1); // the abandoned take is gone
        // Drops what the abandoned take delivered, so that the comparison below fails if any of it
        // found its way into the new file.
        chunks.clear();
        speak(0.4);
        const RecordingResult result = recorder->stopRecording();
        QCOMPARE(result.kind, RecordingResult::Kind::success);
        QCOMPARE(readWavFile(result.fileURL).data, chunks.join());
    }

    void microphoneIsOpenOnlyDuringATake()
    {
        recorder->prepare();
        QCOMPARE(backend->streamsCreated, 1);
        QVERIFY(!backend->stream()->isRunning()); // prepared, microphone not in use
        QVERIFY(!recorder->startRecording());
        QVERIFY(backend->stream()->isRunning());
        speak(0.4);
        recorder->stopRecording();
        QVERIFY(!backend->stream()->isRunning());
        // The end of a take only pauses the stream; the full stop is left to the idle timer, so a
        // take that follows soon need not start from a stopped stream.
        QCOMPARE(backend->stream()->pauses, 1);

        // The idle stop comes 30 s after the take, not before.
        timers->advance(AudioRecorder::idleStopDelay - 1ms);
        QCOMPARE(backend->stream()->stops, 0);
        timers->advance(1ms);
        QCOMPARE(backend->stream()->stops, 1);
        QVERIFY(debugLogText().contains(QStringLiteral("[Recorder] 30 秒无录音，引擎已彻底 stop")));

        QVERIFY(!recorder->startRecording());
        QCOMPARE(backend->streamsCreated, 1); // started again, not rebuilt
        speak(0.4);
        QCOMPARE(recorder->stopRecording().kind, RecordingResult::Kind::success);
    }

    void stopKeepsTheAudioCapturedBeforeIt()
    {
        recorder->prepare();
        QVERIFY(!recorder->startRecording());
        speak(0.4);
        // 100 ms the server captured before the stop and delivers only now.
        backend->stream()->holdBack(sine(440, 48000, 4800, 0.3f));
        const RecordingResult result = recorder->stopRecording();
        QCOMPARE(result.kind, RecordingResult::Kind::success);
        QCOMPARE(readWavFile(result.fileURL).data, chunks.join());
        // 0.4 s spoken and 4800 frames held back, 0.1 s at 48 kHz, make 0.5 s or 16000 bytes.
        // Without the late part it would be about 12800, well outside the margin.
        QVERIFY2(std::abs(chunks.join().size() - 16000) < 320, qPrintable(QString::number(chunks.join().size())));
    }

    void startCancelsThePendingIdleStop()
    {
        recorder->prepare();
        QVERIFY(!recorder->startRecording());
        speak(0.4);
        recorder->stopRecording();
        // Fifteen seconds pass, then thirty more within the second take. An idle stop still
        // counting from the first take would fall due at thirty, in the middle of the second.
        timers->advance(AudioRecorder::idleStopDelay / 2);
        QVERIFY(!recorder->startRecording());
        timers->advance(AudioRecorder::idleStopDelay);
        QCOMPARE(backend->stream()->stops, 0);
        QVERIFY(backend->stream()->isRunning());
        recorder->stopRecording();
    }

    void burstOfRebuildRequestsRebuildsOnce()
    {
        recorder->prepare();
        // streamsCreated already stands at 1 from prepare(), so a value of 2 means exactly one
        // rebuild.
        recorder->scheduleRebuild(QStringLiteral("设备列表变化"));
        timers->advance(300ms);
        recorder->scheduleRebuild(QStringLiteral("设备列表变化"));
        timers->advance(AudioRecorder::rebuildDelay - 1ms);
        QCOMPARE(backend->streamsCreated, 1); // 0.8 s after the first request
        timers->advance(1ms);
        QCOMPARE(backend->streamsCreated, 2); // 0.5 s after the second
        // Far beyond the delay, to show that the first request has left no timer of its own
        // behind.
        timers->advance(10s);
        QCOMPARE(backend->streamsCreated, 2);
    }

    void deviceChangeDuringTakeStopsItAndRebuildsAtTheStop()
    {
        recorder->prepare();
        QVERIFY(!recorder->startRecording());
        // Three different sources, each of which must report the change to the running take on its
        // own.
        backend->simulateDevicesChanged();
        wake->simulateWake();
        screens->simulateChange({QStringLiteral("eDP-1"), QStringLiteral("HDMI-1")});
        QCOMPARE(deviceChangesDuringTakes, 3);
        timers->advance(10s);
        QCOMPARE(backend->streamsCreated, 1); // the take goes on
        // The ten seconds above went by on the timers only. The take still needs its 0.3 s on the
        // recorder's clock, or the stop would discard it as too short.
        speak(0.4);
        QCOMPARE(recorder->stopRecording().kind, RecordingResult::Kind::success);
        // Three events were noted during the take, yet only one rebuild follows.
        QCOMPARE(backend->streamsCreated, 2);
    }

    void screenEvents_data()
    {
        QTest::addColumn<QStringList>("screensAfter");
        QTest::addColumn<int>("streamsAfterDebounce");
        QTest::newRow("a second display leads to one debounced rebuild")
            << QStringList{QStringLiteral("eDP-1"), QStringLiteral("HDMI-1")} << 2;
        QTest::newRow("an event that keeps the same screens does nothing") << QStringList{QStringLiteral("eDP-1")} << 1;
    }

    void screenEvents()
    {
        QFETCH(QStringList, screensAfter);
        QFETCH(int, streamsAfterDebounce);
        recorder->prepare();
        screens->simulateChange(QSet<QString>(screensAfter.begin(), screensAfter.end()));
        // The same set once more: measured against the event before it, nothing has changed, so it
        // must add no second log line.
        screens->simulateChange(QSet<QString>(screensAfter.begin(), screensAfter.end()));
        timers->advance(AudioRecorder::rebuildDelay);
        QCOMPARE(backend->streamsCreated, streamsAfterDebounce);
        // The first stream comes from prepare(), so the number of rebuilds, and of log lines
        // announcing one, is one less than the streams.
        QCOMPARE(debugLogText().count(QStringLiteral("[Recorder] 屏幕配置变化，500ms后重建")), streamsAfterDebounce - 1);
        QVERIFY(autoSwitchNotices.isEmpty());
    }

    void startDropsAPendingRebuild()
    {
        recorder->prepare();
        // Asked for before the take, so the start cancels it for good. A request made during a
        // take is kept for the stop instead, as the tests around this one show.
        recorder->scheduleRebuild(QStringLiteral("系统唤醒"));
        QVERIFY(!recorder->startRecording());
        speak(0.4);
        recorder->stopRecording();
        timers->advance(10s);
        QCOMPARE(backend->streamsCreated, 1);
    }

    void configurationChangeDuringATake_data()
    {
        QTest::addColumn<AudioStreamFormat>("formatNow");
        QTest::addColumn<int>("takesStopped");
        QTest::newRow("same format only marks a rebuild for the stop") << AudioStreamFormat{48000, 1} << 0;
        QTest::newRow("another format also asks to stop the take") << AudioStreamFormat{44100, 2} << 1;
    }

    void configurationChangeDuringATake()
    {
        QFETCH(AudioStreamFormat, formatNow);
        QFETCH(int, takesStopped);
        recorder->prepare();
        QVERIFY(!recorder->startRecording());
        // Set before the change is reported, so that the recorder finds the new format when it
        // looks.
        backend->stream()->formatNow = formatNow;
        backend->stream()->simulateConfigurationChange(); // as the capture thread reports it
        // The report is handed to the recorder's thread as a posted event. No event loop runs
        // here, so it has to be delivered by hand before the counter is looked at.
        QCoreApplication::sendPostedEvents(recorder);
        QCOMPARE(deviceChangesDuringTakes, takesStopped);
        timers->advance(10s);
        QCOMPARE(backend->streamsCreated, 1);
        speak(0.4);
        QCOMPARE(recorder->stopRecording().kind, RecordingResult::Kind::success);
        QCOMPARE(backend->streamsCreated, 2); // rebuilt at the stop
    }

    void rebuildDuringATakeWaitsForTheStop()
    {
        recorder->prepare();
        QVERIFY(!recorder->startRecording());
        // A direct call, with no debounce in between, must spare the running stream too: both
        // buffers spoken below still arrive through it.
        QVERIFY(!recorder->rebuildEngine());
        QCOMPARE(backend->streamsCreated, 1);
        speak(0.4);
        QCOMPARE(chunks.size(), 2);
        QCOMPARE(recorder->stopRecording().kind, RecordingResult::Kind::success);
        QCOMPARE(backend->streamsCreated, 2);
    }

    void startOnAnotherThreadNeverMeetsAHalfBuiltStream()
    {
        recorder->prepare();
        // Which thread gets ahead differs from round to round, so the race is run several times.
        // Either the rebuild comes first and the take starts on the new stream, or the take comes
        // first and the rebuild waits for its stop.
        for (int round = 0; round < 20; ++round) {
            std::optional<AudioRecorderError> error;
            QThread *starter = QThread::create([&] { error = recorder->startRecording(); });
            starter->start();
            recorder->rebuildEngine(); // the main thread's debounced rebuild
            // The other thread writes `error`, so it may be read only after the wait.
            starter->wait();
            delete starter;
            QVERIFY(!error);
            QVERIFY(recorder->isRecording());
            // stream() must be the one the take runs on. Had the rebuild replaced it under the
            // take, the new stream would have neither a handler nor be running.
            QVERIFY(backend->stream()->hasHandler());
            QVERIFY(backend->stream()->isRunning());
            speak(0.4);
            QCOMPARE(recorder->stopRecording().kind, RecordingResult::Kind::success);
        }
    }

    void deviceRules_data()
    {
        QTest::addColumn<bool>("lidClosed");
        QTest::addColumn<quint32>("defaultDevice");
        QTest::addColumn<QString>("manual");     // empty: automatic mode
        QTest::addColumn<QString>("selected");   // empty: none forced
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<bool>("manualKept");

        // Given the column's exact type, as Qt Test requires for the values of a row; the 1u and
        // 3u below are written so for the same reason.
        const quint32 none = AudioInputDevice::noDevice;
        QTest::newRow("lid closed with built-in default forces the first external microphone")
            << true << 1u << "" << "" << true << "USB Mic" << "usb" << false;
        // With the microphone already forced there is nothing new to tell, so repeated device
        // events do not repeat the notice.
        QTest::newRow("the same evaluation again reports no switch")
            << true << 1u << "" << "usb" << false << "" << "usb" << false;
        QTest::newRow("lid closed with an external default changes nothing")
            << true << 3u << "" << "" << false << "" << "" << false;
        QTest::newRow("lid closed without a default forces the first external microphone")
            << true << none << "" << "" << true << "USB Mic" << "usb" << false;
        QTest::newRow("lid opened after an automatic switch names the default input")
            << false << 1u << "" << "usb" << true << "内置麦克风" << "" << false;
        QTest::newRow("lid opened without any default input says 系统默认")
            << false << none << "" << "usb" << true << "系统默认" << "" << false;
        QTest::newRow("lid open with nothing forced reports no switch")
            << false << 1u << "" << "" << false << "" << "" << false;
        QTest::newRow("manual microphone present is forced")
            << false << 1u << "headset" << "" << false << "" << "headset" << true;
        QTest::newRow("unplugged manual microphone falls back to automatic mode")
            << false << 1u << "gone" << "gone" << true << "内置麦克风" << "" << false;
        // The forced microphone and the stored choice part ways here: USB is used, but the manual
        // choice is kept. In the row above, where the chosen device is missing, the manual mode
        // itself ends.
        QTest::newRow("manual built-in microphone yields to an external one while the lid is closed")
            << true << 1u << "builtin" << "builtin" << true << "USB Mic" << "usb" << true;
    }

    void deviceRules()
    {
        QFETCH(bool, lidClosed);
        QFETCH(quint32, defaultDevice);
        QFETCH(QString, manual);
        QFETCH(QString, selected);
        QFETCH(bool, switched);
        QFETCH(QString, notice);
        QFETCH(QString, selectedAfter);
        QFETCH(bool, manualKept);

        lid.closed = lidClosed;
        backend->defaultDevice = defaultDevice;
        // Written straight to the settings. setInputDevice() would also change the system default,
        // as choosingAMicrophone() shows, and so defeat the last check of this test.
        if (!manual.isEmpty())
            settings->setValue(SettingsKeys::manualInputDeviceUID, manual);
        recorder->setSelectedDeviceUID(selected.isEmpty() ? std::nullopt : std::optional(selected));

        const AudioRecorder::AutoSwitch result = recorder->evaluateAutoSwitch(QStringLiteral("设备列表变化"));
        QCOMPARE(result.switched, switched);
        // A missing value and an empty one are treated alike, which lets the table use an empty
        // string for none.
        QCOMPARE(result.deviceName.value_or(QString()), notice);
        QCOMPARE(recorder->selectedDeviceUID().value_or(QString()), selectedAfter);
        QCOMPARE(recorder->isManualSelection(), manualKept);
        // The system default input is never changed by the evaluation itself.
        QVERIFY(backend->setDefaultCalls.isEmpty());
    }

    void lidClosedAtLaunchSwitchesAndTellsHalfASecondLater()
    {
        lid.closed = true;
        recorder->prepare();
        // The switch happens within prepare(); only the notice to the user waits.
        QCOMPARE(backend->defaultDevice, usbMic.id);
        QCOMPARE(backend->setDefaultCalls, QStringList{QStringLiteral("usb")});
        timers->advance(AudioRecorder::autoSwitchNoticeDelay - 1ms);
        QVERIFY(autoSwitchNotices.isEmpty());
        timers->advance(1ms);
        QCOMPARE(autoSwitchNotices, QStringList{QStringLiteral("USB Mic")});
        QVERIFY(debugLogText().contains(QStringLiteral("[Recorder] 启动 → 自动切换至 USB Mic（合盖模式）")));
    }

    void deviceEventRunsTheRulesAfterTheDebounce()
    {
        recorder->prepare();
        lid.closed = true;
        backend->simulateDevicesChanged();
        timers->advance(AudioRecorder::rebuildDelay);
        // The notice comes together with the debounced rebuild, without the further delay used at
        // launch.
        QCOMPARE(autoSwitchNotices, QStringList{QStringLiteral("USB Mic")});
        QCOMPARE(backend->defaultDevice, usbMic.id);
        QCOMPARE(backend->streamsCreated, 2);
        // The rules have to run before the new stream is made, or it would be opened on the old
        // default.
        QCOMPARE(backend->stream()->device, usbMic.id);
    }

    void choosingAMicrophone()
    {
        recorder->prepare();
        recorder->setInputDevice(QStringLiteral("headset"));
        QVERIFY(recorder->isManualSelection());
        // The choice is stored, so it is not tied to this recorder object. The default and the
        // stream follow at once, without any timer being advanced.
        QCOMPARE(settings->stringValue(SettingsKeys::manualInputDeviceUID), QStringLiteral("headset"));
        QCOMPARE(backend->defaultDevice, headset.id);
        QCOMPARE(backend->stream()->device, headset.id);

        // Back to automatic mode with the lid open: nothing is forced, and
        // the system default stays where it is.
        recorder->setInputDevice(std::nullopt);
        QVERIFY(!recorder->isManualSelection());
        QVERIFY(!recorder->selectedDeviceUID());
        QCOMPARE(backend->defaultDevice, headset.id);
        QVERIFY(autoSwitchNotices.isEmpty());
    }

    void automaticModeWithLidClosedTellsAtOnce()
    {
        recorder->prepare();
        // A manual choice brings no notice, which is why the list below holds a single entry.
        recorder->setInputDevice(QStringLiteral("builtin"));
        lid.closed = true;
        // Leaving manual mode runs the rules straight away. The default is the built-in microphone
        // and the lid is closed, so they move to the USB one and tell without waiting for a timer.
        recorder->setInputDevice(std::nullopt);
        QCOMPARE(autoSwitchNotices, QStringList{QStringLiteral("USB Mic")});
        QCOMPARE(backend->defaultDevice, usbMic.id);
    }

    void choosingDuringATakeWaitsForItsEnd()
    {
        recorder->prepare();
        QVERIFY(!recorder->startRecording());
        recorder->setInputDevice(QStringLiteral("usb"));
        // Changing the default now could pull the microphone away from the running take, so both
        // the switch and the rebuild are put off.
        QVERIFY(backend->setDefaultCalls.isEmpty());
        QCOMPARE(backend->streamsCreated, 1);
        speak(0.4);
        recorder->stopRecording();
        QCOMPARE(backend->setDefaultCalls, QStringList{QStringLiteral("usb")});
        QCOMPARE(backend->streamsCreated, 2);
    }

    void refusedSwitchIsLoggedAndRecordsFromTheOldDefault()
    {
        // Refusing the change must not cost the user the take: the selection fails with a log
        // line, and recording goes on from the default that is still in place.
        backend->failSetDefault = true;
        recorder->prepare();
        recorder->setInputDevice(QStringLiteral("usb"));
        QCOMPARE(backend->defaultDevice, builtInMic.id);
        QVERIFY(debugLogText().contains(QStringLiteral("[Recorder] ❌ 修改系统默认输入失败: fake refusal")));
        QVERIFY(!recorder->startRecording());
        speak(0.4);
        QCOMPARE(recorder->stopRecording().kind, RecordingResult::Kind::success);
    }
};

// The moc file included below carries the code behind Q_OBJECT. It has to be included here because
// the class is defined in a .cpp file and not in a header.
PARLINO_TEST_GUILESS_MAIN(TestAudioRecorder)
#include "tst_audiorecorder.moc"
