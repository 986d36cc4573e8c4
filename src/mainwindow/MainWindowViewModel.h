#pragma once

#include "mainwindow/LibraryServices.h"
#include "mainwindow/SidebarEntry.h"
#include "mainwindow/SidebarItem.h"
#include "mainwindow/SidebarViewModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AuthManager;
class HistoryRetry;
class TimerSource;


// The main window's root: which page the sidebar selected, and the view
// model of the page shown, made anew for every visit.
class MainWindowViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window controller makes it")
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY selectionChanged)
    // [{raw, title, symbol}] in the sidebar's order.
    Q_PROPERTY(QList<SidebarEntry> items READ items CONSTANT)
    Q_PROPERTY(SidebarViewModel *sidebar READ sidebar CONSTANT)

public:
    MainWindowViewModel(AuthManager &auth, TimerSource &timers, SidebarViewModel &sidebar, LibraryServices library,
                        HistoryRetry &retry, QObject *parent = nullptr);

    QString selection() const { return SidebarItems::rawValue(m_selection); }
    void setSelection(const QString &raw);
    QList<SidebarEntry> items() const;
    SidebarViewModel *sidebar() const { return &m_sidebar; }

    // A fresh view model for the selected page (none for a page without one);
    // the previous page's model goes.
    Q_INVOKABLE QObject *makePageModel();
    QObject *pageModel() const { return m_pageModel; }

    // Makes the settings page's model; without it the page is not offered.
    using PageModelFactory = std::function<QObject *(QObject *parent)>;
    void setSettingsPageFactory(PageModelFactory factory) { m_settingsPage = std::move(factory); }

signals:
    void selectionChanged();

private:
    AuthManager &m_auth;
    TimerSource &m_timers;
    SidebarViewModel &m_sidebar;
    LibraryServices m_library;
    HistoryRetry &m_retry;
    SidebarItem m_selection = SidebarItem::home;
    QPointer<QObject> m_pageModel;
    PageModelFactory m_settingsPage;
};
