// The tray's menu on a display of its own, drawn by the application itself as
// it is where the desktop's tray embeds icons (XEmbed) instead of reading the
// menu over D-Bus: opened where a tray sits, its submenus opened by the
// pointer through XTest, and saved to artifacts/startup/ of the build folder
// at the display's scale.
#include "TestEnvironment.h"
#include "XTestInput.h"
#include "ui/ThemeManager.h"
#include "shared/Settings.h"
#include "speech/HotWordStore.h"
#include "startup/StatusMenu.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

class TestStatusMenuDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<HotWordStore> m_hotWords;
    QList<AudioInputDevice> m_devices;
    std::optional<QString> m_selected;
    std::unique_ptr<StatusMenu> m_menu;
    XTestInput m_input;

    static QAction *action(const QMenu *menu, const QString &prefix)
    {
        for (QAction *item : menu->actions())
            if (item->text().startsWith(prefix))
                return item;
        return nullptr;
    }
    // The centre of a menu item, in the screen's pixels.
    static QPoint screenPoint(QMenu *menu, QAction *item)
    {
        const QPoint global = menu->mapToGlobal(menu->actionGeometry(item).center());
        return (QPointF(global) * menu->devicePixelRatioF()).toPoint();
    }
    static int scale() { return qRound(qApp->devicePixelRatio() * 100); }

    // Saves the part of the screen that the open menus cover.
    void shoot(const QString &name, const QList<QWidget *> &menus)
    {
        QTest::qWait(300);
        QRect area;
        for (QWidget *menu : menus)
            area |= menu->frameGeometry();
        area.adjust(-12, -12, 12, 12);
        const QPixmap shot = menus.first()->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        QVERIFY(!shot.isNull());
        QDir().mkpath(QStringLiteral(PARLINO_ARTIFACT_DIR));
        QVERIFY(shot.save(QStringLiteral(PARLINO_ARTIFACT_DIR "/tray-menu-%1-%2.png").arg(name).arg(scale())));
    }

    static QWidget *shownToolTip()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible())
                return widget;
        return nullptr;
    }

    // Points at a submenu's item and waits for the submenu.
    void openSubmenu(QMenu *submenu)
    {
        m_input.moveTo(screenPoint(m_menu->menu(), submenu->menuAction()));
        QTRY_VERIFY_WITH_TIMEOUT(submenu->isVisible(), 10000);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_input.isOpen());
        // The display's scale is the desktop's: 200 % reaches Qt as Xft.dpi.
        QCOMPARE(scale(), qEnvironmentVariableIntValue("PARLINO_XFT_DPI") * 100 / 96);
        ThemeManager::shared().applyToAllWindows();
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings.ini")));
        m_hotWords = std::make_unique<HotWordStore>(*m_settings);
        m_hotWords->addWord(QStringLiteral("Parlino"));
        m_hotWords->addWord(QStringLiteral("张三"));
        m_hotWords->addLearnedPair(QStringLiteral("智普"), QStringLiteral("智谱"));
        m_hotWords->addWord(QStringLiteral("国家自然科学基金委员会信息科学部"));
        m_devices = {
            {1, QStringLiteral("Built-in Audio Analog Stereo"), QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
             true, true},
            {2, QStringLiteral("USB 会议全向麦克风阵列（带回声消除与降噪功能）Model X-2000"), QStringLiteral("usb")},
            {3, QStringLiteral("WH-1000XM4 蓝牙耳机"), QStringLiteral("bt")},
        };
        m_menu = std::make_unique<StatusMenu>(
            *m_hotWords,
            StatusMenu::Devices{[this] { return m_devices; }, [this] { return m_selected; },
                                [this] { return !m_selected; },
                                [this](const std::optional<QString> &uid) { m_selected = uid; }},
            StatusMenu::Actions{[] {}, [] {}, [] {}, [] {}, [] {}});
        m_selected = QStringLiteral("usb");
    }

    // Opened under a tray at the top right of the screen, as a tray opens it.
    void theMenuAsTheTrayOpensIt()
    {
        QMenu *menu = m_menu->menu();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        menu->popup(QPoint(screen.right() - 60, screen.top() + 28));
        QVERIFY(QTest::qWaitForWindowExposed(menu, 20000));
        QVERIFY(screen.contains(menu->frameGeometry()));
        shoot(QStringLiteral("top"), {menu});

        openSubmenu(m_menu->devicesMenu());
        QVERIFY(screen.contains(m_menu->devicesMenu()->frameGeometry()));
        shoot(QStringLiteral("devices"), {menu, m_menu->devicesMenu()});

        openSubmenu(m_menu->hotWordsMenu());
        QVERIFY(!m_menu->devicesMenu()->isVisible());
        QVERIFY(screen.contains(m_menu->hotWordsMenu()->frameGeometry()));
        shoot(QStringLiteral("hotwords"), {menu, m_menu->hotWordsMenu()});

        // Resting on a word says what a click on it does.
        QMenu *words = m_menu->hotWordsMenu();
        m_input.moveTo(screenPoint(words, action(words, QStringLiteral("张三"))) + QPoint(4, 0));
        QTRY_VERIFY_WITH_TIMEOUT(shownToolTip(), 10000);
        QCOMPARE(QToolTip::text(), QStringLiteral("点击删除"));
        shoot(QStringLiteral("hotword-tooltip"), {menu, words, shownToolTip()});
        menu->hide();
    }
};

QTEST_MAIN(TestStatusMenuDesktop)
#include "tst_statusmenudesktop.moc"
