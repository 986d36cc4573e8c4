#include "app/AppDelegate.h"

#include "shared/AppPaths.h"

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_promptStore(m_settings)
    , m_hotWordStore(m_settings)
    , m_historyStore(m_settings, AppPaths::applicationSupportDir())
    , m_authManager(m_settings)
{
}
