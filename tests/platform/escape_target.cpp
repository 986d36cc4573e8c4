// A window that takes the keyboard focus and writes down the Escape and A
// presses it receives, in order. Driven over standard input, one command per
// line, each answered with one line:
//   keys    the keys received since the last clear -> keys <names, e.g. "Esc Esc A">
//   clear   forget them                             -> ok
// "ready" is written once the window has the keyboard focus.
#include "StdinCommands.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <cstdio>

namespace {

class KeyWindow : public QRasterWindow
{
public:
    QByteArrayList keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            keys << "Esc";
        else if (event->key() == Qt::Key_A)
            keys << "A";
    }
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
};

void reply(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    KeyWindow window;
    window.setTitle(QStringLiteral("Escape target"));
    window.setGeometry(40, 40, 400, 300);
    window.show();
    window.requestActivate();
    bool announced = false;
    auto announce = [&] {
        if (!announced && QGuiApplication::focusWindow() == &window) {
            announced = true;
            reply("ready");
        }
    };
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app, announce);
    QTimer::singleShot(0, &app, announce);

    const StdinCommands input([&](const QByteArray &command) {
        if (command == "keys") {
            reply("keys " + window.keys.join(' '));
        } else if (command == "clear") {
            window.keys.clear();
            reply("ok");
        } else {
            reply("unknown");
        }
    });
    return app.exec();
}
