/*
 * Builds a tray menu whose fixed entries forward to caller-supplied actions and whose two submenus
 * are filled from live data. Each rebuild empties both submenus and reads the hot word store and
 * the device callbacks again, so no submenu item is updated in place. A change reaches rebuild()
 * by two paths: deferred through contentChanged(), or directly when the menu is about to show. A
 * click on a hot word goes through removeHotWord() to the store, and the store's hotWordsChanged
 * signal leads back to contentChanged().
 */
#include "startup/StatusMenu.h"

#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "speech/HotWordStore.h"

#include <QMenu>
#include <QTimer>

StatusMenu::StatusMenu(HotWordStore &hotWords, Devices devices, Actions actions, QObject *parent)
    : QObject(parent), m_hotWords(hotWords), m_devices(std::move(devices)), m_actions(std::move(actions)),
      m_menu(std::make_unique<QMenu>())
{
    auto call = [](const Required<void()> &action) { return [action] { action(); }; };
    m_menu->addAction(QStringLiteral("打开主窗口"), this, call(m_actions.openMainWindow));
    m_menu->addSeparator();
    // addMenu() returns the submenu's action, kept because its text later carries the word count.
    // The submenu is a child of m_menu and is deleted with it.
    m_hotWordsItem = m_menu->addMenu(new QMenu(QStringLiteral("热词"), m_menu.get()));
    // A menu shows its items' tool tips only when asked: a word's says that a click removes it.
    hotWordsMenu()->setToolTipsVisible(true);
    m_devicesItem = m_menu->addMenu(new QMenu(QStringLiteral("输入设备"), m_menu.get()));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("检查更新"), this, call(m_actions.checkForUpdates));
    m_menu->addAction(QStringLiteral("问题反馈"), this, call(m_actions.submitFeedback));
    m_menu->addSeparator();
    // No Ctrl+Q beside it: a tray menu never has the keyboard for a shortcut.
    m_menu->addAction(QStringLiteral("退出"), this, call(m_actions.quit));

    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusMenu::rebuild);
    connect(&m_hotWords, &HotWordStore::hotWordsChanged, this, &StatusMenu::contentChanged);
    rebuild();
}

StatusMenu::~StatusMenu() = default;

QMenu *StatusMenu::hotWordsMenu() const
{
    return m_hotWordsItem->menu();
}

QMenu *StatusMenu::devicesMenu() const
{
    return m_devicesItem->menu();
}

void StatusMenu::contentChanged()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // Waiting a turn also matters when a click on an item causes the change: rebuilding at once
    // would clear the menu and delete the action whose handler is still running.
    QTimer::singleShot(0, this, [this] {
        // A rebuild() that ran in the meantime, as when the menu was opened, has reset the flag,
        // and this one is skipped.
        if (m_rebuildPending)
            rebuild();
    });
}

void StatusMenu::rebuild()
{
    MainThread::expect(LogTags::app, "StatusMenu::rebuild");
    m_rebuildPending = false;
    rebuildDevices();
    rebuildHotWords();
}

void StatusMenu::rebuildDevices()
{
    QMenu *menu = devicesMenu();
    menu->clear();
    QAction *automatic = menu->addAction(QStringLiteral("自动选择"), this, [this] {
        m_devices.select(std::nullopt);
        debugLog(LogTags::app, QStringLiteral("切换到自动选择输入设备"));
    });
    automatic->setCheckable(true);
    automatic->setChecked(m_devices.isAutomatic());
    menu->addSeparator();

    const QList<AudioInputDevice> devices = m_devices.list();
    const std::optional<QString> selected = m_devices.selectedUID();
    for (const AudioInputDevice &device : devices) {
        QString title = device.name;
        if (device.isDefault)
            title += QStringLiteral(" (默认)");
        QAction *item = menu->addAction(title, this, [this, uid = device.uid, title] {
            m_devices.select(uid);
            debugLog(LogTags::app, QStringLiteral("手动选择输入设备: ") + title);
        });
        item->setCheckable(true);
        // With no selected UID the default device gets the mark; a selected UID that is not in the
        // list leaves every device unmarked.
        item->setChecked(selected ? *selected == device.uid : device.isDefault);
    }
}

void StatusMenu::rebuildHotWords()
{
    QMenu *menu = hotWordsMenu();
    menu->clear();
    const QList<HotWord> words = m_hotWords.hotWords();
    if (words.isEmpty()) {
        menu->addAction(QStringLiteral("暂无热词"))->setEnabled(false);
    } else {
        for (const HotWord &word : words) {
            // A wrong form "A" for the text "B" shows as "A→B"; an absent or empty one leaves just
            // "B".
            const QString title = word.wrongForm && !word.wrongForm->isEmpty()
                                      ? *word.wrongForm + QStringLiteral("→") + word.text
                                      : word.text;
            // The item names its word, not its place: the list may have
            // changed under a menu that is still open.
            QAction *item = menu->addAction(title, this, [this, text = word.text] { removeHotWord(text); });
            item->setToolTip(QStringLiteral("点击删除"));
        }
        menu->addSeparator();
        menu->addAction(QStringLiteral("清空全部"), this, [this] { m_hotWords.clearAll(); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("添加热词…"), this, [this] {
        m_actions.addHotWord();
    });
    m_hotWordsItem->setText(words.isEmpty() ? QStringLiteral("热词")
                                            : QStringLiteral("热词 (%1)").arg(words.size()));
}

// Finds the word's present index by its text and removes the first match; a word that has gone
// meanwhile is ignored.
void StatusMenu::removeHotWord(const QString &text)
{
    const QList<HotWord> &words = m_hotWords.hotWords();
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i].text == text) {
            m_hotWords.removeWord(int(i));
            // The list has changed under the loop by now, so neither words nor i may be used
            // again.
            return;
        }
    }
}
