/*
 * Copies the engines, word lists and replacements out of the two stores into one value that holds
 * no reference to them.
 */
#include "speech/SessionVocabulary.h"

#include "shared/MainThread.h"
#include "speech/HotWordStore.h"
#include "speech/PromptStore.h"

SessionVocabulary SessionVocabulary::gather(const PromptStore &prompts, const HotWordStore &hotWords)
{
    MainThread::expect(LogTags::hotWords, "SessionVocabulary::gather");
    const QHash<QString, QString> dict = hotWords.replacementDict();
    // Sorted by key, whereas the hash promises no order.
    QMap<QString, QString> replacements;
    for (auto it = dict.begin(); it != dict.end(); ++it)
        replacements.insert(it.key(), it.value());
    return {prompts.engineNames(), hotWords.manualWords(), hotWords.autoWords(), replacements};
}
