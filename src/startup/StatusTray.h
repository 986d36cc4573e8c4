#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

// The tray item (StatusNotifierItem where the desktop has a watcher, else an
// XEmbed icon) with the status menu; a left click on it (the desktop's
// activation) runs onActivated. It is built hidden at launch; hiding it
// later removes it, and showing it again builds a fresh one.
class StatusTray : public QObject
{
    Q_OBJECT
public:
    StatusTray(QMenu &menu, std::function<void()> onActivated, QObject *parent = nullptr);
    ~StatusTray() override;

    // Builds the item, hidden, unless there is one.
    void build();
    // True: builds the item when there is none and shows it. False: removes it.
    void setVisible(bool visible);

    // The item, or null while there is none.
    QSystemTrayIcon *item() const { return m_item.get(); }

private:
    QMenu &m_menu;
    std::function<void()> m_onActivated;
    std::unique_ptr<QSystemTrayIcon> m_item;
};
