/*
 * Drives the status menu and the tray icon in process, with no real microphones and no desktop
 * tray. A fixture joins a real hot-word store in a temporary folder to a menu whose callbacks read
 * and write the fixture's own members, so a test changes those members or triggers an action and
 * then compares item titles, check marks and the log of calls. Changes in the store reach the menu
 * only when the event loop runs, so tests either wait with QTRY_COMPARE or call rebuild() to have
 * the new items at once. The icon test needs no fixture: it paints the icon on plain panel colours
 * and counts contrasting pixels.
 */
#include "TestEnvironment.h"
#include "shared/Settings.h"
#include "speech/HotWordStore.h"
#include "startup/StatusMenu.h"
#include "startup/StatusTray.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// Separators come out as "-", so a comparison covers the grouping of the items as well as their
// order.
QStringList titles(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

QStringList checked(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions())
        if (action->isChecked())
            out << action->text();
    return out;
}

// The title must match in full, suffixes such as " (默认)" included; the result is null when no item
// has it.
QAction *item(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

AudioInputDevice device(const QString &uid, const QString &name, bool isDefault)
{
    AudioInputDevice d;
    d.uid = uid;
    d.name = name;
    d.isDefault = isDefault;
    return d;
}

// A menu over a hot-word store on a file of its own and two microphones.
struct Fixture {
    // The order of the members matters: the settings need the folder's path, the store needs the
    // settings, and the menu comes last because its callbacks read the members above it.
    // Destruction runs the other way, so the menu goes first.
    QTemporaryDir dir;
    Settings settings {dir.filePath(QStringLiteral("settings.ini"))};
    HotWordStore hotWords {settings};
    // Empty means automatic selection; otherwise it holds the uid of the chosen device.
    std::optional<QString> selected;
    QList<AudioInputDevice> devices {device(QStringLiteral("usb"), QStringLiteral("USB 麦克风"), false),
                                     device(QStringLiteral("builtin"), QStringLiteral("内置麦克风"), true)};
    QStringList calls;
    StatusMenu menu {hotWords,
                     {[this] { return devices; }, [this] { return selected; }, [this] { return !selected; },
                      [this](const std::optional<QString> &uid) {
                          selected = uid;
                          // Automatic selection arrives as an empty optional and is logged as
                          // "select auto".
                          calls << QStringLiteral("select ") + uid.value_or(QStringLiteral("auto"));
                      }},
                     {[this] { calls << QStringLiteral("open"); }, [this] { calls << QStringLiteral("update"); },
                      [this] { calls << QStringLiteral("feedback"); }, [this] { calls << QStringLiteral("add"); },
                      [this] { calls << QStringLiteral("quit"); }}};
};

} // namespace

class TestStatusMenu : public QObject
{
    Q_OBJECT
private slots:
    void topLevelItems()
    {
        Fixture f;
        QCOMPARE(titles(f.menu.menu()), (QStringList {QStringLiteral("打开主窗口"), QStringLiteral("-"),
                                                      QStringLiteral("热词"), QStringLiteral("输入设备"), QStringLiteral("-"),
                                                      QStringLiteral("检查更新"), QStringLiteral("问题反馈"),
                                                      QStringLiteral("-"), QStringLiteral("退出")}));
        // Only the items that act by themselves are triggered; the two left out open submenus.
        const QStringList order {QStringLiteral("打开主窗口"), QStringLiteral("检查更新"), QStringLiteral("问题反馈"), QStringLiteral("退出")};
        for (const QString &title : order)
            item(f.menu.menu(), title)->trigger();
        QCOMPARE(f.calls, (QStringList {QStringLiteral("open"), QStringLiteral("update"), QStringLiteral("feedback"),
                                        QStringLiteral("quit")}));
    }

    // A tray menu never has the keyboard for a shortcut (Ctrl+Q with the
    // menu open does nothing), so no item names one.
    void itemsNameNoShortcut()
    {
        Fixture f;
        for (QAction *action : f.menu.menu()->actions())
            QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
    }

    void hotWordSubmenu()
    {
        Fixture f;
        QCOMPARE(titles(f.menu.hotWordsMenu()), (QStringList {QStringLiteral("暂无热词"), QStringLiteral("-"),
                                                              QStringLiteral("添加热词…")}));
        // The placeholder for an empty list is disabled, so it cannot be clicked like a word.
        QVERIFY(!f.menu.hotWordsMenu()->actions().first()->isEnabled());

        f.hotWords.addWord(QStringLiteral("智谱"));
        f.hotWords.addLearnedPair(QStringLiteral("怕理诺"), QStringLiteral("Parlino"));
        f.hotWords.addWord(QStringLiteral("张三"));
        // The change reaches the menu at the next turn of the event loop.
        QTRY_COMPARE(titles(f.menu.hotWordsMenu()),
                     (QStringList {QStringLiteral("智谱"), QStringLiteral("怕理诺→Parlino"), QStringLiteral("张三"),
                                   QStringLiteral("-"), QStringLiteral("清空全部"), QStringLiteral("-"), QStringLiteral("添加热词…")}));
        // Found by position, since the title carries the count: "open" is 0, the separator 1, the
        // hot words 2. The learned pair counts like a word, which makes 3.
        QCOMPARE(f.menu.menu()->actions().at(2)->text(), QStringLiteral("热词 (3)"));

        item(f.menu.hotWordsMenu(), QStringLiteral("添加热词…"))->trigger();
        QCOMPARE(f.calls, QStringList {QStringLiteral("add")});
        item(f.menu.hotWordsMenu(), QStringLiteral("清空全部"))->trigger();
        // The store is empty as soon as the click returns, while the title follows later and has
        // to be waited for. With nothing left it shows no "(0)".
        QVERIFY(f.hotWords.hotWords().isEmpty());
        QTRY_COMPARE(f.menu.menu()->actions().at(2)->text(), QStringLiteral("热词"));
    }

