// The guide's page order, its dots, and what each page does while it is
// the current one: listening to keys pauses the dictation hot key, the usage
// guide starts the recording pipeline.
#include "AwaitTask.h"
#include "ManualTimerSource.h"
#include "TestEnvironment.h"
#include "onboarding/HotKeySetupViewModel.h"
#include "onboarding/HotKeyTestViewModel.h"
#include "onboarding/MicTestViewModel.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingViewModel.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/fake/FakeAudioBackend.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakePermissions.h"
#include "shared/NotificationCenter.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

// Checks the guide's logic without a window. OnboardingFlow is first walked by itself through
// lists of steps and asked for its page and dots; OnboardingViewModel then goes through the same
// kind of lists while the notifications its pages post are counted. Last, needsOnboarding has to
// say yes or no for different settings and permissions. Each slot, and each row of a table, builds
// its own objects, so rows can be added or run singly.
class TestOnboardingFlow : public QObject
{
    Q_OBJECT

    // Runs "advance", "setup", "test", "dotN" and "finish" in order.
    static void run(OnboardingFlow &flow, const QStringList &steps)
    {
        // What follows "dot" is read as the number, sign included, so "dot-1" calls
        // navigateToDot(-1). QFAIL marks the row as failed but returns from this helper alone.
        for (const QString &step : steps) {
            if (step == QLatin1String("advance"))
                flow.advance();
            else if (step == QLatin1String("setup"))
                flow.goToSetup();
            else if (step == QLatin1String("test"))
                flow.backToTest();
            else if (step.startsWith(QLatin1String("dot")))
                flow.navigateToDot(step.mid(3).toInt());
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

private slots:
    // Pages count from 0 to 5: permissions, microphone, hot-key test, set-up, usage guide, ready.
    // Five dots, 0 to 4, serve them, as the set-up page shares dot 2 with the test. Beyond it page
    // and dot differ by one, so dot 3 is page 4.
    void pagesAndDots_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("dot");
        QTest::addColumn<bool>("dotsShown");
        QTest::newRow("starts on the permissions") << QStringList{} << 0 << 0 << true;
        QTest::newRow("continue to the microphone") << QStringList{QStringLiteral("advance")} << 1 << 1 << true;
        // The pages passed are 0, 1, 2 and then 4: advance() from the test jumps over page 3,
        // which goToSetup() opens.
        QTest::newRow("the hot-key test skips the set-up page")
            << QStringList{QStringLiteral("advance"), QStringLiteral("advance"), QStringLiteral("advance")} << 4 << 3 << true;
        QTest::newRow("the change link opens the set-up page without dots")
            << QStringList{QStringLiteral("dot2"), QStringLiteral("setup")} << 3 << 2 << false;
        QTest::newRow("saving returns to the test") << QStringList{QStringLiteral("dot2"), QStringLiteral("setup"),
                                                                   QStringLiteral("test")} << 2 << 2 << true;
        // dot4 already stands on page 5, and both advances must leave it there.
        QTest::newRow("the ready page is the end") << QStringList{QStringLiteral("dot4"), QStringLiteral("advance"),
                                                                  QStringLiteral("advance")} << 5 << 4 << true;
        QTest::newRow("the last dot from the first page") << QStringList{QStringLiteral("dot4")} << 5 << 4 << true;
        QTest::newRow("the fourth dot is the usage guide") << QStringList{QStringLiteral("dot3")} << 4 << 3 << true;
        QTest::newRow("dots lead back") << QStringList{QStringLiteral("dot4"), QStringLiteral("dot0")} << 0 << 0 << true;
        // After dot1, the numbers 5 and -1 lie outside 0 to 4 and must leave the flow on page 1.
        QTest::newRow("a dot that does not exist") << QStringList{QStringLiteral("dot1"), QStringLiteral("dot5"),
                                                                  QStringLiteral("dot-1")} << 1 << 1 << true;
    }
    void pagesAndDots()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, page);
        QFETCH(int, dot);
        QFETCH(bool, dotsShown);
        // A fresh flow for each row, so a list starts from page 0; the row without steps checks
        // that start itself.
        OnboardingFlow flow;
        run(flow, steps);
        QCOMPARE(flow.currentPage(), page);
        QCOMPARE(flow.activeDot(), dot);
        QCOMPARE(flow.dotsVisible(), dotsShown);
    }

    // The spy counts signals, not calls: the second finish() must pass without emitting.
    void finishingTwiceFinishesOnce()
    {
        OnboardingFlow flow;
        QSignalSpy finished(&flow, &OnboardingFlow::finished);
        flow.navigateToDot(4);
        flow.finish();
        flow.finish();
        QCOMPARE(finished.size(), 1);
    }

    // What the pages post while the guide runs, counted by name.
    void pagesPostInPairs_data()
    {
        // These are the counts while the guide still exists. Resumes are one short of pauses where
        // the steps end on a page that listens to keys.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("pauses");
        QTest::addColumn<int>("resumes");
        QTest::addColumn<int>("readyForRecording");
        QTest::newRow("permissions only") << QStringList{} << 0 << 0 << 0;
        QTest::newRow("on the hot-key test") << QStringList{QStringLiteral("dot2")} << 1 << 0 << 0;
        // A listening page pauses on entry and resumes on leaving: pause 1, then resume 1 and
        // pause 2, then resume 2 and pause 3. The last pause is still open.
        QTest::newRow("test, set-up, test") << QStringList{QStringLiteral("dot2"), QStringLiteral("setup"),
                                                           QStringLiteral("test")} << 3 << 2 << 0;
        QTest::newRow("through to the usage guide") << QStringList{QStringLiteral("dot2"),
                                                                   QStringLiteral("advance")} << 1 << 1 << 1;
        // These dots pass over both listening pages, so nothing is paused, while each entry to the
        // usage guide posts once.
        QTest::newRow("the usage guide twice") << QStringList{QStringLiteral("dot3"), QStringLiteral("dot4"),
                                                              QStringLiteral("dot3")} << 0 << 0 << 2;
        // Choosing the page already shown is not an entry, so the pause is not repeated.
        QTest::newRow("a dot to the page already shown") << QStringList{QStringLiteral("dot2"),
                                                                        QStringLiteral("dot2")} << 1 << 0 << 0;
    }
    void pagesPostInPairs()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, pauses);
        QFETCH(int, resumes);
        QFETCH(int, readyForRecording);
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.ini")));
        FakePermissions permissions;
        FakeAudioBackend audio;
        ManualTimerSource timers;
        auto keys = std::make_shared<FakeKeyEventSource>();
        QMap<QString, int> posted;
        // Declared after posted and so destroyed before it; the callbacks registered with this
        // context write into that map.
        QObject context;
        for (const char *name : {"HotKeyPauseRequested", "HotKeyResumeRequested", "OnboardingReadyForRecording"}) {
            const QString key = QString::fromLatin1(name);
            NotificationCenter::shared().observe(key, &context, [&posted, key](const QVariantMap &) { ++posted[key]; });
        }
        {
            // The guide has a block of its own because its destruction must come before the final
            // checks: it posts the resume still owed. In the row that ends on the hot-key test,
            // resumes go from 0 to 1 there.
            OnboardingViewModel guide({settings, permissions, audio, keys, timers});
            guide.begin();
            run(*guide.flow(), steps);
            QCOMPARE(posted.value(QStringLiteral("HotKeyPauseRequested")), pauses);
            QCOMPARE(posted.value(QStringLiteral("HotKeyResumeRequested")), resumes);
            QCOMPARE(posted.value(QStringLiteral("OnboardingReadyForRecording")), readyForRecording);
        }
        // However the guide ends, every pause has its resume.
        QCOMPARE(posted.value(QStringLiteral("HotKeyResumeRequested")), pauses);
        // The test still shares ownership of the source, so it can be asked after the guide is
        // gone.
        QVERIFY(!keys->isRunning());
    }

    void needsOnboarding_data()
    {
        // An invalid QVariant stands for a setting never written. checks is how often the
        // permissions are queried: 0 where the setting decides by itself, 1 where the guide was
        // finished before.
        QTest::addColumn<QVariant>("completed");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("keyEvents");
        QTest::addColumn<bool>("bus");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("needed");
        QTest::addColumn<int>("checks");
        QTest::newRow("never finished") << QVariant() << true << true << true << false << true << 0;
        QTest::newRow("quit half-way") << QVariant(false) << true << true << true << false << true << 0;
        QTest::newRow("finished, all there") << QVariant(true) << true << true << true << false << false << 1;
        // An unplugged microphone or a sound server still starting is a missing
        // device, not a missing permission: no guide again.
        QTest::newRow("finished, no capture device") << QVariant(true) << false << true << true << false << false << 1;
        QTest::newRow("finished, no key events") << QVariant(true) << true << false << true << false << true << 1;
        QTest::newRow("finished, bus off") << QVariant(true) << true << true << false << false << true << 1;
        // No grant brings key events to a Wayland session: the guide said so once.
        QTest::newRow("Wayland, never finished") << QVariant() << true << false << true << true << true << 0;
        // Key events are missing here as in the row that brings the guide back, but the Wayland
        // value lifts that demand.
        QTest::newRow("Wayland, finished") << QVariant(true) << true << false << true << true << false << 1;
    }
    void needsOnboarding()
    {
        QFETCH(QVariant, completed);
        QFETCH(bool, microphone);
        QFETCH(bool, keyEvents);
        QFETCH(bool, bus);
        QFETCH(bool, wayland);
        QFETCH(bool, needed);
        QFETCH(int, checks);
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.ini")));
        // An invalid value is not written, so those rows read an absent setting rather than a
        // stored false.
        if (completed.isValid())
            settings.setValue(SettingsKeys::onboardingCompleted, completed);
        FakePermissions permissions;
        // The fourth value, screen capture, is false in every row, also in those that need no
        // guide: it is optional.
        permissions.states = {microphone, keyEvents, bus, false, wayland};
        QCOMPARE(awaitTask(OnboardingWindowController::needsOnboarding(settings, permissions)), needed);
        // Read after awaitTask has returned, when the answer is there and the count is final.
        QCOMPARE(permissions.checks, checks);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestOnboardingFlow)
#include "tst_onboardingflow.moc"
