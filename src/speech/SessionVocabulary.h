#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class HotWordStore;
class PromptStore;

// The words a recognition session starts with: the engines to run, the hot
// words typed by the user and those learned, and the mis-heard forms with the
// words they become. A live dictation and the re-recognition of a stored
// recording take them from the stores the same way, as they stand at the time.
struct SessionVocabulary
{
    QStringList engines;
    QStringList manualWords;
    QStringList autoWords;
    QMap<QString, QString> replacements; // mis-heard form -> word

    bool operator==(const SessionVocabulary &other) const = default;

    // Main thread only, as the stores are.
    static SessionVocabulary gather(const PromptStore &prompts, const HotWordStore &hotWords);
};
