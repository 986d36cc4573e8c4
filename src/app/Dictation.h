#pragma once

#include "app/TextInjector.h"
#include "shared/TimerSource.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class RecognitionSession;
class TakeRecord;

// One dictation, from its start to its delivered text. What a dictation was
// started for (Ask AI or the focused field) and whether Escape dropped its
// outcome belong to it, not to the controller, so that a late outcome is
// handled as its own dictation asked. Main thread only.
struct Dictation {
    using TimePoint = std::chrono::steady_clock::time_point;

    // A recording stops by itself after this long.
    static constexpr std::chrono::milliseconds maxRecordingDuration{300000};

    QUuid id;
    bool isAskAI = false;
    QString token; // the login token it connected with
    std::shared_ptr<RecognitionSession> session;
    // Starts the session's connection; empty once started.
    std::function<void()> pendingConnection;
    std::optional<TimePoint> recordingStartTime;

    // Set by the stop.
    double duration = 0;
    TimePoint stopTime;
    TimePoint processingStart;
    std::shared_ptr<TakeRecord> record; // its take's history record, pending until the outcome

    // Its text on the way into the field; Escape may take it back until it went out.
    std::shared_ptr<TextInjector::Hold> delivery;
    // Escape dropped its outcome.
    bool cancelled = false;
    // The pending switch to the AI-processing look, and the delivery held
    // back for the processing state's minimum time: either may come first.
    std::unique_ptr<Timer> aiProcessingTimer;
    std::unique_ptr<Timer> deliveryTimer;

    QString shortId() const { return id.toString(QUuid::WithoutBraces).left(8); }
};
