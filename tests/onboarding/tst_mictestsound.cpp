#include "onboarding/MicTestViewModel.h"
#include "ManualTimerSource.h"
#include "MicrophoneFeeder.h"
#include "SoundServerTools.h"
#include "TestEnvironment.h"
#include "platform/linux/PulseAudioBackend.h"
#include "shared/BlockingWork.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The server's index of the named source; empty when there is none.
QString sourceIndex(const QString &name)
{
    for (const QString &line : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")})
                                   .split(QLatin1Char('\n'))) {
        if (line.section(QLatin1Char('\t'), 1, 1) == name)
            return line.section(QLatin1Char('\t'), 0, 0);
    }
    return {};
}

// The sources our capture streams record from, by index.
QStringList recordedSources()
{
    QStringList sources;
    for (const QString &line :
         pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}).split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            sources.append(line.section(QLatin1Char('\t'), 1, 1));
    }
    return sources;
}

} // namespace

// The guide's microphone test on the real sound server (scripts/test-session)
// with a second virtual microphone beside the default one.
class TestMicTestSound : public QObject
{
    Q_OBJECT

private slots:
    // The meter shows the microphone the user picked, recorded directly: the
    // default microphone is silent, the picked one hears a tone, and the
    // system default stays where it was.
    void meterFollowsThePickedMicrophone()
    {
        const QByteArray defaultFifo = qgetenv("PARLINO_VIRTUAL_MIC_FIFO");
        if (defaultFifo.isEmpty() || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        QCOMPARE(pactl({QStringLiteral("set-default-source"), QStringLiteral("virtmic")}), QString());
        QTemporaryDir folder;
        const QString fifo = folder.filePath(QStringLiteral("second.fifo"));
        const QString module = loadPipeMicrophone(QStringLiteral("parlino_second"), QStringLiteral("第二麦克风"), fifo);
        QVERIFY2(!module.startsWith(QStringLiteral("<failed")), qPrintable(module));
        const auto unload = qScopeGuard([&module] { pactl({QStringLiteral("unload-module"), module}); });
        MicrophoneFeeder silent(defaultFifo);
        MicrophoneFeeder second(QFile::encodeName(fifo));
        QVERIFY(silent.isOpen() && second.isOpen());
        second.play(tone(60));

        PulseAudioBackend audio;
        // The page stops its streams on the blocking pool: they end before the backend.
        const auto drain = qScopeGuard([] { blockingPool().waitForDone(); });
        ManualTimerSource timers;
        MicTestViewModel page(audio, timers, [] { return 1.0; });
        page.start();
        QTRY_VERIFY_WITH_TIMEOUT(page.listening(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(page.devices().size() == 2, 20000);
        QCOMPARE(recordedSources(), QStringList{sourceIndex(QStringLiteral("virtmic"))});
        QCOMPARE(page.heights(), QList<double>(MicTestViewModel::barCount, MicTestViewModel::restingHeight));

        page.selectDevice(QStringLiteral("parlino_second"));
        QTRY_VERIFY_WITH_TIMEOUT(page.heights()[11] > 20, 20000);
        QCOMPARE(recordedSources(), QStringList{sourceIndex(QStringLiteral("parlino_second"))});
        QCOMPARE(pactl({QStringLiteral("get-default-source")}), QStringLiteral("virtmic"));
        QCOMPARE(audio.defaultInputDevice(), sourceIndex(QStringLiteral("virtmic")).toUInt());

        page.stop();
        QTRY_VERIFY_WITH_TIMEOUT(recordedSources().isEmpty(), 20000);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestMicTestSound)
#include "tst_mictestsound.moc"
