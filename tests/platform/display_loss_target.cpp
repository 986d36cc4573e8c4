// A program that loses its X display as the application does at the end of a
// session: its main thread, on Qt's connection, is busy most of the time,
// and a second thread makes Xlib calls on a connection of its own without
// pause, so that it is the first to find the display gone. The last work at
// an abrupt exit writes "kept" to the file named by the first argument.
// Writes "ready <window>" once both connections are up, where <window> was
// made on the second thread's connection (to kill that connection alone).
#include "platform/TerminationSignals.h"

#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

#include <X11/Xlib.h>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString marker = QFile::decodeName(argv[1]);
    const TerminationSignals::AbruptExit last([marker] {
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly))
            file.write("kept");
    });

    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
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
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }).detach();
    return app.exec();
}
