/*
 * Checks WAV parsing and the playback cursor's output on byte arrays alone, and the player against
 * a real sound server through the command-line tools pactl and parec. Small builders turn sample
 * lists into PCM, WAVE files and sounds, and samplesOf turns bytes back into numbers to compare.
 * The server tests judge the player from outside: pactl tells whether a stream exists and is
 * paused, and SpeakerRecorder reads the speakers' monitor and reports peaks. They skip when
 * PULSE_SERVER is unset or empty. They share one server, so each has to leave it without playback
 * streams.
 */
#include "platform/AudioBackend.h"
#include "platform/AudioPlayer.h"
#include "platform/PcmSound.h"
#include "platform/PlaybackCursor.h"
#include "platform/linux/PulseAudioBackend.h"
#include "platform/linux/PulseAudioPlayer.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtEndian>
#include <QTest>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

namespace {

// Writes the low byte first whatever the host's byte order, as WAVE data needs it: {1, -2} becomes
// 01 00 fe ff.
QByteArray pcm(const QList<qint16> &samples)
{
    QByteArray data;
    for (const qint16 sample : samples) {
        char bytes[2];
        qToLittleEndian(sample, bytes);
        data.append(bytes, 2);
    }
    return data;
}

QList<qint16> samplesOf(const QByteArray &data)
{
    QList<qint16> out;
    // Undoes pcm(). An odd last byte is dropped: with 5 bytes the loop ends at i = 4, since 5 < 5
    // is false, and two samples come out.
    for (qsizetype i = 0; i + 1 < data.size(); i += 2)
        out << qFromLittleEndian<qint16>(data.constData() + i);
    return out;
}

// A WAVE file of 16-bit samples.
QByteArray wav(const QList<qint16> &samples, quint16 channels = 1, quint32 rate = 8000)
{
    const QByteArray data = pcm(samples);
    // The RIFF size stays zero. The header's offsets are fixed, and brokenFilesAreRefused_data
    // patches by them: bits per sample at 34, the LIST size at 40, samples from 56 on.
    QByteArray out = "RIFF" + QByteArray(4, 0) + "WAVEfmt ";
    char field[4];
    // The type of v decides how many bytes of field are written, and the append must take the same
    // number: 4 here, 2 in put16.
    const auto put32 = [&](quint32 v) { qToLittleEndian(v, field); out.append(field, 4); };
    const auto put16 = [&](quint16 v) { qToLittleEndian(v, field); out.append(field, 2); };
    // The 16 bytes of the format chunk, in the order the format fixes. Stereo at 44100 gives a
    // byte rate of 176400 and 4 bytes a frame.
    put32(16); put16(1); put16(channels); put32(rate); put32(rate * 2 * channels); put16(2 * channels); put16(16);
    // A chunk between format and data, so a reader has to step over it by its size to reach the
    // samples.
    out += "LIST";
    put32(4);
    out += "INFO";
    out += "data";
    put32(quint32(data.size()));
    return out + data;
}

QList<qint16> read(PlaybackCursor &cursor, int samples)
{
    // Filled with a value that is neither silence nor a test sample: bytes the cursor failed to
    // write would come back as 32639 instead of passing for zeros.
    QByteArray bytes(samples * 2, '\x7f');
    cursor.read(bytes.data(), bytes.size());
    return samplesOf(bytes);
}

PcmSound sound(const QList<qint16> &samples)
{
    return {{8000, 1}, pcm(samples)};
}

// A 1 kHz tone of seconds at 48 kHz mono, at full scale 0.5.
PcmSound tone(double seconds)
{
    QList<qint16> samples;
    // One period is 48 samples, so the sine reaches its top at i = 12 with 16384. The peak limits
    // of the server tests are set around that value.
    for (int i = 0; i < int(48000 * seconds); ++i)
        samples << qint16(16384 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0));
    return {{48000, 1}, pcm(samples)};
}

