/*
 * Checks the engine that plays the toggle cue: it opens the audio output when constructed, keeps
 * it open between cues, lets it rest after a quiet spell and reopens it after a loss or a failed
 * start. A FakeAudioPlayer records openings, rests and played sounds for these cases. The last
 * test plays through the real audio backend and looks at the process from outside, through pactl
 * and /proc. Each engine is given its player by reference, so the player is declared first and
 * outlives it.
 */
#include "app/SoundEffectEngine.h"
#include "DebugLogText.h"
#include "platform/AudioBackend.h"
#include "platform/AudioPlayer.h"
#include "platform/fake/FakeAudioPlayer.h"
#include "shared/DebugLog.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// A cue that cannot be opened gives an empty array, so the failure appears where the WAV is
// parsed.
QByteArray shippedCue()
{
    QFile file(SoundEffectEngine::defaultCuePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


// The playback streams of this process on the sound server, as pactl lists them.
int ourPlaybackStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    // -1 matches no expected count, so a pactl that is absent or hangs fails the comparison.
    if (!pactl.waitForFinished(20000))
        return -1;
    // The quotes belong to the pattern: without the closing one, process 123 would also count the
    // streams of process 1234.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    return int(QString::fromUtf8(pactl.readAllStandardOutput())
                   .count(QStringLiteral("application.process.id = \"%1\"").arg(pid)));
}

// On Linux /proc/self/maps names each file mapped into this process, shared libraries included. A
// part of the name is enough, so the version suffix does not matter.
bool processHasLoaded(const QString &library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && QString::fromUtf8(maps.readAll()).contains(library);
}

} // namespace

class TestSoundEffectEngine : public QObject
{
    Q_OBJECT
private slots:
    void init() { QFile::remove(DebugLog::filePath()); }

    void theShippedCueIsShortMono16Bit()
    {
        QString error;
        const std::optional<PcmSound> cue = PcmSound::fromWav(shippedCue(), &error);
        QVERIFY2(cue, qPrintable(error));
        QCOMPARE(cue->format, (AudioStreamFormat{44100, 1}));
        // At 44100 frames a second this means longer than about 23 ms and shorter than one second.
        QVERIFY(cue->frameCount() > 1000 && cue->frameCount() < 44100);
    }

    void theOutputIsOpenFromTheStartAndTheCuePlaysAtTheVolume()
    {
        FakeAudioPlayer player;
        SoundEffectEngine engine(player);
        QVERIFY(engine.hasCue());
        QVERIFY(engine.isRunning());
        QCOMPARE(player.opens, 1);
        QCOMPARE(player.openFormat, (AudioStreamFormat{44100, 1}));
        engine.playToggleSound(0.5f);
        // Volume zero is still handed to the player, not skipped, so two sounds are expected.
        engine.playToggleSound(0.0f);
        QCOMPARE(player.played.size(), 2);
        QCOMPARE(player.played.at(0).gain, 0.5f);
        QCOMPARE(player.played.at(1).gain, 0.0f);
        // The samples arrive unchanged and the volume travels beside them as the gain, so one
        // loaded cue serves all volumes.
        QCOMPARE(player.played.at(0).sound.samples, PcmSound::fromWav(shippedCue(), nullptr)->samples);
        QCOMPARE(player.opens, 1);
        const QString log = debugLogText();
        QVERIFY(log.contains(QStringLiteral("[SoundFX] 音效已加载: 44100.0Hz, 1ch, ")));
        QVERIFY(log.contains(QStringLiteral("[SoundFX] 引擎已启动（保持 USB 音频硬件唤醒）")));
    }

    // The output stays awake from one cue to the next within a working
    // spell, and rests once a spell has passed without a cue; the next cue
    // wakes it.
    void theOutputRestsAfterASpellWithoutCues()
    {
        using namespace std::chrono_literals;
        FakeAudioPlayer player;
        SoundEffectEngine engine(player, SoundEffectEngine::defaultCuePath, 600ms);
        // Longer than the 600 ms spell, to show that the spell is not counted before the first
        // cue.
        QTest::qWait(900);
        QCOMPARE(player.rests, 0); // no cue yet: the stream is still paused from its opening
        // The three cues span 900 ms, more than a spell, but each gap is only 300 ms. The output
        // stays awake only if each cue starts the spell again.
        for (int i = 0; i < 3; ++i) {
            engine.playToggleSound(1.0f);
            QTest::qWait(300);
            QVERIFY(!player.resting);
        }
        QTRY_VERIFY_WITH_TIMEOUT(player.resting, 3000);
        QCOMPARE(player.rests, 1);
        QVERIFY(debugLogText().contains(QStringLiteral("[SoundFX] 长时间未使用，音频输出休眠")));
        engine.playToggleSound(1.0f);
        // Three cues from the loop and the one that woke the output.
        QCOMPARE(player.played.size(), 4);
        QVERIFY(!player.resting);
        QTRY_COMPARE_WITH_TIMEOUT(player.rests, 2, 3000);
    }

