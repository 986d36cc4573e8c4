/*
 * Checks how a program path is quoted for a desktop entry's Exec key, and what the written
 * autostart entry holds. The first test is table-driven and only compares strings. The second
 * writes a real entry, reads it back as text, and then tries a path that must be refused.
 */
#include "TestEnvironment.h"
#include "platform/LoginItem.h"

#include <QFile>
#include <QTest>

class TestLoginItem : public QObject
{
    Q_OBJECT
private slots:
    // Paths as a desktop entry's Exec key must hold them.
    void execLine_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/home/u/.local/bin/parlinoonline" << "\"/home/u/.local/bin/parlinoonline\"";
        QTest::newRow("blank") << "/opt/my apps/parlinoonline" << "\"/opt/my apps/parlinoonline\"";
        // Each of these characters gets two backslashes in the file: one from the quoting of Exec
        // arguments, doubled by the escaping of string values. The path /a"b becomes /a\\"b
        // between the outer quotes.
        QTest::newRow("quote, dollar, backtick") << "/a\"b$c`d" << "\"/a\\\\\"b\\\\$c\\\\`d\"";
        // Both layers of escaping double a backslash, so one in the path becomes four in the
        // entry.
        QTest::newRow("backslash") << "/a\\b" << "\"/a\\\\\\\\b\"";
        QTest::newRow("percent is no field code") << "/a%fb" << "\"/a%%fb\"";
    }

    void execLine()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(LoginItem::execLine(path), exec);
    }

    void writesTheAutostartEntry()
    {
        QString error;
        QVERIFY2(LoginItem::registerApplication(QStringLiteral("/opt/parlino/bin/parlinoonline"), &error),
                 qPrintable(error));
        QVERIFY(LoginItem::entryPath().endsWith(QStringLiteral("/autostart/parlinoonline.desktop")));
        QFile entry(LoginItem::entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        // The newlines on both sides make this match a whole line, so an argument after the
        // closing quote would fail.
        QVERIFY(text.contains(QStringLiteral("\nExec=\"/opt/parlino/bin/parlinoonline\"\n")));
        QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
        QVERIFY(text.contains(QStringLiteral("\nIcon=parlinoonline\n")));
        // The names the user searches the menu for, in English and Chinese.
        for (const char *line : {"Name=Parlino Online", "Name[zh_CN]=塔维", "GenericName=Voice Input",
                                 "GenericName[zh_CN]=语音输入"})
            QVERIFY2(text.contains(u'\n' + QString::fromUtf8(line) + u'\n'), line);
        for (const char *key : {"\nKeywords=", "\nKeywords[zh_CN]="}) {
            const qsizetype at = text.indexOf(QString::fromUtf8(key));
            // The match begins at the newline before the key, hence the steps of one: with
            // newlines at 10 and 30, mid(11, 19) takes characters 11 to 29.
            QVERIFY2(at >= 0, key);
            const QString keywords = text.mid(at + 1, text.indexOf(u'\n', at + 1) - at - 1);
            for (const char *name : {"塔维;", "Parlino;", "ParlinoOnline;"})
                QVERIFY2(keywords.contains(QString::fromUtf8(name)), qPrintable(keywords + QLatin1Char(' ') + QString::fromUtf8(name)));
        }

        // A newline in the path would end the Exec line and let the rest stand as a key of its
        // own, so registration must return false.
        QVERIFY(!LoginItem::registerApplication(QStringLiteral("/a\nX-Evil=1"), &error));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestLoginItem)
#include "tst_loginitem.moc"
