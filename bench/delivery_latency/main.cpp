// From a recognition result handed to the delivery code to the text in a
// field of another application: once through the accessibility bus, once by
// paste into a field that ignores accessibility writes, in an application
// that is not on the bus at all, and to the copy pill in a window on the bus
// where no widget has the focus (a few widgets, then a thousand labels to
// look through); then a GTK 3 entry on the bus and off it. Prints medians
// (and, from the result to the confirmed delivery, min and max) of N runs (argument, default
// 50; goal: under 25 ms through the accessibility bus). Needs an X display,
// a session bus and an AT-SPI bus of its own: run it through
// bench/delivery_latency/run.
#include "BenchMath.h"
#include "GtkTarget.h"
#include "InjectionTarget.h"
#include "app/DictationDelivery.h"
#include "app/TakeRecord.h"
#include "app/TextInjector.h"
#include "app/overlay/OverlayWindowController.h"
#include "platform/Clipboard.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"
#include "platform/fake/FakeOverlayWindowPlatform.h"
#include "platform/fake/FakeScreenCapturer.h"
#include "platform/fake/FakeTextRecognizer.h"
#include "shared/APIProxy.h"
#include "shared/Settings.h"
#include "speech/HistoryStore.h"
#include "speech/HotWordStore.h"
#include "speech/OCRTextMonitor.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Figures
{
    std::vector<double> toOutcome; // ms until the delivery code has finished
    std::vector<double> toField;   // ms until the target's field changed
    int missed = 0;     // the text never showed in the field
    int unrestored = 0; // the user's clipboard was not back within 5 s
};

// The delivery code and the real injector on this desktop; the pill and the
// screen text behind the correction monitor are fakes.
struct Delivery
{
    QTemporaryDir dir;
    Settings settings {dir.filePath(QStringLiteral("settings.ini"))};
    APIProxy proxy {settings};
    HotWordStore hotWords {settings};
    HistoryStore history {settings, dir.filePath(QStringLiteral("support"))};
    std::shared_ptr<FakeScreenCapturer> capturer = std::make_shared<FakeScreenCapturer>();
    std::shared_ptr<FakeTextRecognizer> recognizer = std::make_shared<FakeTextRecognizer>();
    OCRTextMonitor monitor {OCRTextMonitor::Dependencies {settings, hotWords, capturer, recognizer, {}, proxy,
                                                          [](const QString &) {}, {}}};
    FakeOverlayWindowPlatform pillWindow;
    OverlayWindowController overlay {pillWindow, TimerSource::system()};
    std::shared_ptr<FocusedTextField> focus = FocusedTextField::create();
    std::shared_ptr<Clipboard> clipboard = Clipboard::create();
    TextInjector injector {focus, clipboard, KeySynthesizer::create()};
    DictationDelivery delivery {DictationDelivery::Services {injector, {}, monitor, overlay}};

    FocusLookup lookUp() { return QCoro::waitFor(focus->focusedElement()); }
    // The pending record of a one-second take whose text is on its way.
    std::shared_ptr<TakeRecord> take()
    {
        return std::make_shared<TakeRecord>(history, RecordingResult::of(RecordingResult::Kind::noFile), 1.0);
    }
};

// A field of another application as the benchmark drives it.
struct Field
{
    std::function<bool()> clear;
    std::function<QString()> value;
    std::function<std::optional<qint64>()> changedNs; // when its text last changed; none: the target does not say
    std::function<bool()> holdsUsersClipboard;

    static Field of(InjectionTarget &target, const QByteArray &field)
    {
        return {[&target, field] { return target.command("clear " + field) == "ok"; },
                [&target, field] { return target.value(field); },
                [&target, field] { return std::optional(target.command("changed " + field).mid(8).toLongLong()); },
                [&target] { return target.clipboard().value(QStringLiteral("text")) == QStringLiteral("copied"); }};
    }
    static Field of(GtkTarget &target)
    {
        return {[&target] { return target.command("clear") == "ok"; }, [&target] { return target.value(); },
                [] { return std::optional<qint64>(); },
                [&target] { return target.clipboard() == QStringLiteral("copied"); }};
    }
};

// Runs the delivery of a new text runs times into field.
Figures measure(Delivery &d, const Field &field, int runs)
{
    Figures figures;
    for (int i = 0; i < runs; ++i) {
        if (!field.clear()) {
            ++figures.missed;
            continue;
        }
        const QString text = QStringLiteral("第%1次听写 dictation run %1").arg(i + 1);
        const qint64 handed = monotonicNs();
        QCoro::Task<> delivery = d.delivery.handleTranscriptionResult(
            text, d.take(), false, std::make_shared<TextInjector::Hold>(), [] { return true; });
        QCoro::waitFor(std::move(delivery));
        const qint64 finished = monotonicNs();
        d.monitor.stopMonitoring();
        if (!QTest::qWaitFor([&] { return field.value() == text; }, 5000)) {
            ++figures.missed;
            continue;
        }
        figures.toOutcome.push_back(double(finished - handed) / 1e6);
        if (const std::optional<qint64> changed = field.changedNs())
            figures.toField.push_back(double(*changed - handed) / 1e6);
        // The next run starts once the user's clipboard is back.
        if (!QTest::qWaitFor(field.holdsUsersClipboard, 5000))
            ++figures.unrestored;
    }
    return figures;
}

