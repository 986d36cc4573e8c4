// The history page over 10,000 records: the time from building the page to
// its first painted frame, and from a search keystroke to the first frame
// that shows the filtered list (goals: under 200 ms and under 30 ms); then
// the cost of the page left alone with its search field focused: the
// process's CPU and the frames drawn over 5 s spells while the caret blinks
// and once it rests, as the main window has it ten seconds after the last
// input (goal: under 0.5 % of a core). Prints figures; judges nothing. Runs on any X display (or QT_QPA_PLATFORM=offscreen).
#include "LibraryFixture.h"
#include "account/AuthManager.h"
#include "account/KeychainHelper.h"
#include "BenchMath.h"
#include "mainwindow/CaretRest.h"
#include "mainwindow/HistoryRetry.h"
#include "mainwindow/HistoryViewModel.h"
#include "platform/fake/FakeSecretStore.h"
#include "shared/APIProxy.h"
#include "shared/Settings.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Runs the event loop until the window has swapped a frame; milliseconds since
// clock started, or -1 after 10 s. The loop sleeps until an event comes: the
// frame is the render thread's, and a spinning wait would take its core.
double untilFrame(QQuickView &view, const QElapsedTimer &clock)
{
    QEventLoop loop;
    bool painted = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
        painted = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return painted ? clock.nsecsElapsed() / 1e6 : -1.0;
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// CPU (% of a core) and frames a second over spells of 5 s of the view left alone.
void printIdle(const char *what, QQuickView &view)
{
    int frames = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&frames] { ++frames; });
    std::vector<double> cpu, rate;
    for (int spell = 0; spell < 3; ++spell) {
        frames = 0;
        const double before = processCpuMs();
        QElapsedTimer clock;
        clock.start();
        settle(5000);
        cpu.push_back(100 * (processCpuMs() - before) / double(clock.elapsed()));
        rate.push_back(frames * 1000.0 / double(clock.elapsed()));
    }
    QObject::disconnect(counting);
    std::sort(cpu.begin(), cpu.end());
    std::sort(rate.begin(), rate.end());
    std::printf("%-40s CPU %.2f/%.2f/%.2f %% of a core, %.1f/%.1f/%.1f frames/s (min/median/max of 3 spells of 5 s)\n",
                what, cpu.front(), BenchMath::median(cpu), cpu.back(), rate.front(), BenchMath::median(rate),
                rate.back());
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QGuiApplication app(argc, argv);
    KeychainHelper::setStores(std::make_shared<FakeSecretStore>(), std::make_shared<FakeSecretStore>());
    Settings settings;
    const APIProxy proxy(settings);
    AuthManager auth(settings, proxy);
    LibraryFixture library(settings);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    library.resetHistory();
    library.loadHistory(LibraryFixture::manyRecords(count));
    HistoryRetry retry(library.services(), auth, proxy);

    std::printf("platform %s, %d records\n", qPrintable(QGuiApplication::platformName()), count);
    std::printf("%-6s %16s\n", "round", "open to frame ms");
    const QStringList keys = {QStringLiteral("会"), QStringLiteral("会议"), QStringLiteral("会议室"),
                              QStringLiteral("k"), QStringLiteral("ku"), QStringLiteral("kub"), QString(),
                              QStringLiteral("火星"), QString()};
    QList<double> searchFrames;
    QList<double> filterOnly;
    for (int round = 1; round <= 5; ++round) {
        HistoryViewModel model(library.services(), retry);
        QQuickView view;
        // The page fills what holds it and has no size of its own: the view
        // sizes it (by default the view takes the root's size, 0 by 0, and
        // an X server never shows such a window).
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(960, 640);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QElapsedTimer clock;
        clock.start();
        view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Parlino/MainWindow/HistoryView.qml")));
        view.show();
        const double opened = untilFrame(view, clock);
        std::printf("%-6d %16.1f\n", round, opened);
        settle(300);
        for (const QString &key : keys) {
            QElapsedTimer keystroke;
            keystroke.start();
            model.setSearchQuery(key);
            filterOnly << keystroke.nsecsElapsed() / 1e6;
            view.update();
            searchFrames << untilFrame(view, keystroke);
            settle(50);
        }
    }
    std::sort(searchFrames.begin(), searchFrames.end());
    std::sort(filterOnly.begin(), filterOnly.end());
    const auto at = [](const QList<double> &v, double q) { return v.at(qMin(v.size() - 1, int(q * v.size()))); };
    std::printf("search keystroke (%lld): filter median %.1f ms, p90 %.1f ms; to frame median %.1f ms, p90 %.1f ms, max %.1f ms\n",
                qlonglong(searchFrames.size()), at(filterOnly, 0.5), at(filterOnly, 0.9), at(searchFrames, 0.5),
                at(searchFrames, 0.9), searchFrames.last());
    std::printf("goals: open under 200 ms, keystroke under 30 ms\n");

    HistoryViewModel model(library.services(), retry);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(960, 640);
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Parlino/MainWindow/HistoryView.qml")));
    view.show();
    view.requestActivate();
    untilFrame(view, QElapsedTimer());
    QQuickItem *field = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("searchField"));
    if (!field) {
        std::fprintf(stderr, "no search field\n");
        return 1;
    }
    field->forceActiveFocus();
    settle(1000);
    printIdle("search field focused, caret blinking:", view);
    CaretRest rest;
    rest.setResting(true);
    settle(1000);
    printIdle("search field focused, caret resting:", view);
    return 0;
}
