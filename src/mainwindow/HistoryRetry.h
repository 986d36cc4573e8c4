#pragma once

#include "mainwindow/LibraryServices.h"
#include "speech/PipelineSessionState.h"
#include "speech/TranscriptionRecord.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>

class APIProxy;
class AuthManager;

struct HistoryRetryOptions
{
    PipelineTimeouts timeouts;
    // Appended to the WebSocket URL's query after the token; the reference
    // service reads its test scenarios there. Empty in the application.
    QString extraQuery;
};

// Sends a failed dictation's stored recording through a recognition session
// of its own ("start", "ready", the PCM, "stop") and, on success, replaces the
// record in the history with a successful one. Outlives the history page, so
// a re-recognition finishes when the page is left. Main thread only.
class HistoryRetry : public QObject
{
    Q_OBJECT
public:
    // The recording goes to the service address proxy holds at the time.
    HistoryRetry(LibraryServices library, AuthManager &auth, const APIProxy &proxy, HistoryRetryOptions options = {},
                 QObject *parent = nullptr);

    // Starts the re-recognition of record, unless one runs for it already.
    // The outcome arrives through finished(), at once when a check fails.
    void retry(const TranscriptionRecord &record);
    bool isRunning(const QUuid &id) const { return m_running.contains(id); }

signals:
    void runningChanged(const QUuid &id);
    // error is empty on success, else the text shown to the user.
    void finished(const QUuid &id, const QString &error);

private:
    QCoro::Task<> run(QUuid id, QString path, QString token);
    QCoro::Task<QString> recognize(QUuid id, QString path, QString token);
    void end(const QUuid &id, const QString &error);

    LibraryServices m_library;
    AuthManager &m_auth;
    const APIProxy &m_proxy;
    const HistoryRetryOptions m_options;
    QSet<QUuid> m_running;
};
