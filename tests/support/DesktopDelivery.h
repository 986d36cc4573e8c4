#pragma once

// The delivery of a dictation's result on this desktop, for tests and
// benchmarks that put text into real applications: the delivery code and the
// real injector, clipboard and keys; the pill's window and the screen text
// behind the correction monitor are fakes. Needs parlino_app and
// parlino_platform_fakes. Header only.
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

#include <QTemporaryDir>

#include <QCoroTask>

struct DesktopDelivery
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

    // Delivers text as the result of the dictation the pill shows, to its
    // end; the state the pill is left in.
    OverlayState deliver(const QString &text)
    {
        QCoro::waitFor(delivery.handleTranscriptionResult(text, take(), false, std::make_shared<TextInjector::Hold>(),
                                                          [] { return true; }));
        monitor.stopMonitoring();
        return overlay.viewModel()->state();
    }
};
