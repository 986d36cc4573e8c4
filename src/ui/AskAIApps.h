#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

// The AI applications Ask AI can send a question to, as the settings page
// lists them and records the user's choice. Main thread only.
class AskAIApps
{
public:
    // One application the user can send to; equal when the ids are.
    struct AIApp
    {
        QString id;       // "doubao", "web:doubao" or "running:" + an application id
        QString name;
        QString bundleId; // the desktop's id of the application; empty for web pages
        std::optional<QString> webURL;
        QImage icon;      // 20 × 20, null when there is none
        bool isInstalled = false;

        bool operator==(const AIApp &other) const { return id == other.id; }
    };

    virtual ~AskAIApps() = default;

    // The preset services as native applications, in preset order.
    virtual QList<AIApp> detectApps() = 0;
    // The preset services as chat pages, in preset order.
    virtual QList<AIApp> webApps() const = 0;
    // Other running applications, by name.
    virtual QList<AIApp> runningApps() = 0;
    // The first installed native application in preset order, else the first
    // preset's chat page.
    virtual QString bestDefaultAppId() = 0;
    // Stores the choice ("askAISelectedApp").
    virtual void setSelectedAppId(const QString &id) = 0;

protected:
    AskAIApps() = default;
    AskAIApps(const AskAIApps &) = default;
    AskAIApps &operator=(const AskAIApps &) = default;
};