    // An item removes the word it shows, also when the list changed under
    // the open menu before it was rebuilt.
    void removeHotWordByWord_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("changeBefore");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("unchanged list") << "乙" << "" << QStringList {QStringLiteral("甲"), QStringLiteral("丙")};
        // Here a remembered index would go wrong: 乙 was built at index 1, but once 甲 is gone index
        // 1 is 丙.
        QTest::newRow("an earlier word removed meanwhile") << "乙" << "remove 甲" << QStringList {QStringLiteral("丙")};
        QTest::newRow("the last word, an earlier one removed meanwhile") << "丙" << "remove 甲" << QStringList {QStringLiteral("乙")};
        // The click must then remove nothing, though index 1 now holds 丙.
        QTest::newRow("the word itself removed meanwhile") << "乙" << "remove 乙" << QStringList {QStringLiteral("甲"),
                                                                                                QStringLiteral("丙")};
    }

    void removeHotWordByWord()
    {
        QFETCH(QString, clicked);
        QFETCH(QString, changeBefore);
        QFETCH(QStringList, left);
        Fixture f;
        for (const QString &word : {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")})
            f.hotWords.addWord(word);
        // Builds the items now; the event loop does not run between here and the click, so the
        // action still belongs to the three-word list.
        f.menu.rebuild();
        QAction *action = item(f.menu.hotWordsMenu(), clicked);
        QVERIFY(action);
        if (changeBefore.startsWith(u"remove ")) {
            // 7 is the length of "remove ", so "remove 甲" gives "甲".
            const QString word = changeBefore.mid(7);
            f.hotWords.removeWord(int(f.hotWords.words().indexOf(word)));
        }
        action->trigger(); // before the menu's rebuild
        QCOMPARE(f.hotWords.words(), left);
    }

    void deviceSubmenu()
    {
        Fixture f;
        QCOMPARE(titles(f.menu.devicesMenu()), (QStringList {QStringLiteral("自动选择"), QStringLiteral("-"),
                                                             QStringLiteral("USB 麦克风"), QStringLiteral("内置麦克风 (默认)")}));
        // Automatic: the automatic item and the system default are checked.
        QCOMPARE(checked(f.menu.devicesMenu()), (QStringList {QStringLiteral("自动选择"), QStringLiteral("内置麦克风 (默认)")}));

        item(f.menu.devicesMenu(), QStringLiteral("USB 麦克风"))->trigger();
        f.menu.rebuild();
        QCOMPARE(checked(f.menu.devicesMenu()), QStringList {QStringLiteral("USB 麦克风")});

        // Choosing the default device by hand is not the same as automatic: its uid is stored, and
        // the automatic item loses its check mark.
        item(f.menu.devicesMenu(), QStringLiteral("内置麦克风 (默认)"))->trigger();
        f.menu.rebuild();
        QCOMPARE(checked(f.menu.devicesMenu()), QStringList {QStringLiteral("内置麦克风 (默认)")});

        item(f.menu.devicesMenu(), QStringLiteral("自动选择"))->trigger();
        QCOMPARE(f.calls, (QStringList {QStringLiteral("select usb"), QStringLiteral("select builtin"),
                                        QStringLiteral("select auto")}));
    }

    // A device that appears is listed once the menu hears of the change.
    void deviceChangeRebuilds()
    {
        Fixture f;
        f.devices.append(device(QStringLiteral("hs"), QStringLiteral("耳机"), false));
        f.menu.contentChanged();
        // The automatic item, a separator and three devices make 5.
        QTRY_COMPARE(titles(f.menu.devicesMenu()).size(), 5);
    }

    // The tray icon stands out from a light panel and from a dark one.
    void trayIconReadsOnAnyPanel_data()
    {
        QTest::addColumn<QColor>("panel");
        QTest::newRow("light panel") << QColor(0xf0, 0xf0, 0xf0);
        QTest::newRow("dark panel") << QColor(0x1e, 0x1e, 0x1e);
        QTest::newRow("mid-grey panel") << QColor(0x55, 0x55, 0x55);
    }
    void trayIconReadsOnAnyPanel()
    {
        QFETCH(QColor, panel);
        QMenu menu;
        StatusTray tray(menu, {});
        tray.build();
        QVERIFY(tray.item());
        // The names the application menu knows it by.
        QCOMPARE(tray.item()->toolTip(), QStringLiteral("塔维 (Parlino Online)"));
        for (const int size : {22, 44}) { // 100 % and 200 %
            QImage drawn(size, size, QImage::Format_ARGB32);
            drawn.fill(panel);
            // The painter is a temporary that ends with this statement, so the drawing is finished
            // before the pixels are read.
            QPainter(&drawn).drawPixmap(0, 0, tray.item()->icon().pixmap(size, size));
            int standingOut = 0;
            // A pixel counts when its grey is more than 100 away from the panel's lightness. On
            // the mid-grey panel (85) only greys above 185 can count, as nothing is 100 darker.
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    standingOut += std::abs(qGray(drawn.pixel(x, y)) - panel.lightness()) > 100;
            // More than a twentieth of the area must stand out: at least 25 of 484 pixels at size
            // 22, and 97 of 1936 at size 44.
            QVERIFY2(standingOut > size * size / 20, qPrintable(QString::number(standingOut)));
        }
    }
};

// QMenu is a widget, so the tests need a QApplication and not just a QGuiApplication.
PARLINO_TEST_MAIN_IMPL(TestStatusMenu, QApplication)
#include "tst_statusmenu.moc"
