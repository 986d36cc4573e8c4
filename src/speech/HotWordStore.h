#pragma once

#include "speech/HotWord.h"
#include "shared/SettingsKeys.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class Settings;

// The user's hot-word library: at most maxCount words, of which at most
// maxManualCount typed by the user; the rest learned from accepted
// corrections. Kept in the setting "hotWordsV2" as JSON text. Main thread only.
class HotWordStore : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    static inline const QString &storageKey = SettingsKeys::hotWordsV2;
    static inline const QString &legacyStorageKey = SettingsKeys::hotWords;
    static constexpr int maxCount = 100;
    static constexpr int maxManualCount = 20;

    // Loads the library from settings at once; now gives the current time
    // (the system clock when empty).
    explicit HotWordStore(Settings &settings, Clock now = {}, QObject *parent = nullptr);

    // The library in storage order: oldest additions first.
    const QList<HotWord> &hotWords() const { return m_hotWords; }
    QStringList words() const;
    QStringList manualWords() const;
    QStringList autoWords() const; // learned and confirmed words
    // Mis-heard form -> word; on a shared form the later word wins.
    QHash<QString, QString> replacementDict() const;
    int manualCount() const;

    void addWord(const QString &text);
    // The words of a text typed to add several at once: split at ",", "，"
    // and "、", trimmed, empty pieces dropped.
    static QStringList splitWords(const QString &text);
    void addLearnedPair(const std::optional<QString> &wrong, const QString &right);
    void removeWord(int index);
    void clearAll();

    // Index of the word of that source triggered longest ago (earlier index
    // on a tie), or -1 when there is none.
    int oldestIndex(HotWord::Source source) const;

    // The setting under which a stored library that could not be read in
    // full, or held more than the limits, was kept at load; empty when none.
    QString setAsideKey() const { return m_setAsideKey; }

signals:
    void hotWordsChanged();

private:
    void evictIfNeeded();
    void applyLimits(const QVariant &stored);
    void save();
    void loadOrMigrate();
    bool loadStored();
    void setAside(const QVariant &stored);
    void changed();

    Settings &m_settings;
    Clock m_now;
    QList<HotWord> m_hotWords;
    QString m_setAsideKey;
};