QString pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    // A failed or timed-out call gives a non-empty text, so a check that no stream exists cannot
    // pass just because pactl did not answer.
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool hasPlaybackStream()
{
    return !pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}).isEmpty();
}

// The one playback stream on the server is paused (corked).
bool playbackIsPaused()
{
    return pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}).contains(QStringLiteral("Corked: yes"));
}

// Records what the test session's speakers play, from their monitor, in
// their own two channels: mixed down to one, a sound's level would be the
// server's choice (PipeWire adds the two at 1/√2 each, PulseAudio averages).
class SpeakerRecorder
{
public:
    SpeakerRecorder()
    {
        // Only starts parec; isRecording() has to succeed before a peak means anything. The sample
        // format must stay 16-bit little-endian, since samplesOf() reads it so.
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=speakers.monitor"), QStringLiteral("--format=s16le"),
                         QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), QStringLiteral("--raw"),
                         QStringLiteral("--latency-msec=20")});
    }
    ~SpeakerRecorder()
    {
        // parec records until it is stopped, so it is killed and waited for before QProcess is
        // destroyed.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Waits until the monitor delivers audio.
    bool isRecording()
    {
        // take() uses up what it returns, so the audio seen here is not part of a later peak. A
        // single odd byte left in m_heard counts as a sign of life too.
        return QTest::qWaitFor([this] { return take().size() > 0 || m_heard.size() > 0; }, 10000);
    }
    // The loudest sample heard within the next seconds.
    int peakWithin(int milliseconds)
    {
        // Stays 0 both for silence and when nothing arrives, which is why the silence checks need
        // a recorder already known to deliver.
        int peak = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < milliseconds) {
            // Blocks for at most 50 ms at a time, so the loop ends soon after its time is up even
            // if parec falls quiet. The first pass also takes audio that arrived before the call.
            m_process.waitForReadyRead(50);
            for (const qint16 sample : samplesOf(take()))
                peak = std::max(peak, std::abs(int(sample)));
        }
        return peak;
    }

private:
    QByteArray take()
    {
        m_heard += m_process.readAllStandardOutput();
        // A read may end inside a sample. Of 7 bytes, 6 are returned and the last stays in m_heard
        // to be joined by the next read; otherwise all later samples would be put together from
        // the wrong halves.
        const qsizetype whole = m_heard.size() - m_heard.size() % 2;
        const QByteArray out = m_heard.left(whole);
        m_heard.remove(0, whole);
        return out;
    }

    QProcess m_process;
    // Holds at most one byte between calls of take().
    QByteArray m_heard;
};

} // namespace

// Sounds in memory, the playback cursor, and the player on the test
// session's sound server (its "speakers" sink).
class TestAudioPlayer : public QObject
{
    Q_OBJECT

    std::unique_ptr<AudioBackend> backend;

    bool haveServer() const { return !qEnvironmentVariableIsEmpty("PULSE_SERVER"); }

private slots:
    void init()
    {
        // A fresh backend for each test function and each data row. Players are locals of the
        // tests, so they are gone before cleanup() drops the backend.
        backend = AudioBackend::create();
    }
    void cleanup() { backend.reset(); }

