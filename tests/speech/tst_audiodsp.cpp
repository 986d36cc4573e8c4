/*
 * Feeds synthetic sine tones and fixed byte patterns through the capture-side audio code and
 * checks the results against values worked out by formula. Resampled output is read back as 16-bit
 * samples at 16 kHz and judged by pitch, loudness and clipping; levels are compared with a tanh
 * curve over the RMS. The WAV writer is driven in the order open, append, finish, and its files
 * are then read back from disk, including when the target already exists or a write fails.
 */
#include "speech/AudioLevel.h"
#include "AudioTestSupport.h"
#include "speech/PcmResampler.h"
#include "TestEnvironment.h"
#include "speech/WavWriter.h"

#include <QTemporaryDir>
#include <QTest>


using namespace AudioTestSupport;

class TestAudioDsp : public QObject
{
    Q_OBJECT

private slots:
    // Every tone lies well below 8 kHz, half the output rate, so it must survive the conversion.
    void resamplingKeepsPitchAndLoudness_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("frequency");
        QTest::newRow("48 kHz microphone, 440 Hz tone") << 48000 << 440.0;
        QTest::newRow("44.1 kHz microphone, 1 kHz tone") << 44100 << 1000.0;
        QTest::newRow("16 kHz microphone passes through") << 16000 << 1000.0;
        QTest::newRow("96 kHz microphone, 3 kHz tone") << 96000 << 3000.0;
    }

    void resamplingKeepsPitchAndLoudness()
    {
        QFETCH(int, rate);
        QFETCH(double, frequency);
        PcmResampler resampler(rate);
        QVERIFY(resampler.isValid());
        // One second in 200 ms buffers, as the capture thread delivers it.
        QByteArray pcm;
        // 200 ms of frames: 9600 at 48 kHz, 8820 at 44.1 kHz.
        const qsizetype buffer = rate / 5;
        for (int i = 0; i < 5; ++i) {
            // The start frame i * buffer keeps the sine's phase continuous across buffers;
            // restarting at 0 could put a jump at each seam and spoil the measurements.
            const std::vector<float> in = sine(frequency, rate, buffer, 0.5f, i * buffer);
            pcm += resampler.process(in.data(), buffer);
        }
        const std::vector<qint16> out = samplesOf(pcm);
        // All but the filter's look-ahead comes out.
        QVERIFY2(out.size() > 15900 && out.size() <= 16000, qPrintable(QString::number(out.size())));

        // Count rising zero crossings after the filter has settled.
        int crossings = 0;
        double sumOfSquares = 0;
        // Skips the first 100 ms, 1600 samples at 16 kHz. Starting above 0 also keeps out[i - 1]
        // in range.
        const size_t from = 1600;
        for (size_t i = from; i < out.size(); ++i) {
            crossings += out[i - 1] < 0 && out[i] >= 0;
            sumOfSquares += double(out[i]) * out[i];
        }
        const double seconds = double(out.size() - from) / 16000;
        // The tolerance is 2 % plus 2 Hz, as the part cycles at both ends shift the count: 440 Hz
        // may be off by less than 10.8 Hz.
        QVERIFY(std::abs(crossings / seconds - frequency) < frequency * 0.02 + 2);
        const double rms = std::sqrt(sumOfSquares / double(out.size() - from)) / 32767;
        // A sine's RMS is its amplitude over the square root of 2, so about 0.354 here.
        QVERIFY2(std::abs(rms - 0.5 / std::sqrt(2)) < 0.01, qPrintable(QString::number(rms)));
    }

    void fullScaleIsClippedNotWrapped()
    {
        PcmResampler resampler(48000);
        // At 1.5 times full scale, 100 Hz moves by at most about 1930 per output sample, far below
        // the 20000 allowed further down, while a wrap would jump by about 65000.
        const std::vector<float> loud = sine(100, 48000, 9600, 1.5f);
        const std::vector<qint16> out = samplesOf(resampler.process(loud.data(), qsizetype(loud.size())));
        const auto [low, high] = std::minmax_element(out.begin(), out.end());
        QCOMPARE(*high, qint16(32767));
        QCOMPARE(*low, qint16(-32768));
        // A wrapped sample would jump from the top to the bottom in one step.
        for (size_t i = 1; i < out.size(); ++i)
            QVERIFY(std::abs(int(out[i]) - int(out[i - 1])) < 20000);
    }

    void invalidRateMakesNoResampler()
    {
        PcmResampler resampler(0);
        QVERIFY(!resampler.isValid());
        const float sample = 0.5f;
        // An invalid resampler must still accept a call and answer with no bytes.
        QVERIFY(resampler.process(&sample, 1).isEmpty());
    }

    void level_data()
    {
        QTest::addColumn<float>("amplitude");
        QTest::addColumn<float>("expected");
        QTest::newRow("silence shows a flat line") << 0.0f << 0.0f;
        // The expected level is tanh(20 * RMS): amplitude 0.01 gives about 0.14, 0.05 about 0.61,
        // and 1.0 practically 1.
        QTest::newRow("whisper at 1% of full scale") << 0.01f << float(std::tanh(20 * 0.01 / std::sqrt(2)));
        QTest::newRow("speech at 5% of full scale") << 0.05f << float(std::tanh(20 * 0.05 / std::sqrt(2)));
        QTest::newRow("shout at full scale saturates") << 1.0f << float(std::tanh(20 / std::sqrt(2)));
    }

    void level()
    {
        QFETCH(float, amplitude);
        QFETCH(float, expected);
        const std::vector<float> tone = sine(1000, 48000, 9600, amplitude);
        QVERIFY(std::abs(audioLevel(tone.data(), qsizetype(tone.size())) - expected) < 1e-3f);
    }

    void levelsComeFiveTimesASecondWhateverTheBufferSize_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("bufferFrames");
        QTest::newRow("20 ms buffers at 48 kHz") << 48000.0 << 960;
        // 1234 does not divide the 8820 frames of a 200 ms window, so windows end inside buffers
        // and the meter must carry the remainder over.
        QTest::newRow("uneven buffers at 44.1 kHz") << 44100.0 << 1234;
        QTest::newRow("one 2 s buffer after a stall") << 48000.0 << 96000;
    }

    void levelsComeFiveTimesASecondWhateverTheBufferSize()
    {
        QFETCH(double, rate);
        QFETCH(int, bufferFrames);
        AudioLevelMeter meter(rate);
        const std::vector<float> tone = sine(1000, rate, qsizetype(2 * rate), 0.05f);
        QList<float> levels;
        // The last buffer may be shorter: at 44.1 kHz the 88200 frames make 71 full buffers and
        // one of 586. add() may return no level, one or several, so its results are collected.
        for (qsizetype at = 0; at < qsizetype(tone.size()); at += bufferFrames)
            levels += meter.add(tone.data() + at, std::min<qsizetype>(bufferFrames, qsizetype(tone.size()) - at));
        // Two seconds at five levels a second, also when all 96000 frames come in a single call.
        QCOMPARE(levels.size(), 10);
        for (const float level : std::as_const(levels))
            QVERIFY(std::abs(level - float(std::tanh(20 * 0.05 / std::sqrt(2)))) < 1e-3f);
    }

    void emptyBufferIsSilent()
    {
        QCOMPARE(audioLevel(nullptr, 0), 0.0f);
    }

    void wavHeaderIsCanonical()
    {
        // The argument is the count of data bytes. Numbers are little-endian, so 32036 (0x7d24)
        // appears as 24 7d 00 00.
        const QByteArray header = WavWriter::header(32000);
        QCOMPARE(header.size(), 44);
        const QByteArray expected = QByteArray::fromHex("52494646"   // RIFF
                                                        "247d0000"   // 36 + 32000
                                                        "57415645"   // WAVE
                                                        "666d7420"   // "fmt "
                                                        "10000000"   // 16
                                                        "0100" "0100" // PCM, mono
                                                        "803e0000"   // 16000 Hz
                                                        "007d0000"   // 32000 bytes/s
                                                        "0200" "1000" // block 2, 16 bits
                                                        "64617461"   // data
                                                        "007d0000"); // 32000
        QCOMPARE(header, expected);
    }

    void writerFinishesSizesAndKeepsFilePrivate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("take.wav"));
        WavWriter writer;
        QVERIFY(writer.open(path));
        const QByteArray first(3200, '\x11'), second(6400, '\x22');
        QVERIFY(writer.append(first));
        QVERIFY(writer.append(second));
        QVERIFY(writer.finish());

        const Wav wav = readWavFile(path);
        // Being canonical includes a RIFF size equal to the file size less 8, so this covers that
        // field, and the next line the data size of 9600.
        QVERIFY(wav.canonical);
        QCOMPARE(wav.declaredDataBytes, quint32(first.size() + second.size()));
        QCOMPARE(wav.data, first + second);
        // Read and write for the owner alone, since a recording is private.
        QCOMPARE(fileMode(path), 0600);
    }

    void writerRefusesToReplaceAFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("existing.wav"));
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();
        WavWriter writer;
        // Opening must fail without truncating; the old content is read back below to prove it.
        QVERIFY(!writer.open(path));
        QVERIFY(!writer.errorString().isEmpty());
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("keep me"));
    }

    void failedWriteFailsTheFinish()
    {
        // A disk that fills up mid-take: the file size limit makes writes fail.
        QTemporaryDir dir;
        WavWriter writer;
        QVERIFY(writer.open(dir.filePath(QStringLiteral("full.wav"))));
        {
            // The limit applies to the whole process, so the inner block restores the previous one
            // as soon as the writer has finished.
            FileSizeLimit limit(4096);
            QVERIFY(limit.isSet());
            // 65536 bytes cannot fit under 4096. The result of append() is left unchecked because
            // the test requires only that finish() reports the failure.
            writer.append(QByteArray(64 * 1024, '\x01'));
            QVERIFY(!writer.finish());
        }
        QVERIFY(!writer.errorString().isEmpty());
    }
};

PARLINO_TEST_GUILESS_MAIN(TestAudioDsp)
#include "tst_audiodsp.moc"
