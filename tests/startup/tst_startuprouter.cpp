/*
 * Drives the start-up router through logins, logouts and the onboarding without real windows. A
 * World holds the state the router asks about, and the routes and fake windows made from it write
 * each action into one journal. The table-driven test replays a list of events and compares the
 * whole journal, so the order of actions counts as much as the actions themselves. Two further
 * tests cover window factories that are left empty and an onboarding check that is answered only
 * after a logout.
 */
#include "TestEnvironment.h"
#include "startup/StartupRouter.h"

#include <QCoroTimer>
#include <QTest>

namespace {

// Finishes without suspending, so the answer is ready as soon as the route is called. The bool is
// taken by value because a coroutine keeps copies of its value parameters in its frame, while a
// reference could dangle after a suspension.
QCoro::Task<bool> answer(bool needed)
{
    co_return needed;
}

// An answer that takes a while, as the sound server's can.
QCoro::Task<bool> slowAnswer(bool needed)
{
    // The timer lives in the coroutine's frame and so survives the suspension. The answer arrives
    // only once an event loop runs for the 50 ms.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(50);
    co_await timer;
    co_return needed;
}

// The world the router acts on: the login, whether the onboarding is needed,
// and one journal of what the router did, in order.
struct World {
    bool loggedIn = false;
    bool needsOnboarding = false;
    // Entries are joined with spaces for the comparison, so an entry must not contain one.
    QStringList journal;
    // Kept here and not in the onboarding window, so a test can still call it after that window
    // has been dropped.
    std::function<void()> completeOnboarding;
};

// Closing and destruction leave separate entries, "close:" and "drop:", so a row can tell a window
// that was only closed from one that was also released. The destructor writes to the World too,
// which must therefore outlive every window.
class FakeWindow : public StartupWindow
{
public:
    FakeWindow(World &world, QString name) : m_world(world), m_name(std::move(name)) {}
    ~FakeWindow() override { m_world.journal << QStringLiteral("drop:") + m_name; }
    void show() override { m_world.journal << QStringLiteral("show:") + m_name; }
    void close() override { m_world.journal << QStringLiteral("close:") + m_name; }

private:
    World &m_world;
    QString m_name;
};

// Each lambda holds a reference to the World and reads it when called, so a change between two
// events is seen by the next question. The World must outlive the router that receives these
// routes.
StartupRoutes routesFor(World &world)
{
    return {
        .isLoggedIn = [&world] { return world.loggedIn; },
        .makeMainWindow = [&world] { return std::make_unique<FakeWindow>(world, QStringLiteral("main")); },
        .startRecordingPipeline = [&world] { world.journal << QStringLiteral("pipeline"); },
        .setupEscHandling = [&world] { world.journal << QStringLiteral("esc"); },
        .applyPresence = [&world] { world.journal << QStringLiteral("presence"); },
        .needsOnboarding = [&world] { return answer(world.needsOnboarding); },
        .makeLoginWindow = [&world] { return std::make_unique<FakeWindow>(world, QStringLiteral("login")); },
        .makeOnboarding =
            [&world](std::function<void()> onCompleted) {
                world.completeOnboarding = std::move(onCompleted);
                return std::make_unique<FakeWindow>(world, QStringLiteral("onboarding"));
            },
    };
}

} // namespace

class TestStartupRouter : public QObject
{
    Q_OBJECT
private slots:
    // Each row: the login and onboarding state at launch, then a list of
    // events; what the router did, and the state it ends in.
    void routing_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("needsOnboarding");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("state");