    void wavFilesAreRead_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<AudioStreamFormat>("format");
        QTest::addColumn<QList<qint16>>("samples");
        QTest::newRow("mono, with a chunk before the data") << wav({1, -2, 3}) << AudioStreamFormat{8000, 1}
                                                            << QList<qint16>{1, -2, 3};
        QTest::newRow("stereo at 44.1 kHz") << wav({1, 2, 3, 4}, 2, 44100) << AudioStreamFormat{44100, 2}
                                            << QList<qint16>{1, 2, 3, 4};
        QTest::newRow("a stereo file with half a frame at its end keeps whole frames")
            << wav({1, 2, 3}, 2, 44100) << AudioStreamFormat{44100, 2} << QList<qint16>{1, 2};
    }
    void wavFilesAreRead()
    {
        QFETCH(QByteArray, file);
        QFETCH(AudioStreamFormat, format);
        QFETCH(QList<qint16>, samples);
        QString error;
        const std::optional<PcmSound> read = PcmSound::fromWav(file, &error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(read->format, format);
        QCOMPARE(samplesOf(read->samples), samples);
        // Frames, not samples: the cut stereo file has 2 samples left after its half frame is
        // dropped, which makes 1 frame.
        QCOMPARE(read->frameCount(), samples.size() / format.channels);
    }

    void brokenFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("not a wave file") << QByteArray("ID3\x03 mp3 data");
        // The whole file has 64 bytes, 56 of header and 8 of samples. The data chunk still claims
        // 8 bytes but only 4 are left.
        QTest::newRow("cut short") << wav({1, 2, 3, 4}).left(60);
        // Changes the low byte of the bits per sample from 16 to 8.
        QTest::newRow("8-bit samples") << wav({1, 2}).replace(34, 1, "\x08");
        QTest::newRow("no samples") << wav({});
        // Gives the LIST chunk the largest 32-bit size. Stepping over it must neither run past the
        // file nor wrap round to a position inside it.
        QTest::newRow("a chunk claiming 4 GB") << wav({1}).replace(40, 4, "\xff\xff\xff\xff");
    }
    void brokenFilesAreRefused()
    {
        QFETCH(QByteArray, file);
        QString error;
        QVERIFY(!PcmSound::fromWav(file, &error));
        QVERIFY(!error.isEmpty());
    }

    void volumeIsAppliedAsGain_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<QList<qint16>>("heard");
        QTest::newRow("full volume plays the samples") << 1.0f << QList<qint16>{1000, -2000, 30000, 0};
        QTest::newRow("half volume halves them") << 0.5f << QList<qint16>{500, -1000, 15000, 0};
        QTest::newRow("volume 0 is silent") << 0.0f << QList<qint16>{0, 0, 0, 0};
        QTest::newRow("volume above 1 is full volume") << 3.0f << QList<qint16>{1000, -2000, 30000, 0};
        QTest::newRow("a negative volume is silent") << -1.0f << QList<qint16>{0, 0, 0, 0};
    }
    void volumeIsAppliedAsGain()
    {
        QFETCH(float, volume);
        QFETCH(QList<qint16>, heard);
        PlaybackCursor cursor;
        cursor.start(sound({1000, -2000, 30000, 0}), volume);
        QCOMPARE(read(cursor, 4), heard);
    }

    void silenceBeforeAndAfterASound()
    {
        PlaybackCursor cursor;
        // A cursor that never had a sound still fills the whole buffer with zeros.
        QCOMPARE(read(cursor, 3), (QList<qint16>{0, 0, 0}));
        QVERIFY(!cursor.isPlaying());
        cursor.start(sound({100, 200, 300}), 1.0f);
        QVERIFY(cursor.isPlaying());
        // The sound ends in the middle of this read: three samples come from it, the other two are
        // filled with silence, and the cursor then reports that it is done.
        QCOMPARE(read(cursor, 5), (QList<qint16>{100, 200, 300, 0, 0}));
        QVERIFY(!cursor.isPlaying());
        QCOMPARE(read(cursor, 2), (QList<qint16>{0, 0}));
    }

    void aSecondSoundRestartsAndStopCutsOff()
    {
        PlaybackCursor cursor;
        cursor.start(sound({100, 200, 300, 400}), 1.0f);
        QCOMPARE(read(cursor, 2), (QList<qint16>{100, 200}));
        // Starts while 300 and 400 are still unread. The next read begins at 100 again, so the new
        // sound replaces the old one and is not queued behind it.
        cursor.start(sound({100, 200, 300, 400}), 1.0f);
        QCOMPARE(read(cursor, 3), (QList<qint16>{100, 200, 300}));
        cursor.stop();
        QVERIFY(!cursor.isPlaying());
        QCOMPARE(read(cursor, 2), (QList<qint16>{0, 0}));
    }

    void openHoldsAPausedStreamOnTheSpeakers()
    {
        if (!haveServer())
            QSKIP("needs the sound server of scripts/test-session");
        // pactl lists the streams of all clients, so the checks below speak for this player only
        // if there are none at the start.
        QVERIFY(!hasPlaybackStream());
        {
            // The inner block destroys the player before the last check, which shows that its
            // stream leaves the server with it.
            std::unique_ptr<AudioPlayer> player = backend->createPlayer();
            QVERIFY(!player->isOpen());
            QString error;
            QVERIFY2(player->open({44100, 1}, &error), qPrintable(error));
            QVERIFY(player->isOpen());
            QVERIFY(!player->isPlaying());
            QVERIFY(hasPlaybackStream());
            QVERIFY(playbackIsPaused()); // nothing to play yet: no wake-ups
        }
        QVERIFY(!hasPlaybackStream());
    }

    // After its first sound the output stays awake on buffered silence, and
    // each sound replaces that silence: it is heard at once, not after the
    // two seconds buffered ahead of it.
    void theOutputStaysAwakeAndASoundIsHeardAtOnce()
    {
        if (!haveServer())
            QSKIP("needs the sound server of scripts/test-session");
        std::unique_ptr<AudioPlayer> player = backend->createPlayer();
        QVERIFY(player->open({48000, 1}, nullptr));
        QVERIFY(playbackIsPaused());
        SpeakerRecorder speakers;
        QVERIFY(speakers.isRecording());
        // The first round wakes a paused stream, the second interrupts one that is already running
        // on silence.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(player->play(tone(0.2), 1.0f, nullptr));
            QVERIFY2(speakers.peakWithin(1000) > 15000, "the sound was not heard within a second");
            QVERIFY(!player->isPlaying());
            QVERIFY(!playbackIsPaused());
            QCOMPARE(speakers.peakWithin(1500), 0); // silence after it, nothing repeated
            QVERIFY(!playbackIsPaused());
        }
    }

    // A resting stream is paused again (the sink may suspend), and the next
    // sound wakes it and is heard.
    void aRestingStreamIsPausedAndTheNextSoundWakesIt()
    {
        if (!haveServer())
            QSKIP("needs the sound server of scripts/test-session");
        std::unique_ptr<AudioPlayer> player = backend->createPlayer();
        QVERIFY(player->open({48000, 1}, nullptr));
        SpeakerRecorder speakers;
        QVERIFY(speakers.isRecording());
        QVERIFY(player->play(tone(0.2), 1.0f, nullptr));
        QVERIFY2(speakers.peakWithin(1000) > 15000, "the sound was not heard within a second");
        // Shows that the stream runs before rest(), so the pause seen afterwards is a change.
        QVERIFY(!playbackIsPaused());
        player->rest();
        QTRY_VERIFY_WITH_TIMEOUT(playbackIsPaused(), 5000);
        QVERIFY(player->isOpen());
        QVERIFY(!player->isPlaying());
        // No open() in between: play() alone has to resume the resting stream.
        QVERIFY(player->play(tone(0.2), 1.0f, nullptr));
        QVERIFY2(speakers.peakWithin(1500) > 15000, "the sound after the rest was not heard");
        QVERIFY(!playbackIsPaused());
    }

    void soundReachesTheSpeakersAtItsGain_data()
    {
        QTest::addColumn<float>("gain");
        QTest::addColumn<int>("lowestPeak");
        QTest::addColumn<int>("highestPeak");
        // The tone's top of 16384 scales with the gain: a quarter gives 4096, between 3500 and
        // 4500. For volume 0 both limits are 0, so a single stray sample fails.
        QTest::newRow("full volume") << 1.0f << 15000 << 17500;
        QTest::newRow("a quarter") << 0.25f << 3500 << 4500;
        QTest::newRow("volume 0 is silent") << 0.0f << 0 << 0;
    }
    void soundReachesTheSpeakersAtItsGain()
    {
        QFETCH(float, gain);
        QFETCH(int, lowestPeak);
        QFETCH(int, highestPeak);
        if (!haveServer())
            QSKIP("needs the sound server of scripts/test-session");
        SpeakerRecorder speakers;
        QVERIFY(speakers.isRecording());
        std::unique_ptr<AudioPlayer> player = backend->createPlayer();
        QString error;
        // The player was never opened here, so play() has to open the output itself.
        QVERIFY2(player->play(tone(0.5), gain, &error), qPrintable(error));
        QVERIFY(player->isPlaying());
        const int peak = speakers.peakWithin(1500);
        QVERIFY2(peak >= lowestPeak && peak <= highestPeak, qPrintable(QString::number(peak)));
        QTRY_VERIFY(!player->isPlaying());
    }

    void stopSilencesTheSound()
    {
        if (!haveServer())
            QSKIP("needs the sound server of scripts/test-session");
        std::unique_ptr<AudioPlayer> player = backend->createPlayer();
        // Ten seconds, so that the silence after stop() does not come from the tone's own end.
        QVERIFY(player->play(tone(10), 1.0f, nullptr));
        SpeakerRecorder speakers;
        QVERIFY(speakers.isRecording());
        QVERIFY(speakers.peakWithin(200) > 15000);
        player->stop();
        QVERIFY(!player->isPlaying());
        speakers.peakWithin(300); // what was queued before the stop
        QCOMPARE(speakers.peakWithin(500), 0);
        QVERIFY(player->isOpen());
    }

    void aChangeOfOutputIsReported()
    {
        if (!haveServer())
            QSKIP("needs the sound server of scripts/test-session");
        std::unique_ptr<AudioPlayer> player = backend->createPlayer();
        QSignalSpy changes(player.get(), &AudioPlayer::outputChanged);
        QVERIFY(player->open({44100, 1}, nullptr));
        // pactl prints the index of the loaded module, which is needed below to unload it.
        const QString headphones = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=parlino_headphones")});
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("parlino_headphones")});
        QTRY_COMPARE(changes.count(), 1); // the stream follows the default output
        // Takes the sink away while the stream is on it.
        pactl({QStringLiteral("unload-module"), headphones});
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
        QTRY_VERIFY(changes.count() >= 2); // its device is gone
        // After losing its device the player must be usable again through open().
        QVERIFY(player->open({44100, 1}, nullptr));
        QVERIFY(player->isOpen());
    }

    // Players come and go while devices change under them, as at quit
    // during a flood of device events: nothing may crash or hang.
    void teardownDuringAFloodOfDeviceEvents()
    {
        if (!haveServer())
            QSKIP("needs the sound server of scripts/test-session");
        std::atomic<bool> flooding = true;
        std::thread flood([&flooding] {
            // Each turn unloads its sink before the flag is read again, so the thread ends only
            // after a full load and unload.
            while (flooding) {
                QProcess load;
                load.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                                     QStringLiteral("sink_name=parlino_flood")});
                load.waitForFinished(20000);
                const QString index = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
                QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), index});
            }
        });
        // A failing QVERIFY in this loop would return with the thread still joinable, and its
        // destructor would then call std::terminate.
        for (int round = 0; round < 30; ++round) {
            std::unique_ptr<AudioBackend> server = AudioBackend::create();
            // Declared after the backend, so the player is destroyed first in each round.
            std::unique_ptr<AudioPlayer> player = server->createPlayer();
            player->play(tone(0.05), 0.5f, nullptr);
            // Waits 0, 10 or 20 ms in turn, less than the tone's 50 ms, so the teardown meets the
            // player at different stages of its start and playback.
            QTest::qWait(round % 3 * 10);
        }
        flooding = false;
        flood.join();
    }
};

PARLINO_TEST_GUILESS_MAIN(TestAudioPlayer)
#include "tst_audioplayer.moc"