    void withoutTheCueNothingIsEverStarted()
    {
        FakeAudioPlayer player;
        SoundEffectEngine engine(player, QStringLiteral(":/sounds/missing.wav"));
        engine.playToggleSound(0.5f);
        QVERIFY(!engine.hasCue());
        QVERIFY(!engine.isRunning());
        QCOMPARE(player.opens, 0);
        QVERIFY(player.played.isEmpty());
        const QString log = debugLogText();
        QVERIFY(log.contains(QStringLiteral("[SoundFX] missing.wav 未找到")));
        // Neither a start nor a failed start may be logged: without a cue the output is not
        // attempted at all.
        QVERIFY(!log.contains(QStringLiteral("引擎")));
    }

    void aFailedStartIsLoggedAndTriedAgainAtTheNextToggle()
    {
        FakeAudioPlayer player;
        player.failOpen = true;
        SoundEffectEngine engine(player);
        QVERIFY(!engine.isRunning());
        QVERIFY(debugLogText().contains(QStringLiteral("[SoundFX] 引擎启动失败: fake output refused")));
        engine.playToggleSound(0.5f); // still no output: silent, no error
        QVERIFY(player.played.isEmpty());
        player.failOpen = false;
        engine.playToggleSound(0.5f);
        QCOMPARE(player.played.size(), 1);
        // Failed attempts count too: one in the constructor, one at the first toggle, and the one
        // that succeeded. The cue of the failed toggle is not played later, so only one sound was
        // recorded.
        QCOMPARE(player.opens, 3);
    }

    void aChangeOfOutputRestartsTheEngine()
    {
        FakeAudioPlayer player;
        SoundEffectEngine engine(player);
        // The checks follow without running the event loop, so the engine has to reopen the output
        // within this call.
        player.simulateOutputLost();
        QVERIFY(debugLogText().contains(QStringLiteral("[SoundFX] 音频配置变化，重启引擎")));
        QCOMPARE(player.opens, 2);
        QVERIFY(engine.isRunning());
        engine.playToggleSound(1.0f);
        QCOMPARE(player.played.size(), 1);
    }

    void theCueIsLoadedAndPlayingNeverFails()
    {
        // Without a sound server there is nothing to open, so the test is skipped, not failed.
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        const std::unique_ptr<AudioBackend> backend = AudioBackend::create();
        const std::unique_ptr<AudioPlayer> player = backend->createPlayer();
        {
            // The inner block destroys the engine before the player it refers to, and before the
            // check of loaded libraries.
            SoundEffectEngine engine(*player);
            QVERIFY(engine.hasCue());
            QVERIFY(engine.isRunning());
            QCOMPARE(ourPlaybackStreams(), 1); // open, keeping the output awake
            engine.playToggleSound(0.5f);
            QVERIFY(player->isPlaying());
            engine.playToggleSound(0.0f);
            QVERIFY(player->isPlaying());
            QTRY_VERIFY(!player->isPlaying()); // the cue is played to its end
            // The stream is still there after the cue has ended: the engine holds it open between
            // cues.
            QCOMPARE(ourPlaybackStreams(), 1);
            const QString log = debugLogText();
            QVERIFY(log.contains(QStringLiteral("[SoundFX] 音效已加载: 44100.0Hz, 1ch, ")));
            QVERIFY(log.contains(QStringLiteral("[SoundFX] 引擎已启动（保持 USB 音频硬件唤醒）")));
            QVERIFY(!log.contains(QStringLiteral("[SoundFX] 引擎启动失败")));
        }
        // Sound goes through our own sound-server layer only: Qt's audio
        // engine tears down at exit without its main-loop lock and crashes
        // when a device event arrives at that moment.
        QVERIFY(!processHasLoaded(QStringLiteral("libQt6Multimedia")));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestSoundEffectEngine)
#include "tst_soundeffectengine.moc"
