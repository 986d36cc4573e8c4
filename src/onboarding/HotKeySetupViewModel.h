#pragma once

#include "onboarding/HotKeyListening.h"
#include "ui/HotKeys.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class Settings;

// The hot-key set-up page: captures a modifier key pressed alone or a key
// with its modifiers, refuses what cannot be a hot key (HotKeys::refusal,
// the settings page's rule: a typing key alone, Caps Lock, Escape, the Ask AI
// key) with its reason, warns about common system shortcuts, and saves the capture as the
// dictation hot key. The dictation hot key is paused while
// the page listens. Main thread only.
class HotKeySetupViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding view model makes it")
    Q_PROPERTY(QStringList capturedKeys READ capturedKeys NOTIFY captureChanged)
    Q_PROPERTY(QString warning READ warning NOTIFY captureChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY captureChanged)
public:
    HotKeySetupViewModel(Settings &settings, std::shared_ptr<KeyEventSource> keys, QObject *parent = nullptr);
    ~HotKeySetupViewModel() override;

    QStringList capturedKeys() const { return m_keys; }
    // Why the capture is a poor or impossible hot key; empty when it is fine.
    QString warning() const;
    bool canSave() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // Stores the capture as the dictation hot key, asks the running one to
    // reload, and leaves the page.
    Q_INVOKABLE void save();

signals:
    void captureChanged();
    void confirmed();

private:
    void handle(const KeyEvent &event);

    Settings &m_settings;
    HotKeyListening m_listening;
    QStringList m_keys;
    HotKeys::HotKeyKind m_type = HotKeys::HotKeyKind::modifier;
    quint16 m_code = 0;
    quint64 m_modifiers = 0;
};
