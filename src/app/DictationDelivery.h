#pragma once

#include "app/TextInjector.h"

#include <QObject>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class OCRTextMonitor;
class OverlayWindowController;
class TakeRecord;

// Where a dictation's text goes once the service has it: into the focused
// field, onto the clipboard with the no-target notice when there is none (or
// with a notice that it did not go in whole when the field kept part), or
// to the AI chat application for an Ask AI dictation. Every delivered text is
// recorded in its take's history record. Main thread only.
class DictationDelivery : public QObject
{
    Q_OBJECT
public:
    // Sends a question to the user's AI chat application; the completion
    // gets whether it was sent.
    using AskAISender = std::function<void(const QString &text, std::function<void(bool sent)> completion)>;

    struct Services {
        TextInjector &injector;
        AskAISender sendToAI;
        OCRTextMonitor &monitor;
        OverlayWindowController &overlay;
    };

    explicit DictationDelivery(Services services, QObject *parent = nullptr);

    // Delivers the result of the dictation the pill shows, with the texts
    // of earlier dictations that found no field put in front of it, and
    // completes the dictation's pending history record with its text (a
    // dictation that yields no text keeps neither its record nor its
    // recording). The caller may take it back through hold until it has gone
    // out; when it ends and stillShown() is false (a newer dictation has the
    // pill), the pill is left alone and a text that found no field waits for
    // the next.
    QCoro::Task<> handleTranscriptionResult(QString text, std::shared_ptr<TakeRecord> record, bool askAI,
                                            std::shared_ptr<TextInjector::Hold> hold,
                                            std::function<bool()> stillShown);
    // Delivers the result of a dictation that ended before the one now
    // recording, without touching the pill: into the focused field, or kept
    // for the next delivery when there is none. An Ask AI question goes the
    // same way: the AI application is never brought to the front while the
    // user dictates.
    QCoro::Task<> silentInject(QString text, std::shared_ptr<TakeRecord> record);

    // Late texts waiting to be put in front of the next delivered text.
    const std::optional<QString> &pendingNoTargetText() const { return m_pendingNoTargetText; }

private:
    void sendToAI(const QString &text);
    void queueForNextDelivery(const QString &text);
    // A text that did not go in while a newer dictation has the pill: kept
    // for the next delivery unless its paste keys went out.
    void keepUndelivered(const QString &text, const TextInjector::Hold &hold);

    Services m_services;
    std::optional<QString> m_pendingNoTargetText;
};
