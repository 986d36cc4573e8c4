#pragma once

#include "mainwindow/LibraryServices.h"

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AudioPlayer;
class HistoryFilterModel;
class HistoryListModel;
class HistoryRetry;
struct TranscriptionRecord;

// The history page: every dictation newest first, a search over texts and
// failure messages, delete, clear all, copy, playback of the recording (one
// at a time) and re-recognition of a failed one. Made anew for every visit;
// records are named by their id text (HistoryListModel's "recordId").
class HistoryViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window model makes it")
    Q_PROPERTY(QObject *records READ records CONSTANT)
    // Every record of the store, whatever the search leaves.
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(QString playingId READ playingId NOTIFY playingIdChanged)
    Q_PROPERTY(QString copiedId READ copiedId NOTIFY copiedIdChanged)

public:
    static constexpr int copiedMs = 2000;
    // Playback counts as ended this long after the sound's own length.
    static constexpr int playbackTailMs = 100;

    HistoryViewModel(LibraryServices library, HistoryRetry &retry, QObject *parent = nullptr,
                     std::function<QDate()> today = &QDate::currentDate);
    ~HistoryViewModel() override;

    QObject *records() const;
    HistoryFilterModel &filtered() const { return *m_filtered; }
    int totalCount() const;
    QString searchQuery() const;
    void setSearchQuery(const QString &query);
    QString playingId() const { return idText(m_playing); }
    QString copiedId() const { return idText(m_copied); }

    Q_INVOKABLE void deleteRecord(const QString &id);
    Q_INVOKABLE void clearAll();
    // Puts the record's text on the clipboard and shows that for 2 s.
    Q_INVOKABLE void copy(const QString &id);
    // Plays the record's recording, or stops it when it is the one playing.
    Q_INVOKABLE void togglePlayback(const QString &id);
    Q_INVOKABLE void retry(const QString &id);

signals:
    void totalCountChanged();
    void searchQueryChanged();
    void playingIdChanged();
    void copiedIdChanged();

private:
    static QString idText(const QUuid &id);
    std::optional<TranscriptionRecord> find(const QString &id) const;
    QCoro::Task<> play(TranscriptionRecord record);
    void stopPlayback();
    void retryFinished(const QUuid &id, const QString &error);

    LibraryServices m_library;
    HistoryRetry &m_retry;
    HistoryListModel *m_list;
    HistoryFilterModel *m_filtered;
    std::unique_ptr<AudioPlayer> m_player;
    QUuid m_playing;
    quint64 m_playGeneration = 0;
    QTimer m_playbackEnd;
    QUuid m_copied;
    QTimer m_copiedEnd;
};
