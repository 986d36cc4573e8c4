/*
 * Runs the correction monitor against a real window, a local service process and a second program
 * with a password field. initTestCase builds the settings, proxy, hot word store and window once,
 * and the slots share them in the order they are declared. Each slot sets the automatic hot word
 * switch and makes its own watcher through monitor(). Watchers append to the one shared log, so
 * later slots clear it before they look for lines.
 */
#include "platform/FocusedTextField.h"
#include "platform/ScreenCapturer.h"
#include "platform/TextRecognizer.h"
#include "shared/APIProxy.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/HotWordStore.h"
#include "speech/OCRTextMonitor.h"

#include "ServiceProcess.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

// The correction monitor on a real X desktop: it finds the dictated text in a
// window by reading the screen, watches it while the user edits it, and
// reads the final frame through the service.
class TestCorrectionDesktop : public QObject
{
    Q_OBJECT

private:
    ServiceProcess m_service;
    QTemporaryDir m_dir;
    // Declared before the proxy and the hot word store, which are built on it, so it is destroyed
    // after them.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<APIProxy> m_proxy;
    std::unique_ptr<HotWordStore> m_hotWords;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window once the layout takes it in; never delete it here.
    QLineEdit *m_field = nullptr;
    QStringList m_log;

    // The callback keeps the bare pointer shown, so the list must outlive the watcher. The slots
    // declare the list first for that reason.
    std::unique_ptr<OCRTextMonitor> monitor(QList<QPair<QString, std::optional<QString>>> *shown,
                                           OCRTextMonitor::PasswordCheck passwordCheck = {})
    {
        OCRTextMonitor::Dependencies deps {
            *m_settings,
            *m_hotWords,
            ScreenCapturer::create(*m_settings),
            TextRecognizer::shared(),
            [this] { return std::optional<QString>(m_service.devToken()); },
            *m_proxy,
            [this](const QString &line) { m_log << line; },
            std::move(passwordCheck),
        };
        auto created = std::make_unique<OCRTextMonitor>(deps);
        // The right word comes first and the wrong one second, so in a shown pair first is the
        // correction.
        created->setOnWordSuggestion([shown](const QString &right, const std::optional<QString> &wrong) {
            shown->append({right, wrong});
        });
        return created;
    }

    bool logHas(const QString &part) const { return !m_log.filter(part).isEmpty(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings.ini")));
        m_settings->setValue(SettingsKeys::screenCaptureConsent, true);
        m_proxy = std::make_unique<APIProxy>(*m_settings);
        m_proxy->setServerBase(m_service.httpBase());
        m_hotWords = std::make_unique<HotWordStore>(*m_settings);

        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_field = new QLineEdit;
        // The text is read back from the screen, so it is drawn large, without a frame and black
        // on white.
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(30);
        m_field->setFont(font);
        m_field->setFrame(false);
        layout->addWidget(m_field);
        m_window->setStyleSheet(QStringLiteral("background: white; color: black;"));
        m_window->setGeometry(200, 200, 900, 120);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 20000));
    }

    void switchedOffItWatchesNothing()
    {
        m_settings->setValue(SettingsKeys::autoHotWordEnabled, false);
        QList<QPair<QString, std::optional<QString>>> shown;
        auto watcher = monitor(&shown);
        m_field->setText(QStringLiteral("我和张珊去公园"));
        watcher->startMonitoring(QStringLiteral("我和张珊去公园"));
        // Runs the event loop for a second, so that a start that comes late would still show in
        // the log.
        QTest::qWait(1000);
        QVERIFY(!watcher->isMonitoring());
        QVERIFY(logHas(QStringLiteral("自动热词已关闭")));
        QVERIFY(!logHas(QStringLiteral("开始监听")));
    }

    // Text typed into a password field is never watched: the check asks the
    // accessibility bus about the field that has the focus.
    void aPasswordFieldStartsNothing()
    {
        m_settings->setValue(SettingsKeys::autoHotWordEnabled, true);
        m_log.clear();
        QProcess target;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Makes the Qt program publish its widgets on the accessibility bus even when no assistive
        // tool is running.
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        target.setProcessEnvironment(env);
        target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        target.start(QStringLiteral(INJECTION_TARGET), {});
        QVERIFY(target.waitForStarted());
        // The target answers one line per step on its output: "ready" once, then "ok" to the
        // command. Waiting for the "ok" matters, since the check asks for the focus as soon as
        // monitoring starts.
        QTRY_VERIFY_WITH_TIMEOUT(target.canReadLine(), 20000);
        QCOMPARE(target.readLine().trimmed(), QByteArray("ready"));
        target.write("focus password\n");
        QTRY_VERIFY_WITH_TIMEOUT(target.canReadLine(), 10000);
        QCOMPARE(target.readLine().trimmed(), QByteArray("ok"));

        QList<QPair<QString, std::optional<QString>>> shown;
        // Shared, because the check holds its own copy and may use it for as long as the watcher
        // lives.
        const std::shared_ptr<FocusedTextField> focus = FocusedTextField::create();
        auto watcher = monitor(&shown, [focus] { return OCRTextMonitor::focusIsPassword(focus); });
        watcher->startMonitoring(QStringLiteral("我和张珊去公园"));
        QTRY_VERIFY_WITH_TIMEOUT(!watcher->isMonitoring(), 20000);
        // Not monitoring could have other causes, so the log must name the password field.
        QVERIFY2(logHas(QStringLiteral("焦点在密码框")), qPrintable(m_log.join(QLatin1Char('\n'))));
        QVERIFY(!logHas(QStringLiteral("开始监听")));

        target.closeWriteChannel();
        if (!target.waitForFinished(3000))
            target.kill();
    }

    void aCorrectedNameBecomesASuggestion()
    {
        m_settings->setValue(SettingsKeys::autoHotWordEnabled, true);
        m_log.clear();
        QList<QPair<QString, std::optional<QString>>> shown;
        auto watcher = monitor(&shown);
        // Connected before the start, so the signal cannot be missed.
        QSignalSpy done(watcher.get(), &OCRTextMonitor::finalStageDone);
        m_field->setText(QStringLiteral("我和张珊去公园"));
        // Gives the field time to repaint before the screen is read.
        QTest::qWait(100);
        watcher->startMonitoring(QStringLiteral("我和张珊去公园"));
        // The edit has to wait for this line: the watcher finds the window by the dictated text,
        // which the edit replaces.
        QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("开始监听")), 30000);
        const QRect watched = watcher->monitorRect();
        QVERIFY2(watched.intersects(m_window->frameGeometry()), qPrintable(m_log.join(QLatin1Char('\n'))));

        // The user corrects the name, then moves on to other work.
        m_field->setText(QStringLiteral("我和张三去公园"));
        // Keeps the corrected text on the screen long enough to be captured before other text
        // takes its place.
        QTest::qWait(2500);
        m_field->setText(QStringLiteral("Completely different words 12345"));
        QTRY_VERIFY_WITH_TIMEOUT(done.size() == 1, 60000);

        QVERIFY2(shown.size() == 1, qPrintable(m_log.join(QLatin1Char('\n'))));
        // The pair is cut to the character that differs, not the whole name.
        QCOMPARE(shown.first().first, QStringLiteral("三"));
        QCOMPARE(shown.first().second, std::optional<QString>(QStringLiteral("珊")));
    }
};

QTEST_MAIN(TestCorrectionDesktop)
#include "tst_correctiondesktop.moc"
