/*
 * Puts a dictation controller together on a fake desktop, so a test can play the user, the
 * microphone, the service and the clock. The constructor fills in the fakes, readies the recorder
 * and builds the controller from services(), whose callbacks write back into the rig's public
 * fields for tests to read. A typical run goes from a toggle through settle() to a new session,
 * then takes sound from speak() and time from advance() until a second toggle. Members hold
 * references to ones declared above them, so reordering the declarations can hand out objects that
 * do not exist yet.
 */
#pragma once

#include "FakeRecognitionSession.h"
#include "ManualTimerSource.h"
#include "app/DictationController.h"
#include "app/TextInjector.h"
#include "app/overlay/OverlayWindowController.h"
#include "platform/fake/FakeAudioBackend.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeEscapeKeyGrab.h"
#include "platform/fake/FakeFocusedTextField.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeLidState.h"
#include "platform/fake/FakeOverlayWindowPlatform.h"
#include "platform/fake/FakeScreenCapturer.h"
#include "platform/fake/FakeScreenChangeMonitor.h"
#include "platform/fake/FakeTextRecognizer.h"
#include "platform/fake/FakeWakeMonitor.h"
#include "shared/APIProxy.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/AudioRecorder.h"
#include "speech/HistoryStore.h"
#include "speech/HotWordStore.h"
#include "speech/OCRTextMonitor.h"
#include "speech/PromptStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

// The desktop's keys, pill window and Escape grab: fakes unless a desktop
// test brings the real ones.
struct DictationDesktop {
    std::shared_ptr<KeyEventSource> keys = std::make_shared<FakeKeyEventSource>();
    std::unique_ptr<OverlayWindowPlatform> overlay = std::make_unique<FakeOverlayWindowPlatform>();
    std::unique_ptr<EscapeKeyGrab> escapeGrab = std::make_unique<FakeEscapeKeyGrab>();
    // When set, the pill and the controller use it and now() reads the real steady clock. It is
    // not owned, so it must outlive the rig.
    TimerSource *timers = nullptr; // none: the test's manual time
    // The recorder starts on the controller's own thread, as in the
    // application, instead of at once on the caller's (holdStarts then has no effect).
    bool recorderThread = false;
};

// The dictation controller with every seam it uses: a fake sound server
// behind the real recorder, sessions the test answers for the service, the
// real pill, injector, history and hot words over fakes of the desktop, and
// time that moves only when the test says so.
struct DictationRig {
    static inline const AudioInputDevice microphone{1, QStringLiteral("内置麦克风"), QStringLiteral("builtin"),
                                                     false, true};

    QTemporaryDir dir;
    ManualTimerSource timers;
    // The settings live in the temporary folder, so each rig starts without stored values and
    // leaves the user's own alone.
    Settings settings{dir.filePath(QStringLiteral("settings.ini"))};
    APIProxy proxy{settings};

    FakeAudioBackend backend;
    FakeLidState lid;
    FakeWakeMonitor wake;
    FakeScreenChangeMonitor screens;
    // The recorder's timers are the manual ones even when desk.timers is set; only its clock,
    // which the constructor routes through now(), follows that choice.
    AudioRecorder recorder{AudioRecorder::Platform{backend, lid, wake, screens}, settings, timers};

    // The screen context and the monitor share this capturer and recognizer, so what a test sets
    // on them reaches both.
    std::shared_ptr<FakeScreenCapturer> capturer = std::make_shared<FakeScreenCapturer>();
    std::shared_ptr<FakeTextRecognizer> recognizer = std::make_shared<FakeTextRecognizer>();
    ScreenContext screenContext{capturer, recognizer, settings};
    HotWordStore hotWords{settings};
    PromptStore prompts{settings};
    HistoryStore history{settings, dir.filePath(QStringLiteral("support"))};
    OCRTextMonitor monitor{OCRTextMonitor::Dependencies{settings, hotWords, capturer, recognizer, {}, proxy,
                                                        [](const QString &) {}, {}}};

    std::shared_ptr<FakeFocusedTextField> focus = std::make_shared<FakeFocusedTextField>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    // These are the keys the injector sends out; the keys the user presses come in through
    // desk.keys.
    std::shared_ptr<FakeKeySynthesizer> keys = std::make_shared<FakeKeySynthesizer>();
    TextInjector injector{focus, clipboard, keys};
    using Desktop = DictationDesktop;
    // Must stay above overlay, which takes a reference to the window platform held in here.
    Desktop desk;
    OverlayWindowController overlay{*desk.overlay, desk.timers ? *desk.timers : timers};
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();

    // The controller asks for this and the token through callbacks, so a test can change either in
    // the middle of a run.
    bool loggedIn = true;
    std::optional<QString> token = QStringLiteral("dev-token");
    int signOuts = 0;
    int loginWindows = 0;
    QStringList askAI; // questions sent to the AI application
    QList<std::shared_ptr<FakeRecognitionSession>> sessions;
    // Recorder starts wait for runStarts() while this is set.
    bool holdStarts = false;
    QList<std::function<void()>> heldStarts;

    std::unique_ptr<DictationController> controller;

