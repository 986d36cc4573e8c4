/*
 * Posts notifications by name on the shared NotificationCenter and checks what
 * NotificationObservers makes of them: pausing and reloading hot keys, calling the two callbacks,
 * and answering hot-word suggestions. Each test case builds a new Fixture, in which real managers
 * and stores work on fake key, screen and text sources. The results are read directly after the
 * post, with no event loop in between, so the observers have to act before post() returns.
 */
#include "TestEnvironment.h"
#include "app/HotKeyManager.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakeScreenCapturer.h"
#include "platform/fake/FakeTextRecognizer.h"
#include "shared/NotificationCenter.h"
#include "shared/APIProxy.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/HotWordStore.h"
#include "speech/OCRTextMonitor.h"
#include "startup/NotificationObservers.h"

#include <QTest>

namespace {

// The observers over two hot keys on fake key sources and a hot-word store
// on a settings file of their own.
struct Fixture {
    // The order of the members matters. The settings file lies in this folder, and the later
    // members are built from the earlier ones; destruction runs backwards, so the observers go
    // first and the folder last.
    QTemporaryDir dir;
    Settings settings {dir.filePath(QStringLiteral("settings.ini"))};
    APIProxy proxy {settings};
    std::shared_ptr<FakeKeyEventSource> keys = std::make_shared<FakeKeyEventSource>();
    HotKeyManager dictation {settings, keys, [] {}};
    HotKeyManager askAI {settings, keys, [] {}};
    HotWordStore hotWords {settings};
    // Here because the observers need a monitor to be built; the tests never call it themselves.
    OCRTextMonitor monitor {OCRTextMonitor::Dependencies {settings, hotWords, std::make_shared<FakeScreenCapturer>(),
                                                          std::make_shared<FakeTextRecognizer>(), {}, proxy, {}, {}}};
    // Both counters are declared before the observers, whose callbacks raise them through the
    // captured this. A Fixture must therefore stay where it was built.
    int authChanges = 0;
    int readyPosts = 0;
    NotificationObservers observers {{settings, dictation, askAI, hotWords, monitor, [this] { ++authChanges; },
                                      [this] { ++readyPosts; }}};

    // Runs after all members are built, so the defaults are not yet registered while the managers
    // and observers are being constructed.
    Fixture() { settings.registerDefaults(SettingsKeys::registeredDefaults()); }
};

void post(const QString &name, const QVariantMap &info = {})
{
    NotificationCenter::shared().post(name, info);
}

} // namespace

class TestNotificationObservers : public QObject
{
    Q_OBJECT
private slots:
    // Pause and resume requests nest; extra resumes keep the count at zero.
    void pauseCount_data()
    {
        QTest::addColumn<QString>("posts");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("paused");
        QTest::newRow("one pause") << "pause" << 1 << true;
        QTest::newRow("two pauses, one resume") << "pause pause resume" << 1 << true;
        QTest::newRow("two pauses, two resumes") << "pause pause resume resume" << 0 << false;
        QTest::newRow("a third resume stays at zero") << "pause pause resume resume resume" << 0 << false;
        // Guards against a count below zero: if the first resume made it -1, the pause would only
        // bring it back to 0 and the hot key would stay active. Expected is 1, and paused.
        QTest::newRow("a resume first, then a pause") << "resume pause" << 1 << true;
    }

    void pauseCount()
    {
        QFETCH(QString, posts);
        QFETCH(int, count);
        QFETCH(bool, paused);
        Fixture f;
        for (const QString &p : posts.split(u' '))
            post(p == u"pause" ? QStringLiteral("HotKeyPauseRequested") : QStringLiteral("HotKeyResumeRequested"));
        QCOMPARE(f.observers.hotKeyPauseCount(), count);
        QCOMPARE(f.dictation.isPaused, paused);
        // The pause requests concern the dictation key alone.
        QVERIFY(!f.askAI.isPaused);
    }

    // Each hot key reloads from its own settings when told of a change,
    // also before the recording pipeline has first loaded it.
    void hotKeyReload_data()
    {
        QTest::addColumn<QString>("notification");
        QTest::addColumn<bool>("askAIEnabled");
        QTest::addColumn<int>("dictationCode");
        QTest::addColumn<bool>("dictationListening");
        QTest::addColumn<int>("askAICode");
        QTest::addColumn<bool>("askAIListening");
        // The stored codes are 55 for dictation and 58 for Ask AI. A 54 in a row, together with
        // not listening, means that this manager was not reloaded and still has the code it had
        // before.
        QTest::newRow("dictation key saved") << "HotKeyConfigChanged" << true << 55 << true << 54 << false;
        QTest::newRow("Ask AI key saved") << "AskAIHotKeyConfigChanged" << true << 54 << false << 58 << true;
        QTest::newRow("Ask AI key saved while Ask AI is off: started all the same")
            << "AskAIHotKeyConfigChanged" << false << 54 << false << 58 << true;
        QTest::newRow("Ask AI switched on") << "AskAIEnabledChanged" << true << 54 << false << 58 << true;
        // Ask AI was never loaded here, so switching it off must leave it not listening and must
        // not pick up the stored 58.
        QTest::newRow("Ask AI switched off") << "AskAIEnabledChanged" << false << 54 << false << 54 << false;
    }

    void hotKeyReload()
    {
        QFETCH(QString, notification);
        QFETCH(bool, askAIEnabled);
        QFETCH(int, dictationCode);
        QFETCH(bool, dictationListening);
        QFETCH(int, askAICode);
        QFETCH(bool, askAIListening);
        // As at launch: both managers built, neither loaded from the settings
        // yet (the recording pipeline does that when it starts).
        Fixture f;
        // Storing the values reloads nothing by itself; the notification does. In the rows about
        // Ask AI the dictation key therefore stays at 54 although 55 is already stored.
        f.settings.setValue(SettingsKeys::hotKeyCode, 55);
        f.settings.setValue(SettingsKeys::askAIHotKeyCode, 58);
        f.settings.setValue(SettingsKeys::askAIEnabled, askAIEnabled);
        post(notification);
        QCOMPARE(int(f.dictation.keyCode()), dictationCode);
        QCOMPARE(f.dictation.isListening(), dictationListening);
        QCOMPARE(int(f.askAI.keyCode()), askAICode);
        QCOMPARE(f.askAI.isListening(), askAIListening);
    }

    void otherNotifications()
    {
        Fixture f;
        post(QStringLiteral("AuthStateChanged"));
        post(QStringLiteral("OnboardingReadyForRecording"));
        // Posted twice on purpose: each post has to reach the callback, so the counter must read
        // 2, not 1.
        post(QStringLiteral("OnboardingReadyForRecording"));
        QCOMPARE(f.authChanges, 1);
        QCOMPARE(f.readyPosts, 2);
    }

    // With no suggestion queued, an answer from the pill learns nothing.
    void suggestionAnswerWithEmptyQueue()
    {
        Fixture f;
        // The word travels with the post, but no suggestion was queued for it, so it must not be
        // stored. The next two posts try an answer without a word and a refusal, and one check at
        // the end covers all three.
        post(QStringLiteral("AddHotWordSuggestion"), {{QStringLiteral("word"), QStringLiteral("Parlino")}});
        post(QStringLiteral("AddHotWordSuggestion"));
        post(QStringLiteral("CancelHotWordSuggestion"));
        QVERIFY(f.hotWords.hotWords().isEmpty());
    }
};

PARLINO_TEST_GUILESS_MAIN(TestNotificationObservers)
#include "tst_notificationobservers.moc"
