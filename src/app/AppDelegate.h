#pragma once

#include "account/AuthManager.h"
#include "shared/Settings.h"
#include "speech/HistoryStore.h"
#include "speech/HotWordStore.h"
#include "speech/PromptStore.h"

#include <QObject>

// The composition root: builds the application's long-lived services, each
// given what it needs through its constructor, and owns them for the life of
// the process. Services are declared in the order they depend on each other
// and are destroyed in the reverse order; the settings go last, writing what
// is pending to disk.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);

    Settings &settings() { return m_settings; }
    PromptStore &promptStore() { return m_promptStore; }
    HotWordStore &hotWordStore() { return m_hotWordStore; }
    HistoryStore &historyStore() { return m_historyStore; }
    AuthManager &authManager() { return m_authManager; }

private:
    Settings m_settings;
    PromptStore m_promptStore;
    HotWordStore m_hotWordStore;
    HistoryStore m_historyStore;
    AuthManager m_authManager;
};
