/*
 * Keeps the set of selected engines in memory, loading it from settings on construction and
 * writing it back on each change. toggleEngine() works on a copy and passes it to the setter,
 * where the signal and the save happen.
 */
#include "speech/PromptStore.h"

#include "shared/MainThread.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/StoredJson.h"

PromptStore::PromptStore(Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    const std::optional<QStringList> stored =
        StoredJson::stringArray(settings.value(SettingsKeys::highPrecisionSelectedEngines));
    // Without a stored list, everything allCases() returns is selected, whereas a stored empty
    // list selects nothing.
    if (!stored) {
        const QList<ASRProvider> all = ASRProviders::allCases();
        m_selected = QSet<ASRProvider>(all.begin(), all.end());
        return;
    }
    // Unknown names are skipped here and vanish from the settings at the next save.
    for (const QString &name : *stored)
        if (const std::optional<ASRProvider> engine = ASRProviders::fromRawValue(name))
            m_selected.insert(*engine);
}

void PromptStore::setHighPrecisionSelectedEngines(const QSet<ASRProvider> &engines)
{
    MainThread::expect(LogTags::settings, "PromptStore::setHighPrecisionSelectedEngines");
    m_selected = engines;
    emit highPrecisionSelectedEnginesChanged();
    m_settings.setValue(SettingsKeys::highPrecisionSelectedEngines, StoredJson::text(engineNames()));
}

void PromptStore::toggleEngine(ASRProvider engine)
{
    MainThread::expect(LogTags::settings, "PromptStore::toggleEngine");
    QSet<ASRProvider> engines = m_selected;
    if (!engines.remove(engine))
        engines.insert(engine);
    setHighPrecisionSelectedEngines(engines);
}

bool PromptStore::isEngineSelected(ASRProvider engine) const
{
    return m_selected.contains(engine);
}

QStringList PromptStore::engineNames() const
{
    QStringList names;
    // QSet has no fixed order, so the stored order may vary; loading into a set ignores it.
    for (ASRProvider engine : m_selected)
        names.append(ASRProviders::rawValue(engine));
    return names;
}
