#include "DebugLogText.h"
#include "TestEnvironment.h"
#include "platform/ModuleLibrary.h"
#include "platform/TextRecognizer.h"
#include "platform/linux/ModuleTextRecognizer.h"
#include "platform/linux/OcrImage.h"
#include "platform/linux/TesseractRecognizer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <malloc.h>
#include <barrier>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Starts painting a white page of width 760, with black text in 22-pixel type.
void beginPage(QImage &image, QPainter &painter, int height)
{
    image = QImage(760, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    painter.begin(&image);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(Qt::black);
}

// Two lines of text, the second light on a dark band, as a terminal shows it.
QImage twoLines()
{
    QImage image;
    QPainter p;
    beginPage(image, p, 120);
    p.drawText(QRect(16, 0, 740, 60), Qt::AlignVCenter, QStringLiteral("语音输入 works offline"));
    p.fillRect(QRect(0, 60, 760, 60), QColor(0x1e, 0x1e, 0x2e));
    p.setPen(QColor(0xd0, 0xd4, 0xdc));
    p.drawText(QRect(16, 60, 740, 60), Qt::AlignVCenter, QStringLiteral("终端里的文字 terminal text"));
    p.end();
    return image;
}

// A page whose upper half is empty and whose lower half holds one line, so
// that the band of the upper half finds nothing to recognise.
QImage textInLowerHalf()
{
    QImage image;
    QPainter p;
    beginPage(image, p, 480);
    p.drawText(QRect(16, 380, 740, 60), Qt::AlignVCenter, QStringLiteral("下半页的文字 lower half"));
    p.end();
    return image;
}

// A page of 26 lines, each beginning with its own word, 40 pixels apart.
const QStringList lineWords {
    QStringLiteral("alpha"),   QStringLiteral("bravo"),   QStringLiteral("charlie"), QStringLiteral("delta"),
    QStringLiteral("echo"),    QStringLiteral("foxtrot"), QStringLiteral("golf"),    QStringLiteral("hotel"),
    QStringLiteral("india"),   QStringLiteral("juliet"),  QStringLiteral("kilo"),    QStringLiteral("lima"),
    QStringLiteral("mike"),    QStringLiteral("november"), QStringLiteral("oscar"),  QStringLiteral("papa"),
    QStringLiteral("quebec"),  QStringLiteral("romeo"),   QStringLiteral("sierra"),  QStringLiteral("tango"),
    QStringLiteral("uniform"), QStringLiteral("victor"),  QStringLiteral("whiskey"), QStringLiteral("xray"),
    QStringLiteral("yankee"),  QStringLiteral("zulu")};

QImage manyLines()
{
    QImage image;
    QPainter p;
    beginPage(image, p, 40 * int(lineWords.size()) + 20);
    for (int i = 0; i < lineWords.size(); ++i)
        p.drawText(QRect(16, 10 + 40 * i, 740, 40), Qt::AlignVCenter,
                   lineWords.at(i) + QStringLiteral(" 语音输入 works offline"));
    p.end();
    return image;
}

// Bytes the heap has handed out and not had back, in all its arenas.
qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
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
        QCOMPARE(TesseractRecognizer::removeHanSpaces(raw), clean);
    }

    void darkRegionsAreInverted()
    {
        const QImage grey = OcrImage::normalised(twoLines());
        QCOMPARE(grey.format(), QImage::Format_Grayscale8);
        // Both backgrounds end up light, so both texts are dark on light.
        QVERIFY(qGray(grey.pixel(2, 2)) > 200);
        QVERIFY(qGray(grey.pixel(2, 100)) > 200);
    }

    // Loaded engines cost tens of megabytes: they go after a spell without
    // recognitions, with the dictionaries they shared, their memory is handed
    // back, and they come back with the next recognition. First of the tests
    // that load engines: the heap is measured without dictionaries of theirs.
    void idleEnginesAreReleased()
    {
        const qint64 before = heapInUse();
        std::atomic<int> handedBack {0};
        TesseractRecognizer recognizer(2, QStringLiteral("chi_sim+eng"), 200ms, [&handedBack] { ++handedBack; });
        QCOMPARE(recognizer.loadedEngines(), 0);
        QVERIFY(recognizer.warmUp());
        QCOMPARE(recognizer.loadedEngines(), 2);
        const qint64 loaded = heapInUse();
        QTRY_COMPARE_WITH_TIMEOUT(recognizer.loadedEngines(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(handedBack.load(), 1, 20000);
        const qint64 left = heapInUse() - before;
        QVERIFY2(left < (loaded - before) / 100, qPrintable(QStringLiteral("%1 of %2 bytes still in use").arg(left).arg(loaded - before)));

        const TextRecognition again = recognizer.recognize(twoLines(), 20s, {});
        QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
        QCOMPARE(texts(again).size(), 2);
        QVERIFY(recognizer.loadedEngines() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(recognizer.loadedEngines(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(handedBack.load(), 2, 20000);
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

    // A caller that needs only the page's beginning gets it, in reading
    // order and whole, without the rest being read.
    void endsOnceTheBeginningIsEnough()
    {
        TesseractRecognizer recognizer(2);
        QVERIFY(recognizer.warmUp());
        const QImage page = manyLines();
        int asked = 0;
        const TextRecognition result = recognizer.recognize(page, 60s, {}, [&asked](const QList<RecognizedLine> &lines) {
            ++asked;
            return lines.size() >= 4;
        });
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(!result.stopped);
        QVERIFY(asked > 0);
        const QStringList lines = texts(result);
        QVERIFY2(lines.size() >= 4 && lines.size() < 15, qPrintable(lines.join(QLatin1Char('|'))));
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines.at(i).startsWith(lineWords.at(i) + QLatin1Char(' ')), qPrintable(lines.join(QLatin1Char('|'))));
    }

    // Several callers at once must all get their text; a recognizer whose
    // workers wait for each other's bands would hang here for good.
    void overlappingCallersAllFinish()
    {
        TesseractRecognizer recognizer(2);
        QVERIFY(recognizer.warmUp());
        const QImage image = textInLowerHalf();
        constexpr int callers = 4;
        constexpr int rounds = 16;
        std::atomic<int> finished {0};
        std::atomic<int> withText {0};
        std::barrier together(callers); // each round's calls start at the same moment
        std::vector<std::thread> threads;
        for (int c = 0; c < callers; ++c) {
            threads.emplace_back([&] {
                for (int round = 0; round < rounds; ++round) {
                    together.arrive_and_wait();
                    const TextRecognition result = recognizer.recognize(image, 60s, {});
                    if (!result.stopped && texts(result) == QStringList {QStringLiteral("下半页的文字 lower half")})
                        ++withText;
                    ++finished;
                }
            });
        }
        // A hung recognizer never returns, so the threads can never be
        // joined: end the process instead of waiting for ever.
        std::atomic<bool> done {false};
        std::thread watchdog([&] {
            for (int waited = 0; waited < 120000 && !done; waited += 50)
                std::this_thread::sleep_for(50ms);
            if (!done)
                qFatal("overlapping recognitions hung: %d of %d finished", finished.load(), callers * rounds);
        });
        for (std::thread &thread : threads)
            thread.join();
        done = true;
        watchdog.join();
        QCOMPARE(finished.load(), callers * rounds);
        QCOMPARE(withText.load(), callers * rounds);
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

    // The process-wide recognizer goes with its last user, before the
    // library's own statics at exit: a process that recognised something
    // and ends soon after reports no leaked engine data.
    void sharedRecognizerEndsCleanlyAtExit()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TST_TEXTRECOGNIZER_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("recogniseWithSharedRecognizer")});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : TestTextRecognizer::recogniseWithSharedRecognizer")),
                 qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("LEAK")), qPrintable(output));
    }

    // Without its module (missing, or damaged), text recognition is off, with
    // the reason in every answer and logged once; nothing crashes.
    void recognitionOffWithoutItsModule_data()
    {
        QTest::addColumn<QByteArray>("moduleFile"); // empty: none
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("libparlino_ocr.so not found in ");
        QTest::newRow("damaged") << QByteArray("\x7f" "ELF, but no library") << QStringLiteral("cannot load ");
    }

    void recognitionOffWithoutItsModule()
    {
        QFETCH(QByteArray, moduleFile);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!moduleFile.isEmpty()) {
            QFile file(folder.filePath(QStringLiteral("libparlino_ocr.so")));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(moduleFile) == moduleFile.size());
        }
        const QString logged = QStringLiteral("[OCR] text recognition is off: ") + reason;
        const qsizetype loggedBefore = debugLogText().count(logged);

        ModuleTextRecognizer recognizer({folder.path()});
        QVERIFY(!recognizer.warmUp());
        for (int i = 0; i < 2; ++i) {
            const TextRecognition result = recognizer.recognize(twoLines(), 5s, {});
            QVERIFY(result.lines.isEmpty());
            QVERIFY2(result.error.startsWith(QStringLiteral("text recognition is off: ") + reason),
                     qPrintable(result.error));
        }
        QCOMPARE(debugLogText().count(logged), loggedBefore + 1);
    }

    // Only a program that runs from the build tree looks into the build's lib
    // folder: an installed one takes its modules from beside itself alone.
    void modulesComeFromBesideTheProgram()
    {
        const QStringList fromTests = ModuleLibrary::searchFolders(QCoreApplication::applicationDirPath());
        QCOMPARE(fromTests.size(), 2);
        const QString buildTree = fromTests.at(1).chopped(4);
        QVERIFY(QCoreApplication::applicationDirPath().startsWith(buildTree + QLatin1Char('/')));
        for (const QString &installed : QStringList{QStringLiteral("/usr/local/bin"), buildTree + QStringLiteral("-copy/bin")})
            QCOMPARE(ModuleLibrary::searchFolders(installed), QStringList{installed + QStringLiteral("/../lib")});
    }

    // The child of the test above.
    void recogniseWithSharedRecognizer()
    {
        if (qEnvironmentVariableIsEmpty("TST_TEXTRECOGNIZER_CHILD"))
            QSKIP("runs as the child of sharedRecognizerEndsCleanlyAtExit");
        const std::shared_ptr<TextRecognizer> recognizer = TextRecognizer::shared();
        QVERIFY(!recognizer->recognize(twoLines(), 20s, {}).lines.isEmpty());
    }
};

PARLINO_TEST_MAIN_IMPL(TestTextRecognizer, QGuiApplication)
#include "tst_textrecognizer.moc"
