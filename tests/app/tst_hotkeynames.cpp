// How a hot key reads to the user.
#include "app/HotKeyNames.h"

#include <QtTest>

class TestHotKeyNames : public QObject
{
    Q_OBJECT

private slots:
    void displayName_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<uint>("modifiers");
        QTest::addColumn<QString>("shown");
        QTest::newRow("right Command, the default") << "modifier" << 54 << 0u << "右 ⌘";
        QTest::newRow("right Option") << "modifier" << 61 << 0u << "右 ⌥";
        QTest::newRow("left Shift") << "modifier" << 56 << 0u << "左 ⇧";
        QTest::newRow("Fn") << "modifier" << 63 << 0u << "Fn";
        QTest::newRow("Caps Lock is no modifier name") << "modifier" << 57 << 0u << "Key 57";
        QTest::newRow("any type but combo reads the modifier") << "other" << 62 << 0x100000u << "右 ⌃";
        QTest::newRow("Command C") << "combo" << 8 << 0x100000u << "⌘C";
        QTest::newRow("Command Space") << "combo" << 49 << 0x100000u << "⌘Space";
        QTest::newRow("Command Tab") << "combo" << 48 << 0x100000u << "⌘⇥";
        QTest::newRow("all modifiers in their order") << "combo" << 0 << (0x800000u | 0x40000u | 0x80000u | 0x20000u | 0x100000u)
                                                      << "Fn⌃⌥⇧⌘A";
        QTest::newRow("backslash") << "combo" << 42 << 0x40000u << "⌃\\";
        QTest::newRow("F5") << "combo" << 96 << 0u << "F5";
        QTest::newRow("unknown key") << "combo" << 200 << 0x80000u << "⌥Key200";
    }
    void displayName()
    {
        QFETCH(QString, type);
        QFETCH(int, code);
        QFETCH(uint, modifiers);
        QFETCH(QString, shown);
        QCOMPARE(HotKeyNames::displayName(type, std::uint16_t(code), modifiers), shown);
    }

    void storedValuesOutOfRange_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<QString>("readType");
        QTest::addColumn<int>("readCode");
        QTest::addColumn<uint>("readModifiers");
        QTest::newRow("in range") << "combo" << qint64(8) << qint64(0x100000) << "combo" << 8 << 0x100000u;
        QTest::newRow("absent type reads modifier") << "" << qint64(54) << qint64(0) << "modifier" << 54 << 0u;
        QTest::newRow("code above 65535") << "combo" << qint64(70000) << qint64(0) << "combo" << 65535 << 0u;
        QTest::newRow("code below 1") << "modifier" << qint64(0) << qint64(0) << "modifier" << 54 << 0u;
        QTest::newRow("negative mask") << "combo" << qint64(8) << qint64(-5) << "combo" << 8 << 0u;
    }
    void storedValuesOutOfRange()
    {
        QFETCH(QString, type);
        QFETCH(qint64, code);
        QFETCH(qint64, modifiers);
        QFETCH(QString, readType);
        QFETCH(int, readCode);
        QFETCH(uint, readModifiers);
        const auto key = HotKeyNames::readStored(type, code, modifiers);
        QCOMPARE(key.type, readType);
        QCOMPARE(int(key.code), readCode);
        QCOMPARE(uint(key.modifiers), readModifiers);
    }
};

QTEST_GUILESS_MAIN(TestHotKeyNames)
#include "tst_hotkeynames.moc"
