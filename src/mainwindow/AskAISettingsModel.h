#pragma once

#include "mainwindow/ChoiceEntry.h"
#include "mainwindow/PickerOption.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class AskAIApps;
class Settings;

// The Ask AI section of the settings page: the switch that runs the Ask AI
// hot key (posting "AskAIEnabledChanged"), the AI application that receives
// a question (native, web page, or another running application) and when a
// new conversation starts. The application lists are asked for again at
// every appear() and refresh(). Main thread only.
class AskAISettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings view model makes it")
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY settingsChanged)
    Q_PROPERTY(QString selectedApp READ selectedApp NOTIFY settingsChanged)
    Q_PROPERTY(QString newConversation READ newConversation WRITE setNewConversation NOTIFY settingsChanged)
    // [{kind: "caption"|"item"|"separator"|"none", id, name, suffix, enabled, checked, icon}]
    Q_PROPERTY(QList<ChoiceEntry> appMenu READ appMenu NOTIFY appsChanged)
    Q_PROPERTY(QString selectedAIAppName READ selectedAIAppName NOTIFY appsChanged)
    // An image URL; empty when the choice has no icon.
    Q_PROPERTY(QString currentSelectedAIIcon READ currentSelectedAIIcon NOTIFY appsChanged)
    // [{label, value}] of the new-conversation picker.
    Q_PROPERTY(QList<PickerOption> conversationOptions READ conversationOptions CONSTANT)

public:
    AskAISettingsModel(Settings &settings, AskAIApps &apps, QObject *parent = nullptr);

    bool enabled() const;
    void setEnabled(bool enabled);
    QString selectedApp() const;
    QString newConversation() const;
    void setNewConversation(const QString &rule);
    QList<ChoiceEntry> appMenu() const { return m_menu; }
    QString selectedAIAppName() const { return m_selectedName; }
    QString currentSelectedAIIcon() const { return m_selectedIcon; }
    QList<PickerOption> conversationOptions() const;

    // The section came on screen: a native choice that is not installed
    // gives way to the best installed one.
    Q_INVOKABLE void appear();
    // Asks the desktop for the three lists again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void choose(const QString &id);

signals:
    void settingsChanged();
    void appsChanged();

private:
    Settings &m_settings;
    AskAIApps &m_apps;
    QList<ChoiceEntry> m_menu;
    QString m_selectedName;
    QString m_selectedIcon;
};
