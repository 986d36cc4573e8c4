#pragma once

#include "speech/ASRProvider.h"

#include <QObject>
#include <QSet>
#include <QStringList>

class Settings;

// The engines a dictation asks the service to run, kept in the setting
// "highPrecisionSelectedEngines" (absent: all engines). Main thread only.
class PromptStore : public QObject
{
    Q_OBJECT
public:
    explicit PromptStore(Settings &settings, QObject *parent = nullptr);

    QSet<ASRProvider> highPrecisionSelectedEngines() const { return m_selected; }
    // Replaces the selection, tells observers, then stores it.
    void setHighPrecisionSelectedEngines(const QSet<ASRProvider> &engines);

    void toggleEngine(ASRProvider engine);
    bool isEngineSelected(ASRProvider engine) const;

    // The "engines" list of a session: the raw value of every selected engine.
    QStringList engineNames() const;

signals:
    void highPrecisionSelectedEnginesChanged();

private:
    Settings &m_settings;
    QSet<ASRProvider> m_selected;
};