        QTest::newRow("logged out at launch: the login window only")
            << false << false << "launch" << "show:login" << "awaitingLogin";
        QTest::newRow("logged in at launch: presence, pipeline, Escape, main window")
            << true << false << "launch" << "presence pipeline esc show:main" << "running";
        QTest::newRow("logged in, onboarding needed: the onboarding only")
            << true << true << "launch" << "show:onboarding" << "onboarding";
        QTest::newRow("the onboarding's end finishes the start-up and drops it")
            << true << true << "launch complete"
            << "show:onboarding presence pipeline esc show:main drop:onboarding" << "running";
        // "ready" gives "pipeline esc"; "complete" then gives "presence esc show:main
        // drop:onboarding". Escape is set up twice, the pipeline started once.
        QTest::newRow("the usage guide starts the pipeline and Escape; the end does not start the pipeline again")
            << true << true << "launch ready complete"
            << "show:onboarding pipeline esc presence esc show:main drop:onboarding" << "running";
        QTest::newRow("a second completion of the same onboarding does nothing")
            << true << true << "launch complete complete"
            << "show:onboarding presence pipeline esc show:main drop:onboarding" << "running";
        // No "drop:login" is expected here: the login window is closed but still exists when the
        // journal is compared.
        QTest::newRow("login without onboarding: the login window closes, the main window opens")
            << false << false << "launch login"
            << "show:login close:login presence pipeline esc show:main" << "running";
        QTest::newRow("login with onboarding needed")
            << false << true << "launch login" << "show:login close:login show:onboarding" << "onboarding";
        // The order matters: the main window is closed, then destroyed, and only then does the
        // login window show.
        QTest::newRow("logout closes and drops the main window and shows the login window")
            << true << false << "launch logout"
            << "presence pipeline esc show:main close:main drop:main show:login" << "awaitingLogin";
        QTest::newRow("a later login builds a new main window; the pipeline runs once")
            << true << false << "launch logout login"
            << "presence pipeline esc show:main close:main drop:main show:login close:login presence esc show:main"
            << "running";
        QTest::newRow("reopen while the onboarding shows does nothing")
            << true << true << "launch reopen" << "show:onboarding" << "onboarding";
        QTest::newRow("reopen while logged out shows the login window again")
            << false << false << "launch reopen" << "show:login show:login" << "awaitingLogin";
        // The service refused the token (a sign-out without the login-change
        // notice), then a dictation asks for the login.
        QTest::newRow("a dictation needing the login while the onboarding shows gets the login window")
            << true << true << "launch expire dictation" << "show:onboarding show:login" << "onboarding";
        // Unlike the onboarding row above, asking for the login here also moves the state, from
        // running to awaitingLogin.
        QTest::newRow("a dictation needing the login while running gets the login window")
            << true << false << "launch expire dictation" << "presence pipeline esc show:main show:login"
            << "awaitingLogin";
        QTest::newRow("reopen while running brings back the same main window")
            << true << false << "launch reopen" << "presence pipeline esc show:main show:main" << "running";
    }

    void routing()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, needsOnboarding);
        QFETCH(QString, events);
        QFETCH(QString, journal);
        QFETCH(QString, state);

        World world;
        world.loggedIn = loggedIn;
        world.needsOnboarding = needsOnboarding;
        {
            StartupRouter router(routesFor(world));
            // Events are separated by exactly one space; a double space would yield an empty event
            // and end in the QFAIL below.
            for (const QString &event : events.split(u' ')) {
                if (event == u"launch") {
                    router.route();
                } else if (event == u"login" || event == u"logout") {
                    world.loggedIn = event == u"login";
                    router.authStateChanged();
                } else if (event == u"complete") {
                    world.needsOnboarding = false; // the guide stores that it was finished
                    // Fails the row when "complete" comes before any onboarding was made; calling
                    // an empty std::function would throw instead.
                    QVERIFY(world.completeOnboarding);
                    world.completeOnboarding();
                } else if (event == u"ready") {
                    router.startRecordingPipeline();
                } else if (event == u"expire") {
                    // Changes only the answer to isLoggedIn; the router is not told, unlike with
                    // "logout".
                    world.loggedIn = false;
                } else if (event == u"dictation") {
                    router.showLoginWindow();
                } else if (event == u"reopen") {
                    router.openMainWindow();
                } else {
                    QFAIL(qPrintable(QStringLiteral("unknown event ") + event));
                }
                // Handles what is already pending, so work posted by one event reaches the journal
                // before the next event is sent.
                QCoreApplication::processEvents();
            }
            // Compared while the router is alive: windows that still exist add their "drop:"
            // entries when they are destroyed later.
            QCOMPARE(world.journal.join(u' '), journal);
            // The state is compared by its enum key, so renaming a State value means changing the
            // rows as well.
            QCOMPARE(QString::fromLatin1(QMetaEnum::fromType<StartupRouter::State>().valueToKey(int(router.state()))),
                     state);
            world.journal.clear();
        }
    }

    // Windows this build does not assemble: nothing is shown, the start-up still finishes.
    void missingWindows()
    {
        World world;
        world.loggedIn = true;
        world.needsOnboarding = true;
        StartupRoutes routes = routesFor(world);
        // An empty factory stands for a window that cannot be made. The check still answers that
        // the onboarding is needed, yet the journal must equal that of a launch without it.
        routes.makeOnboarding = {};
        routes.makeLoginWindow = {};
        StartupRouter router(std::move(routes));
        router.route();
        QCOMPARE(world.journal.join(u' '), QStringLiteral("presence pipeline esc show:main"));
        world.loggedIn = false;
        router.authStateChanged();
        // The state follows the logout even though there is no login window to show.
        QCOMPARE(router.state(), StartupRouter::State::awaitingLogin);
    }

    // A logout while the onboarding check is still out: its late answer
    // neither opens the guide nor finishes the start-up.
    void aRoutingOvertakenByALogoutDoesNothing_data()
    {
        QTest::addColumn<bool>("needsOnboarding");
        QTest::newRow("guide needed") << true;
        QTest::newRow("guide done") << false;
    }
    void aRoutingOvertakenByALogoutDoesNothing()
    {
        QFETCH(bool, needsOnboarding);
        World world;
        world.loggedIn = true;
        StartupRoutes routes = routesFor(world);
        // Replaces the immediate answer, so that route() returns with the check still open.
        routes.needsOnboarding = [needsOnboarding] { return slowAnswer(needsOnboarding); };
        StartupRouter router(std::move(routes));
        router.route();
        QCOMPARE(router.state(), StartupRouter::State::launching);
        world.loggedIn = false;
        router.authStateChanged();
        // No "close:main" or "drop:main" comes first, because the launch had not yet made a main
        // window.
        QCOMPARE(world.journal.join(u' '), QStringLiteral("show:login"));
        // Runs the event loop well past the 50 ms of slowAnswer, so the late answer has arrived
        // before the journal is compared again.
        QTest::qWait(200);
        QCOMPARE(world.journal.join(u' '), QStringLiteral("show:login"));
        QCOMPARE(router.state(), StartupRouter::State::awaitingLogin);
    }
};

// The windows are fakes that only write to the journal, so no GUI is needed.
PARLINO_TEST_GUILESS_MAIN(TestStartupRouter)
#include "tst_startuprouter.moc"
