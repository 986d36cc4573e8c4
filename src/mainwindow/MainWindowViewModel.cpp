/*
 * Holds the selected page and hands QML a fresh model for it. The selection is kept as an enum and
 * crosses to QML as a raw string; makePageModel() reads it, so the selection must be set before
 * that call. One page model is current at a time, and its predecessor is queued for deletion.
 */
#include "mainwindow/MainWindowViewModel.h"

#include "mainwindow/AccountViewModel.h"
#include "mainwindow/HistoryViewModel.h"
#include "mainwindow/HomeViewModel.h"
#include "mainwindow/HotWordsViewModel.h"
#include "mainwindow/SidebarViewModel.h"

#include <QQmlEngine>

MainWindowViewModel::MainWindowViewModel(AuthManager &auth, TimerSource &timers, SidebarViewModel &sidebar,
                                         LibraryServices library, HistoryRetry &retry, QObject *parent)
    : QObject(parent), m_auth(auth), m_timers(timers), m_sidebar(sidebar), m_library(library), m_retry(retry)
{
}

void MainWindowViewModel::setSelection(const QString &raw)
{
    const SidebarItem item = SidebarItems::fromRawValue(raw);
    if (item == m_selection)
        return;
    m_selection = item;
    emit selectionChanged();
}

QList<SidebarEntry> MainWindowViewModel::items() const
{
    QList<SidebarEntry> list;
    for (SidebarItem item : SidebarItems::all())
        list.append({SidebarItems::rawValue(item), SidebarItems::title(item), SidebarItems::symbol(item)});
    return list;
}

QObject *MainWindowViewModel::makePageModel()
{
    // The QPointer reads as null if the old model is already gone, so it is not deleted twice.
    if (m_pageModel)
        m_pageModel->deleteLater(); // its view may still be on its way out
    switch (m_selection) {
    case SidebarItem::home: m_pageModel = new HomeViewModel(m_auth, this); break;
    case SidebarItem::account: m_pageModel = new AccountViewModel(m_auth, m_timers, this); break;
    case SidebarItem::history: m_pageModel = new HistoryViewModel(m_library, m_retry, this); break;
    case SidebarItem::hotWords: m_pageModel = new HotWordsViewModel(m_library.hotWords, this); break;
    // Without a factory, QML gets null for this page.
    case SidebarItem::advanced: m_pageModel = m_settingsPage ? m_settingsPage(this) : nullptr; break;
    default: m_pageModel = nullptr; break;
    }
    // QML can take over a parentless object that an invokable returns. Explicit C++ ownership
    // keeps its garbage collector off the model, whatever parent the factory gave it.
    if (m_pageModel)
        QQmlEngine::setObjectOwnership(m_pageModel, QQmlEngine::CppOwnership);
    return m_pageModel;
}
