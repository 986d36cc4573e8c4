#pragma once

#include "mainwindow/LibraryServices.h"
#include "platform/fake/FakeAudioBackend.h"
#include "speech/HistoryStore.h"
#include "speech/HotWordStore.h"
#include "speech/PromptStore.h"

#include <QTemporaryDir>

#include <optional>

// The history, hot words and engine choice in a folder of their own, over the
// test's settings, and a sound server that only records what it plays.
class LibraryFixture
{
public:
    explicit LibraryFixture(Settings &settings);

    HistoryStore &history() { return *m_history; }
    HotWordStore &hotWords() { return m_hotWords; }
    FakeAudioBackend &audio() { return m_audio; }
    LibraryServices services() { return {*m_history, m_hotWords, m_prompts, m_audio}; }

    // A new, empty history in a folder of its own.
    void resetHistory();
    // Reopens the history of the same folder holding records (newest first).
    void loadHistory(const QList<TranscriptionRecord> &records);
    // A recording of 16 kHz mono PCM in the recordings folder: the recorder's
    // 44-byte header, then pcmBytes of a rising pattern. Returns its path.
    QString writeRecording(const QString &name, qsizetype pcmBytes);
    // A record of minutesAgo minutes ago, 12.5 s long: text, or a failure with
    // the message when failed.
    static TranscriptionRecord record(const QString &text, int minutesAgo, bool failed = false,
                                      std::optional<QString> audioFilePath = std::nullopt);
    // count records spread over the last six days, newest first, every
    // seventh failed; texts of varying length, mostly Chinese.
    static QList<TranscriptionRecord> manyRecords(int count);

private:
    Settings &m_settings;
    QTemporaryDir m_dir;
    std::optional<HistoryStore> m_history;
    HotWordStore m_hotWords;
    PromptStore m_prompts;
    FakeAudioBackend m_audio;
    QString m_folder;
    int m_resets = 0;
};