    DictationRig() : DictationRig(DictationDesktop()) {}
    explicit DictationRig(DictationDesktop desktopParts) : desk(std::move(desktopParts))
    {
        backend.devices = {microphone};
        backend.defaultDevice = microphone.id;
        screens.screens = {QStringLiteral("eDP-1")};
        recorder.setClock([this] { return now(); });
        recorder.setTemporaryFolder(dir.filePath(QStringLiteral("takes")));
        QDir().mkpath(dir.filePath(QStringLiteral("takes")));
        // Devices, screen, clock and takes folder are in place by now, so the recorder is prepared
        // against the finished setup.
        recorder.prepare();
        settings.setValue(SettingsKeys::screenshotContextEnabled, false);
        desktop->active = ActiveWindow{0x42, QStringLiteral("org.gnome.TextEditor")};
        TextInjector::Timing timing;
        timing.modifierWait = std::chrono::milliseconds(100);
        injector.setTiming(timing);
        controller = std::make_unique<DictationController>(services());
        controller->setupEscHandling();
    }

    ~DictationRig()
    {
        // Held starts run while the controller they may refer to still exists; otherwise they
        // would be dropped unrun with the list.
        runStarts();
        controller.reset();
    }

    // The callbacks capture this, so the rig must stay at one address for as long as the
    // controller lives.
    DictationController::Services services()
    {
        DictationController::Services s{
            recorder,
            [this] {
                // The list keeps a share of each session, so a test can still reach it after the
                // controller lets go.
                sessions.append(std::make_shared<FakeRecognitionSession>());
                return sessions.last();
            },
            overlay,
            DictationDelivery::Services{injector,
                                        [this](const QString &text, std::function<void(bool)> done) {
                                            askAI.append(text);
                                            done(true);
                                        },
                                        monitor, overlay},
            history,
            screenContext,
            desktop,
            hotWords,
            prompts,
            monitor,
            DictationController::Account{[this] { return loggedIn; }, [this] { return token; },
                                         [this] {
                                             ++signOuts;
                                             loggedIn = false;
                                             token.reset();
                                         }},
            proxy,
            settings,
            nullptr,
            [this] { ++loginWindows; },
            desk.keys,
            *desk.escapeGrab,
            desk.timers ? *desk.timers : timers,
            [this] { return now(); },
            [this](std::function<void()> job) {
                if (holdStarts)
                    heldStarts.append(std::move(job));
                else
                    job();
            },
        };
        if (desk.recorderThread)
            s.runInBackground = nullptr;
        return s;
    }

    std::chrono::steady_clock::time_point now() const
    {
        // With real timers, advance() no longer moves this value, since it only drives the manual
        // ones.
        return desk.timers ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point(timers.now());
    }

    void runStarts()
    {
        // Each job leaves the list before it runs, so a start it adds is picked up by the same
        // loop. One added during settle() stays held if holdStarts is still set.
        while (!heldStarts.isEmpty())
            heldStarts.takeFirst()();
        settle();
    }

    // Lets queued hand-overs and resumed coroutines run; time stands still.
    static void settle()
    {
        // One handled event may queue another, hence several passes. processEvents() does not wait
        // for new events, so work on another thread may still be unfinished afterwards.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    void advance(int ms)
    {
        timers.advance(std::chrono::milliseconds(ms));
        settle();
    }

    // Negative indexes count from the end: with three sessions, -1 gives 3 - 1 = 2, the newest.
    // The controller must have asked for a session first, as an empty list has no valid index.
    FakeRecognitionSession &session(int i = -1) { return *sessions.at(i < 0 ? sessions.size() + i : i); }

    // 100 ms of a tone from the microphone.
    void speak()
    {
        // 4800 samples for 100 ms means 48000 a second; a step of 0.0576 radians then gives about
        // 440 Hz, peaking at 0.3.
        std::vector<float> samples(4800);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * float(std::sin(double(i) * 0.0576));
        // Without an open capture stream the sound is silently dropped.
        if (FakeCaptureStream *stream = backend.stream())
            stream->feed(samples.data(), qsizetype(samples.size()));
    }

    // A dictation that has recorded for ms and still records.
    void startSpeaking(int ms = 1000)
    {
        controller->toggleRecording();
        // The session has to exist before session() is called below, so the controller gets its
        // turn first.
        settle();
        session().acknowledge();
        speak();
        // Only the clock moves here: by default 1000 ms pass while the microphone has delivered
        // 100 ms of samples.
        advance(ms);
    }

    // A dictation recorded for ms; the session acknowledges when asked.
    void dictate(int ms = 1000, bool acknowledge = true, bool askAIKey = false)
    {
        askAIKey ? controller->toggleAskAIRecording() : controller->toggleRecording();
        settle();
        if (acknowledge)
            session().acknowledge();
        speak();
        advance(ms);
        // The same toggle that started the dictation ends it. The session's result is still left
        // for the test to give.
        askAIKey ? controller->toggleAskAIRecording() : controller->toggleRecording();
        settle();
    }

    OverlayState::Kind pill() const { return overlay.viewModel()->state().kind(); }
    // The cast is unchecked, so this is only for a rig whose desk kept the default fake grab.
    FakeEscapeKeyGrab &fakeGrab() { return static_cast<FakeEscapeKeyGrab &>(*desk.escapeGrab); }
    void pressEscape(quint64 modifierFlags = 0)
    {
        KeyEvent event;
        event.kind = KeyEvent::Kind::keyDown;
        event.keyCode = 53;
        event.modifierFlags = modifierFlags;
        // The press arrives through the key source, not the Escape grab, and no key-up follows it.
        emit desk.keys->keyEvent(event);
        settle();
    }
};
