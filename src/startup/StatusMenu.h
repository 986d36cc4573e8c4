#pragma once

#include "platform/AudioInputDevice.h"
#include "shared/Required.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class HotWordStore;
class QAction;
class QMenu;

// The tray item's menu: the main window, the hot words (remove one, clear,
// add), the microphone, the update check, feedback and quit. The two
// submenus follow their content: a change schedules one rebuild for the
// next turn of the event loop, and opening the menu rebuilds them too.
// Main thread only.
class StatusMenu : public QObject
{
    Q_OBJECT
public:
    // The microphone choice, as the recorder offers it.
    struct Devices {
        Required<QList<AudioInputDevice>()> list;
        Required<std::optional<QString>()> selectedUID;
        // True while no microphone is chosen by hand.
        Required<bool()> isAutomatic;
        // None: automatic choice.
        Required<void(const std::optional<QString> &)> select;
    };
    struct Actions {
        Required<void()> openMainWindow;
        Required<void()> checkForUpdates;
        Required<void()> submitFeedback;
        Required<void()> addHotWord;
        Required<void()> quit;
    };

    StatusMenu(HotWordStore &hotWords, Devices devices, Actions actions, QObject *parent = nullptr);
    ~StatusMenu() override;

    QMenu *menu() const { return m_menu.get(); }
    QMenu *hotWordsMenu() const;
    QMenu *devicesMenu() const;

    // Schedules a rebuild of both submenus (coalesced).
    void contentChanged();
    // Rebuilds both submenus now.
    void rebuild();

private:
    void rebuildDevices();
    void rebuildHotWords();
    void removeHotWord(const QString &text);

    HotWordStore &m_hotWords;
    Devices m_devices;
    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_hotWordsItem = nullptr;
    QAction *m_devicesItem = nullptr;
    bool m_rebuildPending = false;
};
