#include "onboarding/MicTestViewModel.h"
#include "ManualTimerSource.h"
#include "MicrophoneFeeder.h"
#include "TestEnvironment.h"
#include "platform/linux/PulseAudioBackend.h"
#include "shared/BlockingWork.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

QString pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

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

// Seconds of a loud 440 Hz tone, 48 kHz 16-bit mono.
QByteArray tone(int seconds)
{
    QByteArray pcm(48000 * 2 * seconds, '\0');
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < 48000 * seconds; ++i)
        samples[i] = qint16(16000 * std::sin(2 * M_PI * 440 * i / 48000.0));
    return pcm;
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
        const QString module = pactl(
            {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
             QStringLiteral("source_name=parlino_second"), QStringLiteral("file=") + fifo,
             QStringLiteral("format=s16le"), QStringLiteral("rate=48000"), QStringLiteral("channels=1"),
             QStringLiteral("source_properties=device.description=第二麦克风")});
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
