// The dictation key and the Ask AI key are never one key: the refusal of the
// other row's key, settings of an earlier build that hold one key on both
// rows read from a stored file, and the Ask AI key that was cleared for it.
#include "app/HotKeyManager.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakeKeyGrab.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "ui/HotKeys.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using HotKeys::HotKeyKind;

class TestHotKeyPair : public QObject
{
    Q_OBJECT

private slots:
    // Why a key cannot be a row's hot key, with the other row's key stored.
    void refusalOfTheOtherRowsKey_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<QString>("refusal"); // empty: taken
        const QString dictation = SettingsKeys::hotKeyPrefix;
        const QString askAI = SettingsKeys::askAIHotKeyPrefix;
        const int modifier = int(HotKeyKind::modifier);
        const int combo = int(HotKeyKind::combo);
        const quint64 ctrlShift = ModifierFlag::ctrl | ModifierFlag::shift;
        // Stored: dictation right Super, Ask AI Ctrl+Shift+D.
        QTest::newRow("dictation: its own key again") << dictation << modifier << 54 << quint64(0) << "";
        QTest::newRow("dictation: the Ask AI combination")
            << dictation << combo << 2 << ctrlShift << "Ctrl+Shift+D 已是问 AI 的快捷键，两个快捷键不能相同，请换一个键。";
        QTest::newRow("dictation: the same combination with Caps Lock on")
            << dictation << combo << 2 << (ctrlShift | ModifierFlag::capsLock)
            << "Ctrl+Shift+D 已是问 AI 的快捷键，两个快捷键不能相同，请换一个键。";
        QTest::newRow("dictation: D with Ctrl alone is another key") << dictation << combo << 2 << ModifierFlag::ctrl << "";
        QTest::newRow("Ask AI: right Super") << askAI << modifier << 54 << quint64(0)
                                             << "右 Super 已是录音的快捷键，两个快捷键不能相同，请换一个键。";
        QTest::newRow("Ask AI: left Super is another key") << askAI << modifier << 55 << quint64(0) << "";
        QTest::newRow("Ask AI: its own combination again") << askAI << combo << 2 << ctrlShift << "";
        // A key refused for itself says that first.
        QTest::newRow("Ask AI: a letter alone") << askAI << combo << 0 << quint64(0) << "A 单独按下会输入文字，请配合 Ctrl、Alt、Shift 或 Super 使用，或换一个键。";
    }
    void refusalOfTheOtherRowsKey()
    {
        QFETCH(QString, prefix);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(quint64, modifiers);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.ini")));
        HotKeys::storeHotKey(settings, SettingsKeys::hotKeyPrefix, {HotKeyKind::modifier, 54, 0});
        HotKeys::storeHotKey(settings, SettingsKeys::askAIHotKeyPrefix,
                             {HotKeyKind::combo, 2, ModifierFlag::ctrl | ModifierFlag::shift});
        QCOMPARE(HotKeys::refusal(settings, prefix, HotKeyKind(kind), quint16(code), modifiers), refusal);
    }

    // A settings file of an earlier build, as it lies on disk: one key on
    // both rows keeps it for dictation and clears the Ask AI key, once.
    void storedFileWithOneKeyOnBothRows_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("told"); // the shared key's name; empty: nothing changes
        QTest::addColumn<QString>("dictation");
        QTest::addColumn<QString>("askAI");
        QTest::newRow("right Alt on both") << QByteArray("[General]\nhotKeyType=modifier\nhotKeyCode=61\nhotKeyModifiers=0\n"
                                                          "askAIHotKeyType=modifier\naskAIHotKeyCode=61\naskAIHotKeyModifiers=0\n")
                                           << "右 Alt" << "右 Alt" << "未设置";
        QTest::newRow("right Alt for dictation, Ask AI at its default")
            << QByteArray("[General]\nhotKeyType=modifier\nhotKeyCode=61\n") << "右 Alt" << "右 Alt" << "未设置";
        QTest::newRow("Ctrl+C on both") << QByteArray("[General]\nhotKeyType=combo\nhotKeyCode=8\nhotKeyModifiers=262144\n"
                                                       "askAIHotKeyType=combo\naskAIHotKeyCode=8\naskAIHotKeyModifiers=262144\n")
                                        << "Ctrl+C" << "Ctrl+C" << "未设置";
        QTest::newRow("the defaults") << QByteArray() << "" << "右 Super" << "右 Alt";
        QTest::newRow("Ctrl+C and Ctrl+Shift+C")
            << QByteArray("[General]\nhotKeyType=combo\nhotKeyCode=8\nhotKeyModifiers=262144\n"
                          "askAIHotKeyType=combo\naskAIHotKeyCode=8\naskAIHotKeyModifiers=393216\n")
            << "" << "Ctrl+C" << "Ctrl+Shift+C";
        QTest::newRow("Ask AI cleared earlier") << QByteArray("[General]\nhotKeyType=modifier\nhotKeyCode=61\n"
                                                              "askAIHotKeyType=none\naskAIHotKeyCode=0\n")
                                                << "" << "右 Alt" << "未设置";
    }
    void storedFileWithOneKeyOnBothRows()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, told);
        QFETCH(QString, dictation);
        QFETCH(QString, askAI);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ParlinoOnline.conf"));
        QFile stored(path);
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write(file);
        stored.close();
        const auto name = [](const Settings &settings, const QString &prefix) {
            const HotKeys::StoredHotKey key = HotKeys::storedHotKey(settings, prefix);
            return HotKeys::displayName(key.kind, key.code, key.modifiers);
        };
        {
            Settings settings(path);
            settings.registerDefaults(SettingsKeys::registeredDefaults());
            QCOMPARE(HotKeys::separateSharedKey(settings), told);
            QCOMPARE(name(settings, SettingsKeys::hotKeyPrefix), dictation);
            QCOMPARE(name(settings, SettingsKeys::askAIHotKeyPrefix), askAI);
        }
        // The next start reads the separated keys and has nothing to tell.
        Settings again(path);
        again.registerDefaults(SettingsKeys::registeredDefaults());
        QCOMPARE(HotKeys::separateSharedKey(again), QString());
        QCOMPARE(name(again, SettingsKeys::hotKeyPrefix), dictation);
        QCOMPARE(name(again, SettingsKeys::askAIHotKeyPrefix), askAI);
    }

    // A cleared Ask AI key listens to nothing, and fires on nothing.
    void aClearedKeyListensToNothing()
    {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.ini")));
        settings.registerDefaults(SettingsKeys::registeredDefaults());
        HotKeys::storeHotKey(settings, SettingsKeys::askAIHotKeyPrefix, {HotKeyKind::none, 0, 0});
        auto source = std::make_shared<FakeKeyEventSource>();
        int fired = 0;
        HotKeyManager manager(settings, source, [&fired] { ++fired; }, {}, std::make_unique<FakeKeyGrab>());
        manager.loadFromDefaults(SettingsKeys::askAIHotKeyPrefix);
        QCOMPARE(manager.keyType(), HotKeyKind::none);
        manager.start();
        QVERIFY(!manager.isListening());
        for (quint16 code : {quint16(0), quint16(54), quint16(61)}) {
            source->send(KeyEvent::Kind::flagsChanged, code, ModifierFlag::alt | ModifierFlag::super, 10);
            source->send(KeyEvent::Kind::flagsChanged, code, 0, 100);
        }
        QTest::qWait(50);
        QCOMPARE(fired, 0);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestHotKeyPair)
#include "tst_hotkeypair.moc"