// Runs the delivery of a new text runs times to a window with no focused
// widget: ms until the delivery code has finished with the copy pill.
std::vector<double> measureNoField(Delivery &d, int runs)
{
    std::vector<double> toPill;
    for (int i = 0; i < runs; ++i) {
        const qint64 handed = monotonicNs();
        QCoro::Task<> delivery = d.delivery.handleTranscriptionResult(
            QStringLiteral("没有输入框 no field %1").arg(i + 1), d.take(), false,
            std::make_shared<TextInjector::Hold>(), [] { return true; });
        QCoro::waitFor(std::move(delivery));
        toPill.push_back(double(monotonicNs() - handed) / 1e6);
    }
    return toPill;
}

void print(const char *path, const Figures &figures, const char *goal)
{
    std::printf("%s: %zu runs (%d missed, %d without the clipboard put back)\n", path, figures.toOutcome.size(),
                figures.missed, figures.unrestored);
    if (!figures.toField.empty())
        std::printf("  result handed over -> text in the target's field: median %.2f ms%s\n",
                    BenchMath::median(figures.toField), goal);
    // For a paste the delivery finishes once the target has received the whole text.
    const auto [least, most] = std::minmax_element(figures.toOutcome.begin(), figures.toOutcome.end());
    std::printf("  result handed over -> delivery finished (confirmed): min %.2f / median %.2f / max %.2f ms\n",
                figures.toOutcome.empty() ? 0.0 : *least, BenchMath::median(figures.toOutcome),
                figures.toOutcome.empty() ? 0.0 : *most);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 50;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "needs an X display: run it through bench/delivery_latency/run\n");
        return 1;
    }
    std::printf("dictation delivery latency, medians over %d runs\n"
                "  from: DictationDelivery::handleTranscriptionResult called with the result text\n"
                "        (the recognition session's result callback), steady clock\n"
                "  to:   the text field of injection_target (another process) emitting textChanged\n"
                "        with the text, stamped there with the same monotonic clock\n",
                runs);

    Delivery d;
    {
        InjectionTarget onBus(QStringLiteral(INJECTION_TARGET));
        if (!onBus.start({}, Bus::AlwaysOn) || onBus.command("copytext copied") != "ok"
            || onBus.command("focus line") != "ok") {
            std::fprintf(stderr, "the injection target did not start\n");
            return 1;
        }
        if (!QTest::qWaitFor([&] { return d.lookUp().element != nullptr; }, 10000)) {
            std::fprintf(stderr, "the accessibility bus does not report the target's field\n");
            return 1;
        }
        print("accessibility write (line edit on the AT-SPI bus)", measure(d, Field::of(onBus, "line"), runs),
              " (goal < 25 ms)");
    }
    {
        InjectionTarget offBus(QStringLiteral(INJECTION_TARGET));
        if (!offBus.start({}, Bus::Off) || offBus.command("copytext copied") != "ok"
            || offBus.command("focus ignoring") != "ok") {
            std::fprintf(stderr, "the injection target did not start\n");
            return 1;
        }
        if (!QTest::qWaitFor([&] { return d.lookUp().error == LookupError::notOnBus; }, 10000)) {
            std::fprintf(stderr, "the target off the bus did not come to the front\n");
            return 1;
        }
        print("paste (field ignoring writes, application off the bus)", measure(d, Field::of(offBus, "ignoring"), runs),
              " (bounded by the target)");
    }
    for (const bool onTheBus : {true, false}) {
        GtkTarget gtk(QStringLiteral(GTK_TARGET));
        if (!gtk.start(onTheBus) || gtk.command("copytext copied") != "ok" || gtk.command("focus") != "ok") {
            std::fprintf(stderr, "the GTK target did not start\n");
            return 1;
        }
        const auto inFront = [&] {
            const FocusLookup lookup = d.lookUp();
            return onTheBus ? lookup.element != nullptr : lookup.error == LookupError::notOnBus;
        };
        if (!QTest::qWaitFor(inFront, 10000)) {
            std::fprintf(stderr, "the GTK target did not come to the front\n");
            return 1;
        }
        print(onTheBus ? "GTK 3 entry on the AT-SPI bus" : "paste (GTK 3 entry, application off the bus)",
              measure(d, Field::of(gtk), runs), "");
    }
    for (const int labels : {0, 1000}) {
        InjectionTarget unfocused(QStringLiteral(INJECTION_TARGET));
        if (!unfocused.start({QStringLiteral("-labels"), QString::number(labels)}, Bus::AlwaysOn)
            || unfocused.command("unfocus") != "ok") {
            std::fprintf(stderr, "the injection target did not start\n");
            return 1;
        }
        const auto noField = [&] {
            const FocusLookup lookup = d.lookUp();
            return !lookup.element && lookup.error != LookupError::notOnBus;
        };
        if (!QTest::qWaitFor(noField, 10000)) {
            std::fprintf(stderr, "the accessibility bus does not report the window without a focused widget\n");
            return 1;
        }
        std::printf("no field (window on the AT-SPI bus, no focused widget, %d labels)\n", labels);
        std::printf("  result handed over -> copy pill shown:             median %.2f ms\n",
                    BenchMath::median(measureNoField(d, runs)));
    }
    return 0;
}
