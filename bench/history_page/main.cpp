// The history page over 10,000 records: the time from building the page to
// its first painted frame, and from a search keystroke to the first frame
// that shows the filtered list. Goals: under 200 ms and under 30 ms. Prints
// figures; judges nothing. Runs on any X display (or QT_QPA_PLATFORM=offscreen).
#include "LibraryFixture.h"
#include "account/AuthManager.h"
#include "account/KeychainHelper.h"
#include "mainwindow/HistoryRetry.h"
#include "mainwindow/HistoryViewModel.h"
#include "platform/fake/FakeSecretStore.h"
#include "shared/APIProxy.h"
#include "shared/Settings.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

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
    return 0;
}
