// Capture of a real window on a private X display, and recognition of its text.
#include "platform/ScreenCaptureConsent.h"
#include "shared/Settings.h"
#include "TestEnvironment.h"
#include "platform/linux/TesseractRecognizer.h"
#include "platform/ScreenCapturer.h"

#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QVBoxLayout>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QStringList knownLines {QStringLiteral("屏幕文字识别测试"), QStringLiteral("Dictation context from the screen"),
                              QStringLiteral("终端构建完成 build finished")};

} // namespace

class TestScreenCapture : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QWidget> m_window;

private slots:
    void initTestCase()
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(20);
        for (const QString &text : knownLines) {
            auto *label = new QLabel(text);
            label->setFont(font);
            label->setAutoFillBackground(true);
            if (&text == &knownLines.last()) // a terminal-like line: light on dark
                label->setStyleSheet(QStringLiteral("background: #1e1e2e; color: #d0d4dc; padding: 6px"));
            layout->addWidget(label);
        }
        m_window->setStyleSheet(QStringLiteral("QWidget { background: white; color: #202020; }"));
        m_window->resize(640, 220);
        m_window->move(100, 120);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 20000));
    }

    void nothingWithoutConsent()
    {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.conf")));
        const std::shared_ptr<ScreenCapturer> capturer = ScreenCapturer::create(settings);
        QVERIFY(capturer->captureDesktop().isNull());
        QVERIFY(capturer->captureRegion(QRect(100, 120, 200, 100)).isNull());
        ScreenCaptureConsent::record(settings, false);
        QVERIFY(capturer->captureDesktop().isNull());
        QVERIFY(capturer->captureRegion(QRect(100, 120, 200, 100)).isNull());
    }

    void windowTextIsFound()
    {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.conf")));
        ScreenCaptureConsent::record(settings, true);
        const std::shared_ptr<ScreenCapturer> capturer = ScreenCapturer::create(settings);
        QImage shot;
        // One image pixel per device-independent pixel, also at 200 % (where
        // the display has 3840 by 2160): the window's place in the image is
        // its place on the desktop. Its pixels are there once it has painted.
        QTRY_VERIFY((shot = capturer->captureDesktop(), !shot.isNull() && shot.pixelColor(110, 130) == Qt::white));
        QCOMPARE(shot.size(), QSize(1920, 1080));
        QCOMPARE(shot.size(), QGuiApplication::primaryScreen()->geometry().size());

        TesseractRecognizer recognizer(2);
        const TextRecognition result = recognizer.recognize(shot, 20s, {});
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        // Spacing between Chinese and Latin words is not reliably seen; the characters are.
        auto unspaced = [](QString text) { return text.remove(QLatin1Char(' ')); };
        QStringList found;
        for (const RecognizedLine &line : result.lines)
            found << unspaced(line.text);
        for (const QString &known : knownLines)
            QVERIFY2(found.contains(unspaced(known)), qPrintable(found.join(QLatin1String(" | "))));
    }
    // A region read alone has the pixels of the same part of the whole
    // desktop; what lies off the desktop is black.
    void regionIsTheCropOfTheWhole_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::newRow("on the window") << QRect(90, 110, 400, 120);
        QTest::newRow("odd place and size") << QRect(101, 131, 333, 77);
        QTest::newRow("over the desktop's corner") << QRect(1800, 1000, 200, 150);
    }
    void regionIsTheCropOfTheWhole()
    {
        QFETCH(QRect, region);
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.conf")));
        ScreenCaptureConsent::record(settings, true);
        const std::shared_ptr<ScreenCapturer> capturer = ScreenCapturer::create(settings);
        QTRY_VERIFY(capturer->captureDesktop().pixelColor(110, 130) == Qt::white);
        const QImage whole = capturer->captureDesktop().copy(region).convertToFormat(QImage::Format_RGB32);
        const QImage part = capturer->captureRegion(region).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(part.size(), region.size());
        if (qFuzzyCompare(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0)) {
            QCOMPARE(part, whole);
            return;
        }
        // Scaled down from the display's own pixels: the same picture, with
        // smoothing at its edges differing slightly.
        qint64 difference = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                difference += qAbs(qGray(part.pixel(x, y)) - qGray(whole.pixel(x, y)));
        QVERIFY2(difference < qint64(part.width()) * part.height() * 2, qPrintable(QString::number(difference)));
    }
};

PARLINO_TEST_MAIN_IMPL(TestScreenCapture, QApplication)
#include "tst_screencapture.moc"
