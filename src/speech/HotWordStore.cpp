/*
 * Keeps the hot-word list in memory and writes the whole list back to the settings after each
 * change. Construction loads the stored list, or migrates the legacy one, then trims it to size
 * and runs a one-time cleanup of automatic words. Later additions pass through the duplicate check
 * and, for typed words, the manual limit, before eviction makes room. A stored value that cannot
 * be kept whole is copied to a separate setting, because the next save overwrites the original.
 */
#include "speech/HotWordStore.h"

#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/StoredJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <numeric>

namespace {

QStringList textsOf(const QList<HotWord> &words, const std::function<bool(const HotWord &)> &keep)
{
    QStringList texts;
    for (const HotWord &word : words)
        if (keep(word))
            texts.append(word.text);
    return texts;
}

// Learned and confirmed words both count as automatic, so manualWords() and autoWords() split the
// list without overlap.
bool isAuto(const HotWord &word)
{
    return word.source != HotWord::Source::manual;
}

} // namespace

HotWordStore::HotWordStore(Settings &settings, Clock now, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_now(now ? std::move(now) : Clock(&QDateTime::currentDateTimeUtc))
{
    loadOrMigrate();
}

QStringList HotWordStore::words() const
{
    return textsOf(m_hotWords, [](const HotWord &) { return true; });
}

QStringList HotWordStore::manualWords() const
{
    return textsOf(m_hotWords, [](const HotWord &w) { return !isAuto(w); });
}

QStringList HotWordStore::autoWords() const
{
    return textsOf(m_hotWords, isAuto);
}

QHash<QString, QString> HotWordStore::replacementDict() const
{
    QHash<QString, QString> replacements;
    // A form that is empty or equals its word would replace nothing useful, so it gets no entry.
    for (const HotWord &word : m_hotWords)
        if (word.wrongForm && !word.wrongForm->isEmpty() && *word.wrongForm != word.text)
            replacements.insert(*word.wrongForm, word.text);
    return replacements;
}

int HotWordStore::manualCount() const
{
    return int(std::count_if(m_hotWords.begin(), m_hotWords.end(),
                             [](const HotWord &w) { return !isAuto(w); }));
}

void HotWordStore::addWord(const QString &text)
{
    if (!MainThread::expect(LogTags::hotWords, "HotWordStore::addWord")) {
        // The lambda holds its own copy of the text, since the caller's reference may be gone when
        // the queued call runs. Using this as context runs the call in the store's thread and
        // drops it if the store is destroyed first.
        QMetaObject::invokeMethod(this, [this, text] { addWord(text); }, Qt::QueuedConnection);
        return;
    }
    const QString word = text.trimmed();
    if (word.isEmpty())
        return;
    // The match is exact and case-sensitive, on the trimmed text.
    const auto found = std::find_if(m_hotWords.begin(), m_hotWords.end(),
                                    [&](const HotWord &w) { return w.text == word; });
    const QString limit = QString::number(maxManualCount);
    if (found != m_hotWords.end()) {
        if (found->source == HotWord::Source::manual) {
            debugLog(LogTags::hotWords, QStringLiteral("热词已存在，跳过: ") + word);
            return;
        }
        // An upgrade adds to the manual count just as a new word does. With 20 manual words the
        // entry stays automatic and unchanged.
        if (manualCount() >= maxManualCount) {
            debugWarning(LogTags::hotWords, QStringLiteral("手动热词已达上限 ") + limit + QStringLiteral(" 个，无法升级: ") + word);
            return;
        }
        // Only the source and the trigger time change; the wrong form, correction count and
        // creation date survive the upgrade. The total stays the same, so nothing needs evicting.
        found->source = HotWord::Source::manual;
        found->lastTriggeredAt = m_now();
        changed();
        debugLog(LogTags::hotWords, QStringLiteral("热词升级为手动: ") + word);
        return;
    }
    // Checked before evictIfNeeded(), so that a refused word does not cost the library another
    // one.
    if (manualCount() >= maxManualCount) {
        debugWarning(LogTags::hotWords, QStringLiteral("手动热词已达上限 ") + limit + QStringLiteral(" 个，跳过: ") + word);
        return;
    }
    evictIfNeeded();
    // One clock reading serves both dates, so a new word starts with equal creation and trigger
    // times.
    const QDateTime now = m_now();
    m_hotWords.append(HotWord{word, std::nullopt, HotWord::Source::manual, 0, now, now});
    changed();
    debugLog(LogTags::hotWords, QStringLiteral("添加手动热词: %1 (共%2个)").arg(word).arg(m_hotWords.size()));
}

QStringList HotWordStore::splitWords(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\x{FF0C}\\x{3001}]"));
    QStringList words;
    // Each piece is trimmed before the empty test, so "a, ,b" gives "a" and "b". Repeated words
    // are kept here.
    for (const QString &piece : text.trimmed().split(separators)) {
        const QString word = piece.trimmed();
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

void HotWordStore::addLearnedPair(const std::optional<QString> &wrong, const QString &right)
{
    if (!MainThread::expect(LogTags::hotWords, "HotWordStore::addLearnedPair")) {
        QMetaObject::invokeMethod(this, [this, wrong, right] { addLearnedPair(wrong, right); }, Qt::QueuedConnection);
        return;
    }
    const QString word = right.trimmed();
    if (word.isEmpty())
        return;
    // A blank wrong form becomes none, so that it cannot occupy the field and keep out a real form
    // learned later.
    std::optional<QString> wrongForm = wrong ? std::optional(wrong->trimmed()) : std::nullopt;
    if (wrongForm && wrongForm->isEmpty())
        wrongForm.reset();

    const auto found = std::find_if(m_hotWords.begin(), m_hotWords.end(),
                                    [&](const HotWord &w) { return w.text == word; });
    if (found == m_hotWords.end()) {
        evictIfNeeded();
        const QDateTime now = m_now();
        m_hotWords.append(HotWord{word, wrongForm, HotWord::Source::learned, 1, now, now});
        changed();
        debugLog(LogTags::hotWords, QStringLiteral("自动学习热词: %1 wrong=%2 (共%3个)")
                     .arg(word, wrongForm.value_or(QStringLiteral("nil")))
                     .arg(m_hotWords.size()));
        return;
    }
    // This also counts for manual words, which keep their source; the new trigger time moves an
    // automatic word back in the eviction order.
    found->correctionCount += 1;
    found->lastTriggeredAt = m_now();
    // The first known form stays: a later correction from a different form raises the count but
    // does not replace it.
    if (!found->wrongForm && wrongForm)
        found->wrongForm = wrongForm;
    const int count = found->correctionCount;
    // A word is learned with count 1, so its second correction makes the count 2 and confirms it.
    // Confirmed and manual words take the other branch.
    if (found->source == HotWord::Source::learned && count > 1) {
        found->source = HotWord::Source::confirmed;
        debugLog(LogTags::hotWords, QStringLiteral("热词升级为确认: %1 (纠正%2次)").arg(word).arg(count));
    } else {
        debugLog(LogTags::hotWords, QStringLiteral("热词纠正+1: %1 (%2次)").arg(word).arg(count));
    }
    changed();
}

void HotWordStore::removeWord(int index)
{
    MainThread::expect(LogTags::hotWords, "HotWordStore::removeWord");
    if (index < 0 || index >= m_hotWords.size())
        return;
    // Takes a copy out of the list, so the text is still available for the log after the removal.
    const HotWord removed = m_hotWords.takeAt(index);
    changed();
    debugLog(LogTags::hotWords, QStringLiteral("删除热词: ") + removed.text);
}

void HotWordStore::clearAll()
{
    MainThread::expect(LogTags::hotWords, "HotWordStore::clearAll");
    m_hotWords.clear();
    changed();
    debugLog(LogTags::hotWords, QStringLiteral("清空所有热词"));
}

int HotWordStore::oldestIndex(HotWord::Source source) const
{
    int oldest = -1;
    for (int i = 0; i < m_hotWords.size(); ++i) {
        const HotWord &word = m_hotWords.at(i);
        // The test for -1 must come first, because at(-1) is out of range. The strict comparison
        // keeps the earlier index when times are equal.
        if (word.source == source
            && (oldest < 0 || word.lastTriggeredAt < m_hotWords.at(oldest).lastTriggeredAt))
            oldest = i;
    }
    return oldest;
}

// Makes room for one new word; the caller saves after appending it.
void HotWordStore::evictIfNeeded()
{
    if (m_hotWords.size() < maxCount)
        return;
    // Confirmed words go only when no learned word is left. The last branch is reached only when
    // every word is manual, so the first entry is then the longest stored one.
    if (const int i = oldestIndex(HotWord::Source::learned); i >= 0) {
        debugLog(LogTags::hotWords, QStringLiteral("淘汰学习热词: ") + m_hotWords.takeAt(i).text);
    } else if (const int j = oldestIndex(HotWord::Source::confirmed); j >= 0) {
        debugLog(LogTags::hotWords, QStringLiteral("淘汰确认热词: ") + m_hotWords.takeAt(j).text);
    } else {
        debugLog(LogTags::hotWords, QStringLiteral("超出上限，移除最旧热词: ") + m_hotWords.takeFirst().text);
    }
}

// A stored library beyond the store's size (edited by hand, or written by
// another program) would make every recognition request too large: the
// words the eviction order keeps stay, and the whole stored value is kept
// aside. The manual limit applies to additions only: lists of earlier
// versions may hold more manual words.
void HotWordStore::applyLimits(const QVariant &stored)
{
    if (m_hotWords.size() <= maxCount)
        return;
    const qsizetype before = m_hotWords.size();
    // The order evictIfNeeded() takes words in, at once: learned words triggered
    // longest ago first, then confirmed ones, then manual ones from the front.
    const auto rank = [](const HotWord &w) {
        // A lower rank is evicted sooner: learned 0, confirmed 1, manual 2.
        return w.source == HotWord::Source::learned ? 0 : w.source == HotWord::Source::confirmed ? 1 : 2;
    };
    // Sorts positions instead of words, so the survivors can later be copied in their storage
    // order.
    QList<qsizetype> order(before);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const HotWord &x = m_hotWords.at(a), &y = m_hotWords.at(b);
        if (rank(x) != rank(y))
            return rank(x) < rank(y);
        // Manual words compare as equal whatever their times, and the stable sort then leaves them
        // in list order, front first. Equal times among automatic words resolve the same way,
        // matching oldestIndex().
        return rank(x) < 2 && x.lastTriggeredAt < y.lastTriggeredAt;
    });
    QList<bool> evicted(before, false);
    // Marks the surplus from the front of the order. With 103 words, of which 2 are learned and 5
    // confirmed, three go: both learned words and the confirmed one triggered longest ago.
    for (qsizetype i = 0; i < before - maxCount; ++i)
        evicted[order.at(i)] = true;
    QList<HotWord> kept;
    kept.reserve(maxCount);
    for (qsizetype i = 0; i < before; ++i)
        if (!evicted.at(i))
            kept.append(m_hotWords.at(i));
    m_hotWords = std::move(kept);
    debugLog(LogTags::hotWords, QStringLiteral("热词超出上限，只保留 %1 个（原有 %2 个）").arg(m_hotWords.size()).arg(before));
    // The copy is written before save() replaces the stored list. If loadStored() has already kept
    // the same value, setAside() finds it and adds no second copy.
    setAside(stored);
    save();
}

