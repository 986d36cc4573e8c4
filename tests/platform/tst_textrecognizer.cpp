#include "TestEnvironment.h"
#include "platform/TextRecognizer.h"
#include "platform/linux/OcrImage.h"
#include "platform/linux/TesseractRecognizer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Two lines of text, the second light on a dark band, as a terminal shows it.
QImage twoLines()
{
    QImage image(760, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(16, 0, 740, 60), Qt::AlignVCenter, QStringLiteral("语音输入 works offline"));
    p.fillRect(QRect(0, 60, 760, 60), QColor(0x1e, 0x1e, 0x2e));
    p.setPen(QColor(0xd0, 0xd4, 0xdc));
    p.drawText(QRect(16, 60, 740, 60), Qt::AlignVCenter, QStringLiteral("终端里的文字 terminal text"));
    return image;
}

QStringList texts(const TextRecognition &recognition)
{
    QStringList lines;
    for (const RecognizedLine &line : recognition.lines)
        lines << line.text;
    return lines;
}

} // namespace

class TestTextRecognizer : public QObject
{
    Q_OBJECT
private slots:
    void hanSpaces_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        QTest::newRow("spaces between Han characters go") << "会 议 纪 要" << "会议纪要";
        QTest::newRow("spaces before full-width punctuation go") << "收到 ， 谢谢" << "收到，谢谢";
        QTest::newRow("spaces between Latin words stay") << "hot word list" << "hot word list";
        QTest::newRow("spaces between Han and Latin stay") << "换成 fast 版本" << "换成 fast 版本";
        QTest::newRow("runs of spaces between Han characters go") << "下午   两点" << "下午两点";
        QTest::newRow("leading and trailing spaces stay for trimming") << " 中文 " << " 中文 ";
    }

    void hanSpaces()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        QCOMPARE(TextRecognizer::removeHanSpaces(raw), clean);
    }

    void darkRegionsAreInverted()
    {
        const QImage grey = OcrImage::normalised(twoLines());
        QCOMPARE(grey.format(), QImage::Format_Grayscale8);
        // Both backgrounds end up light, so both texts are dark on light.
        QVERIFY(qGray(grey.pixel(2, 2)) > 200);
        QVERIFY(qGray(grey.pixel(2, 100)) > 200);
    }

    void recognisesLightAndDarkLines()
    {
        TesseractRecognizer recognizer(2);
        QVERIFY(recognizer.warmUp());
        const TextRecognition result = recognizer.recognize(twoLines(), 20s, {});
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(!result.stopped);
        const QStringList lines = texts(result);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("语音输入 works offline"));
        QCOMPARE(lines.at(1), QStringLiteral("终端里的文字 terminal text"));
        for (const RecognizedLine &line : result.lines) {
            QVERIFY(line.confidence > 0.5 && line.confidence <= 1.0);
            QVERIFY(QRect(0, 0, 760, 120).contains(line.box));
        }
    }

    void stopsWhenTold()
    {
        TesseractRecognizer recognizer(1);
        std::stop_source stop;
        stop.request_stop();
        const TextRecognition result = recognizer.recognize(twoLines(), 20s, stop.get_token());
        QVERIFY(result.stopped);
        QVERIFY(result.lines.isEmpty());

        const TextRecognition timedOut = recognizer.recognize(twoLines(), 0ms, {});
        QVERIFY(timedOut.stopped);
    }
};

PARLINO_TEST_MAIN_IMPL(TestTextRecognizer, QGuiApplication)
#include "tst_textrecognizer.moc"
