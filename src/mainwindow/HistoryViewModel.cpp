/*
 * Drives the history page: it wraps the stored records in a list and a filter, and carries out the
 * actions of each card. Actions take the id as text and look the record up again through find(),
 * so an id whose record is gone does nothing. One recording plays at a time: m_playing names it, a
 * timer ends it, and m_playGeneration cancels starts that are still reading their file.
 * Re-recognition is left to HistoryRetry, whose signals come back as marks on the cards.
 */
#include "mainwindow/HistoryViewModel.h"

#include "mainwindow/HistoryFilterModel.h"
#include "mainwindow/HistoryRetry.h"
#include "mainwindow/StoredRecording.h"
#include "platform/AudioBackend.h"
#include "platform/AudioPlayer.h"
#include "shared/DebugLog.h"
#include "shared/Detach.h"
#include "speech/HistoryListModel.h"
#include "speech/HistoryStore.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include <QCoroFuture>


HistoryViewModel::HistoryViewModel(LibraryServices library, HistoryRetry &retry, QObject *parent,
                                   std::function<QDate()> today)
    : QObject(parent)
    , m_library(library)
    , m_retry(retry)
    , m_list(new HistoryListModel(library.history, this))
    , m_filtered(new HistoryFilterModel(*m_list, std::move(today), this))
{
    connect(m_list, &HistoryListModel::countChanged, this, &HistoryViewModel::totalCountChanged);
    // A card shows "识别中…" while its recording is recognised again, and
    // while a dictation of this run waits for its text.
    const auto showRecognising = [this](const QUuid &id) {
        // Both sources are asked at every change, so the end of one does not clear the mark while
        // the other still holds.
        m_filtered->setRetrying(id, m_retry.isRunning(id) || m_library.history.isPending(id));
    };
    connect(&m_retry, &HistoryRetry::runningChanged, this, showRecognising);
    connect(&library.history, &HistoryStore::pendingChanged, this, showRecognising);
    connect(&m_retry, &HistoryRetry::finished, this, &HistoryViewModel::retryFinished);
    // A retry or a pending dictation may have begun before this object existed; its signal is
    // past, so the state is read here.
    for (const TranscriptionRecord &record : library.history.records())
        showRecognising(record.id);

    m_playbackEnd.setSingleShot(true);
    connect(&m_playbackEnd, &QTimer::timeout, this, &HistoryViewModel::stopPlayback);
    m_copiedEnd.setSingleShot(true);
    m_copiedEnd.setInterval(copiedMs);
    connect(&m_copiedEnd, &QTimer::timeout, this, [this] {
        m_copied = {};
        emit copiedIdChanged();
    });
}

HistoryViewModel::~HistoryViewModel()
{
    if (m_player)
        m_player->stop();
}

QObject *HistoryViewModel::records() const { return m_filtered; }

int HistoryViewModel::totalCount() const { return m_list->rowCount(); }

QString HistoryViewModel::searchQuery() const { return m_filtered->query(); }

void HistoryViewModel::setSearchQuery(const QString &query)
{
    if (query == m_filtered->query())
        return;
    m_filtered->setQuery(query);
    emit searchQueryChanged();
}

QString HistoryViewModel::idText(const QUuid &id)
{
    // Upper case without braces; a null id gives an empty text, which stands for no record.
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces).toUpper();
}

// Returns a copy, so the caller can keep using the record after the history has changed.
std::optional<TranscriptionRecord> HistoryViewModel::find(const QString &id) const
{
    const QUuid uuid(id);
    if (uuid.isNull())
        return std::nullopt;
    for (const TranscriptionRecord &record : m_library.history.records())
        if (record.id == uuid)
            return record;
    return std::nullopt;
}

void HistoryViewModel::deleteRecord(const QString &id)
{
    const std::optional<TranscriptionRecord> record = find(id);
    if (!record)
        return;
    // Deleting a record that is not playing leaves the playback alone.
    if (record->id == m_playing)
        stopPlayback();
    m_library.history.deleteRecord(*record);
}

void HistoryViewModel::clearAll()
{
    stopPlayback();
    m_library.history.clearAll();
}

void HistoryViewModel::copy(const QString &id)
{
    const std::optional<TranscriptionRecord> record = find(id);
    if (!record)
        return;
    QGuiApplication::clipboard()->setText(record->text);
    m_copied = record->id;
    // Starting a running timer begins its interval anew, so a second copy shows its mark for the
    // full time.
    m_copiedEnd.start();
    emit copiedIdChanged();
}

void HistoryViewModel::togglePlayback(const QString &id)
{
    const std::optional<TranscriptionRecord> record = find(id);
    if (!record)
        return;
    // A press on the playing card stops it. find() turns null ids away, so the null m_playing of
    // silence matches no record.
    if (record->id == m_playing) {
        stopPlayback();
        return;
    }
    if (!record->audioFilePath || !QFileInfo(*record->audioFilePath).isFile())
        return;
    // Ends the sound of another card before the new file is read, and cancels a start still under
    // way.
    stopPlayback();
    detach(play(*record));
}

QCoro::Task<> HistoryViewModel::play(TranscriptionRecord record)
{
    QPointer<HistoryViewModel> self(this);
    // Marks this start as the latest. If one start takes 5 and another card is pressed,
    // stopPlayback() raises the count to 6 and the new start takes 7; the first then finds 5
    // outdated after its read and ends.
    const quint64 generation = ++m_playGeneration;
    const QString path = *record.audioFilePath;
    const std::optional<Expected<QByteArray, QString>> read = co_await StoredRecording::readInBackground(path);
    // A later press (or the page going) wins over this one.
    if (!self || generation != m_playGeneration || !read->hasValue())
        co_return;
    QString error;
    const std::optional<PcmSound> sound = PcmSound::fromWav(read->value(), &error);
    if (!sound) {
        debugWarning(LogTags::history, QStringLiteral("recording not playable: ") + error);
        co_return;
    }
    // Created at the first playback and kept for the later ones.
    if (!m_player)
        m_player = m_library.audio.createPlayer();
    if (!m_player || !m_player->play(*sound, 1.0f, &error)) {
        debugWarning(LogTags::history, QStringLiteral("playback failed: ") + error);
        co_return;
    }
    const double seconds = double(sound->frameCount()) / sound->format.sampleRate;
    // Set only once the player has accepted the sound, so a failed start never shows a card as
    // playing.
    m_playing = record.id;
    // The timer ends the playback: 48000 frames at 16000 a second give 3000 ms, plus the tail.
    m_playbackEnd.start(int(seconds * 1000) + playbackTailMs);
    emit playingIdChanged();
}

void HistoryViewModel::stopPlayback()
{
    // Raised even when nothing sounds, since a start may still be reading its file and must not
    // begin after this.
    ++m_playGeneration;
    m_playbackEnd.stop();
    if (m_player)
        m_player->stop();
    // Without a playing record the page has nothing to update, so no signal goes out.
    if (m_playing.isNull())
        return;
    m_playing = {};
    emit playingIdChanged();
}

void HistoryViewModel::retry(const QString &id)
{
    if (const std::optional<TranscriptionRecord> record = find(id))
        m_retry.retry(*record);
}

void HistoryViewModel::retryFinished(const QUuid &id, const QString &error)
{
    // An empty error means success and clears the mark; an earlier failure stays marked until the
    // next outcome arrives.
    m_filtered->setRetryFailed(id, !error.isEmpty());
}