void HotWordStore::changed()
{
    // Directly connected listeners run before the save, so they see the new list while the setting
    // still holds the previous one.
    emit hotWordsChanged();
    save();
}

void HotWordStore::save()
{
    QJsonArray array;
    for (const HotWord &word : m_hotWords)
        array.append(word.toJson());
    m_settings.setValue(storageKey, StoredJson::text(array));
}

void HotWordStore::loadOrMigrate()
{
    if (loadStored()) {
        applyLimits(m_settings.value(storageKey));
    } else {
        const QVariant legacyValue = m_settings.value(legacyStorageKey);
        const std::optional<QStringList> legacy = StoredJson::stringArray(legacyValue);
        // Legacy entries are plain texts, so each becomes a manual word with no corrections and
        // the migration time as both dates. The manual limit is not applied here.
        if (legacy) {
            const QDateTime now = m_now();
            for (const QString &text : *legacy)
                m_hotWords.append(HotWord{text, std::nullopt, HotWord::Source::manual, 0, now, now});
            applyLimits(legacyValue);
            // The new setting is written before the legacy one is removed, so the words are in at
            // least one of them throughout.
            save();
            m_settings.remove(legacyStorageKey);
            debugLog(LogTags::hotWords, QStringLiteral("迁移旧格式热词 %1 个").arg(legacy->size()));
        }
    }
    // The flag makes this run once per settings store; automatic words learned afterwards stay.
    // Words migrated above are manual and are not affected.
    if (!m_settings.boolValue(SettingsKeys::hotWordsV3ClearAuto)) {
        const qsizetype removed = m_hotWords.removeIf(isAuto);
        m_settings.setValue(SettingsKeys::hotWordsV3ClearAuto, true);
        save();
        debugLog(LogTags::hotWords, QStringLiteral("V3迁移: 清理自动学习热词 %1 个").arg(removed));
    }
}

