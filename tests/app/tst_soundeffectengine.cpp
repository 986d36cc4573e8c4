#include "shared/DebugLog.h"
#include "app/SoundEffectEngine.h"
#include "TestEnvironment.h"
#include "app/ToggleSoundSource.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

namespace {

QByteArray shippedCue()
{
    QFile file(SoundEffectEngine::defaultCuePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<qint16> read(ToggleSoundSource &source, int samples)
{
    QByteArray bytes(samples * 2, '\x7f');
    source.read(bytes.data(), bytes.size());
    QList<qint16> out;
    for (int i = 0; i < samples; ++i)
        out << qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
    return out;
}

QString logText()
{
    QFile log(DebugLog::filePath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// A WAVE file of 16-bit mono samples.
QByteArray wav(const QList<qint16> &samples)
{
    QByteArray data;
    for (qint16 s : samples) {
        char b[2];
        qToLittleEndian(s, b);
        data.append(b, 2);
    }
    QByteArray out = "RIFF" + QByteArray(4, 0) + "WAVEfmt ";
    char field[4];
    const auto put32 = [&](quint32 v) { qToLittleEndian(v, field); out.append(field, 4); };
    const auto put16 = [&](quint16 v) { qToLittleEndian(v, field); out.append(field, 2); };
    put32(16); put16(1); put16(1); put32(8000); put32(16000); put16(2); put16(16);
    out += "data";
    put32(quint32(data.size()));
    return out + data;
}

} // namespace

class TestSoundEffectEngine : public QObject
{
    Q_OBJECT
private slots:
    void theShippedCueIsShortMono16Bit()
    {
        ToggleSoundSource source;
        QString error;
        QVERIFY2(source.loadWav(shippedCue(), &error), qPrintable(error));
        QCOMPARE(source.format().sampleRate(), 44100);
        QCOMPARE(source.format().channelCount(), 1);
        QVERIFY(source.frameCount() > 1000 && source.frameCount() < 44100);
    }

    void volumeIsAppliedAsGain_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<QList<qint16>>("heard");
        QTest::newRow("full volume plays the samples") << 1.0f << QList<qint16>{1000, -2000, 30000, 0};
        QTest::newRow("half volume halves them") << 0.5f << QList<qint16>{500, -1000, 15000, 0};
        QTest::newRow("volume 0 is silent") << 0.0f << QList<qint16>{0, 0, 0, 0};
        QTest::newRow("volume above 1 is full volume") << 3.0f << QList<qint16>{1000, -2000, 30000, 0};
    }
    void volumeIsAppliedAsGain()
    {
        QFETCH(float, volume);
        QFETCH(QList<qint16>, heard);
        ToggleSoundSource source;
        QString error;
        QVERIFY(source.loadWav(wav({1000, -2000, 30000, 0}), &error));
        source.play(volume);
        QCOMPARE(read(source, 4), heard);
    }

    void silenceBeforeAndAfterTheCue()
    {
        ToggleSoundSource source;
        QString error;
        QVERIFY(source.loadWav(wav({100, 200, 300}), &error));
        QCOMPARE(read(source, 3), (QList<qint16>{0, 0, 0}));
        source.play(1.0f);
        QCOMPARE(read(source, 5), (QList<qint16>{100, 200, 300, 0, 0}));
        QCOMPARE(read(source, 2), (QList<qint16>{0, 0}));
    }

    void aSecondToggleRestartsTheCue()
    {
        ToggleSoundSource source;
        QString error;
        QVERIFY(source.loadWav(wav({100, 200, 300, 400}), &error));
        source.play(1.0f);
        QCOMPARE(read(source, 2), (QList<qint16>{100, 200}));
        source.play(1.0f);
        QCOMPARE(read(source, 4), (QList<qint16>{100, 200, 300, 400}));
    }

    void aBrokenFileKeepsTheCueItHad_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("not a wave file") << QByteArray("ID3\x03 mp3 data");
        QTest::newRow("cut short") << wav({1, 2, 3, 4}).left(50);
        QTest::newRow("8-bit samples") << wav({1, 2}).replace(34, 1, "\x08");
    }
    void aBrokenFileKeepsTheCueItHad()
    {
        QFETCH(QByteArray, file);
        ToggleSoundSource source;
        QString error;
        QVERIFY(source.loadWav(wav({7, 8}), &error));
        QVERIFY(!source.loadWav(file, &error));
        QVERIFY(!error.isEmpty());
        source.play(1.0f);
        QCOMPARE(read(source, 2), (QList<qint16>{7, 8}));
    }

    void withoutTheCueNothingIsEverStarted()
    {
        SoundEffectEngine engine(QStringLiteral(":/sounds/missing.wav"));
        engine.playToggleSound(0.5f);
        QVERIFY(!engine.hasCue());
        QVERIFY(!engine.isRunning());
        const QString log = logText();
        QVERIFY(log.contains(QStringLiteral("[SoundFX] missing.wav 未找到")));
        QVERIFY(!log.contains(QStringLiteral("引擎")));
    }

    void theCueIsLoadedAndPlayingNeverFails()
    {
        SoundEffectEngine engine;
        QVERIFY(engine.hasCue());
        engine.playToggleSound(0.5f); // with or without a sound server
        engine.playToggleSound(0.0f);
        const QString log = logText();
        QVERIFY(log.contains(QStringLiteral("[SoundFX] 音效已加载: 44100.0Hz, 1ch, ")));
        QVERIFY(log.contains(QStringLiteral("[SoundFX] 引擎已启动（保持 USB 音频硬件唤醒）"))
                || log.contains(QStringLiteral("[SoundFX] 引擎启动失败: ")));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestSoundEffectEngine)
#include "tst_soundeffectengine.moc"
