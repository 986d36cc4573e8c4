// A program that loses its X display as the application does at the end of a
// session: its main thread, on Qt's connection, is busy most of the time,
// and a second thread makes Xlib calls on a connection of its own without
// pause, so that it is the first to find the display gone. With "--main-waits"
// the main thread also waits for each of the second thread's rounds, as it
// waits for Qt Quick's renderer: it cannot come while that thread is stuck.
// The urgent work at an abrupt exit writes "cut" to the file named by the
// first argument with ".cut" added, the last work "kept" to the file itself.
// Writes "ready <window>" once both connections are up, where <window> was
// made on the second thread's connection (to kill that connection alone).
#include "platform/TerminationSignals.h"

#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>

namespace {

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}

std::mutex roundMutex;
std::condition_variable roundDone;
quint64 rounds = 0;

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString marker = QFile::decodeName(argv[1]);
    const bool mainWaits = argc > 2 && std::strcmp(argv[2], "--main-waits") == 0;
    const TerminationSignals::AbruptExit last([marker] { writeFile(marker + QStringLiteral(".cut"), "cut"); },
                                              [marker] { writeFile(marker, "kept"); });

    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [mainWaits] {
        if (!mainWaits) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return;
        }
        std::unique_lock lock(roundMutex);
        const quint64 seen = rounds;
        roundDone.wait(lock, [seen] { return rounds > seen; });
    });
    busy.start(0);

    std::thread([] {
        Display *display = XOpenDisplay(nullptr);
        if (!display)
            std::_Exit(3);
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSync(display, False);
        std::printf("ready %lu\n", window);
        std::fflush(stdout);
        for (;;) {
            XSync(display, False);
            {
                std::lock_guard lock(roundMutex);
                ++rounds;
            }
            roundDone.notify_all();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }).detach();
    return app.exec();
}