// Reads "hotWordsV2" word by word, so one bad entry costs only itself, and
// of a value cut short the words that are whole. False when the value is
// absent or holds no word that reads.
bool HotWordStore::loadStored()
{
    const QVariant stored = m_settings.value(storageKey);
    if (!stored.isValid())
        return false;
    const std::optional<QByteArray> json = StoredJson::bytes(stored);
    const QJsonDocument document = json ? QJsonDocument::fromJson(*json) : QJsonDocument();
    // A value without bytes also arrives here, as an empty document. It yields no words, but is
    // still set aside.
    if (!document.isArray()) {
        // Cut short or partly zeroed: the words that are whole.
        const QList<QJsonObject> readable = json ? StoredJson::readableObjects(*json) : QList<QJsonObject>();
        for (const QJsonObject &object : readable)
            if (const std::optional<HotWord> word = HotWord::fromJson(object))
                m_hotWords.append(*word);
        debugWarning(LogTags::hotWords, QStringLiteral("热词数据无法完整读取，读出其中完整的 %1 个").arg(m_hotWords.size()));
        setAside(stored);
        // With no word recovered, the caller goes on to try the legacy list.
        return !m_hotWords.isEmpty();
    }
    int skipped = 0;
    for (const QJsonValue &item : document.array()) {
        if (const std::optional<HotWord> word = HotWord::fromJson(item))
            m_hotWords.append(*word);
        else
            ++skipped;
    }
    if (skipped > 0) {
        debugWarning(LogTags::hotWords, QStringLiteral("跳过无法读取的热词 %1 个").arg(skipped));
        setAside(stored);
    }
    // A whole array counts as loaded even when empty, so a library the user cleared is not
    // refilled from the legacy list.
    return true;
}

// Keeps a value that could not be read in full, so that the next save does
// not destroy the only copy. Each one under a setting of its own: a copy kept
// at an earlier start is never replaced.
void HotWordStore::setAside(const QVariant &stored)
{
    QString key = SettingsKeys::hotWordsV2Unreadable;
    // Tries the plain key, then the key with 2, 3 and so on appended, until it finds an equal
    // value or a free key. An equal value ends the search without setting m_setAsideKey.
    for (int n = 2; m_settings.contains(key); ++n) {
        if (m_settings.value(key) == stored) // kept (and told) at an earlier start
            return;
        key = SettingsKeys::hotWordsV2Unreadable + QString::number(n);
    }
    m_settings.setValue(key, stored);
    m_setAsideKey = key;
    debugWarning(LogTags::hotWords, QStringLiteral("原始数据已另存为 ") + key);
}
