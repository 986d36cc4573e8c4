#include "DebugLogText.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

class TestSettings : public QObject
{
    Q_OBJECT

    // The settings file s.conf in dir, holding bytes.
    static QString fileHolding(const QTemporaryDir &dir, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("s.conf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void registeredDefaultsAnswerUntilStored()
    {
        QTemporaryDir dir;
        Settings s(dir.filePath(QStringLiteral("s.conf")));
        s.registerDefaults(SettingsKeys::registeredDefaults());
        QCOMPARE(s.intValue(SettingsKeys::hotKeyCode), 54);
        QCOMPARE(s.doubleValue(SettingsKeys::toggleSoundVolume), 0.5);
        QVERIFY(s.boolValue(SettingsKeys::toggleSoundEnabled));
        QVERIFY(!s.contains(SettingsKeys::toggleSoundEnabled));
        QVERIFY(!s.value(SettingsKeys::screenshotContextEnabled).isValid());

        s.setValue(SettingsKeys::toggleSoundEnabled, false);
        QVERIFY(s.contains(SettingsKeys::toggleSoundEnabled));
        QVERIFY(!s.boolValue(SettingsKeys::toggleSoundEnabled));
        s.remove(SettingsKeys::toggleSoundEnabled);
        QVERIFY(s.boolValue(SettingsKeys::toggleSoundEnabled));
    }

    void storedFalseAndZeroAreNotAbsent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.conf"));
        {
            Settings s(path);
            s.setValue(SettingsKeys::hotKeyModifiers, 0);
            s.setValue(SettingsKeys::screenshotContextEnabled, false);
            s.sync();
        }
        Settings reread(path);
        QVERIFY(reread.contains(SettingsKeys::hotKeyModifiers));
        QCOMPARE(reread.intValue(SettingsKeys::hotKeyModifiers), 0);
        QVERIFY(reread.contains(SettingsKeys::screenshotContextEnabled));
        QVERIFY(!reread.boolValue(SettingsKeys::screenshotContextEnabled));
        QVERIFY(!reread.contains(SettingsKeys::askAIEnabled));
    }

    // A damaged file: its exact bytes are copied aside before the first save
    // rewrites it, what could be read (the device id) stays, and the user
    // is told where the copy is. QSettings never writes a NUL byte: a file
    // whose blocks a crash left zeroed, in whole or in part, is damaged too,
    // also where the lines around the zeros read.
    void damagedFileIsCopiedAside_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<qsizetype>("lostBytes"); // what the notice says could not be read
        QTest::newRow("a broken section")
            << QByteArray("[General]\nauth_device_id=device-1\n[broken\nhotKeyCode=61\n") << QStringLiteral("device-1")
            << qsizetype(0);
        QTest::newRow("all zeros") << QByteArray(4096, '\0') << QString() << qsizetype(4096);
        QTest::newRow("zeros after the lines")
            << QByteArray("[General]\nauth_device_id=device-1\n") + QByteArray(4096, '\0') << QStringLiteral("device-1")
            << qsizetype(4096);
        QTest::newRow("zeros at the end of a line")
            << QByteArray("[General]\nauth_device_id=device-1\nhotKeyCode=61") + QByteArray(100, '\0') << QStringLiteral("device-1")
            << qsizetype(113);
        // The first block zeroed in the middle of a long quoted value (the hot
        // words): QSettings reads nothing of the file, yet the lines after
        // the block are whole.
        QByteArray zeroedHead("[General]\nhotWordsV2=\"[");
        for (int i = 0; zeroedHead.size() < 6000; ++i)
            zeroedHead += "{\\\"text\\\":\\\"word " + QByteArray::number(i) + "\\\"},";
        zeroedHead += "{}]\"\nauth_device_id=device-1\nonboardingCompleted=true\n";
        const qsizetype cut = zeroedHead.indexOf('\n', 4096); // the line the block ends in
        zeroedHead.replace(0, 4096, QByteArray(4096, '\0'));
        QTest::newRow("zeroed head") << zeroedHead << QStringLiteral("device-1") << cut;
    }

    void damagedFileIsCopiedAside()
    {
        QFETCH(QByteArray, damaged);
        QFETCH(QString, deviceId);
        QFETCH(qsizetype, lostBytes);
        QTemporaryDir dir;
        const QString path = fileHolding(dir, damaged);
        {
            Settings s(path);
            QCOMPARE(s.stringValue(SettingsKeys::authDeviceId), deviceId);
            const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("s.conf.unreadable-*")});
            QCOMPARE(aside.size(), 1);
            QVERIFY(s.loadProblem().contains(dir.filePath(aside.first())));
            QVERIFY2(s.loadProblem().contains(QStringLiteral("%1 字节无法读出").arg(lostBytes)) == (lostBytes > 0),
                     qPrintable(s.loadProblem()));
            QVERIFY(!QFileInfo::exists(path + QStringLiteral(".salvaging")));
            QFile copy(dir.filePath(aside.first()));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), damaged);
            s.setValue(SettingsKeys::hotKeyCode, 62);
        }
        Settings reread(path);
        QCOMPARE(reread.stringValue(SettingsKeys::authDeviceId), deviceId);
        QCOMPARE(reread.intValue(SettingsKeys::hotKeyCode), 62);
        QCOMPARE(reread.loadProblem(), QString());
    }

    // A folder where the file should be: the settings live in memory for
    // this run, and the user is told so.
    void folderInPlaceOfTheFileIsTold()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.conf"));
        QVERIFY(QDir().mkpath(path));
        Settings s(path);
        QVERIFY(s.loadProblem().contains(path));
        QSignalSpy failed(&s, &Settings::saveFailed);
        s.sync(); // nothing to write: no save counts as done
        s.setValue(SettingsKeys::hotKeyCode, 62);
        s.sync();
        QCOMPARE(s.intValue(SettingsKeys::hotKeyCode), 62);
        QCOMPARE(failed.count(), 0); // told once already
    }

    // A value set again as the file has it writes nothing (the file, taken
    // away after the start, is not made again) and tells no one; the file
    // holds numbers and booleans as text. Any other value is written.
    void anUnchangedValueWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("written");
        QTest::newRow("the same text") << QByteArray("proxyServerBase=http://127.0.0.1:8787")
                                       << SettingsKeys::proxyServerBase << QVariant(QStringLiteral("http://127.0.0.1:8787")) << false;
        QTest::newRow("the same number") << QByteArray("hotKeyCode=61") << SettingsKeys::hotKeyCode << QVariant(61) << false;
        QTest::newRow("the same boolean") << QByteArray("screenCaptureConsent=true") << SettingsKeys::screenCaptureConsent
                                          << QVariant(true) << false;
        QTest::newRow("the same fraction") << QByteArray("toggleSoundVolume=0.25") << SettingsKeys::toggleSoundVolume
                                           << QVariant(0.25) << false;
        QTest::newRow("another text") << QByteArray("proxyServerBase=http://127.0.0.1:8787")
                                      << SettingsKeys::proxyServerBase << QVariant(QStringLiteral("http://127.0.0.1:9999")) << true;
        QTest::newRow("another number") << QByteArray("hotKeyCode=61") << SettingsKeys::hotKeyCode << QVariant(62) << true;
        QTest::newRow("a value first stored") << QByteArray("hotKeyCode=61") << SettingsKeys::toggleSoundEnabled
                                              << QVariant(true) << true;
    }

    void anUnchangedValueWritesNothing()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = fileHolding(dir, "[General]\n" + line + '\n');
        Settings s(path);
        s.registerDefaults(SettingsKeys::registeredDefaults());
        QVERIFY(QFile::remove(path));
        QSignalSpy changed(&s, &Settings::valueChanged);
        s.setValue(key, value);
        s.sync();
        QCOMPARE(QFileInfo::exists(path), written);
        QCOMPARE(changed.size(), written ? 1 : 0);
        QCOMPARE(s.value(key).toString(), value.toString());
    }

    void changeSignal()
    {
        QTemporaryDir dir;
        Settings s(dir.filePath(QStringLiteral("s.conf")));
        QSignalSpy spy(&s, &Settings::valueChanged);
        s.setValue(SettingsKeys::historyRetentionDays, 30);
        s.remove(SettingsKeys::historyRetentionDays);
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), SettingsKeys::historyRetentionDays);
    }

    void deviceIdIsSensitive()
    {
        QVERIFY(SettingsKeys::isSensitive(SettingsKeys::authDeviceId));
        QVERIFY(!SettingsKeys::isSensitive(SettingsKeys::hotKeyCode));
    }

    // Each hot key's keys are its prefix followed by "Type", "Code" and
    // "Modifiers", the names the hot-key manager reads.
    void hotKeyKeysShareTheirPrefix_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("dictation") << SettingsKeys::hotKeyPrefix
                                   << QStringList {SettingsKeys::hotKeyType, SettingsKeys::hotKeyCode,
                                                   SettingsKeys::hotKeyModifiers};
        QTest::newRow("Ask AI") << SettingsKeys::askAIHotKeyPrefix
                                << QStringList {SettingsKeys::askAIHotKeyType, SettingsKeys::askAIHotKeyCode,
                                                SettingsKeys::askAIHotKeyModifiers};
    }

    void hotKeyKeysShareTheirPrefix()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, keys);
        const QStringList expected {prefix + QStringLiteral("Type"), prefix + QStringLiteral("Code"),
                                    prefix + QStringLiteral("Modifiers")};
        QCOMPARE(keys, expected);
    }

    // Every change is logged; the values of sensitive keys never are.
    void changesAreLogged_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("logged");
        QTest::newRow("an ordinary value is shown")
            << SettingsKeys::hotKeyCode << QVariant(61) << QStringLiteral("[Settings] set hotKeyCode = 61");
        QTest::newRow("the device identifier is not")
            << SettingsKeys::authDeviceId << QVariant(QStringLiteral("0F1E2D3C-SECRET"))
            << QStringLiteral("[Settings] set auth_device_id = (15 chars, not logged)");
        QTest::newRow("the user's hot words are not")
            << SettingsKeys::hotWordsV2 << QVariant(QStringLiteral(R"([{"text":"张三丰"}])"))
            << QStringLiteral("[Settings] set hotWordsV2 = (16 chars, not logged)");
        QTest::newRow("a long value is cut")
            << SettingsKeys::askAISelectedApp << QVariant(QString(200, QLatin1Char('a')))
            << QStringLiteral("[Settings] set askAISelectedApp = ") + QString(120, QLatin1Char('a')) + QStringLiteral("… (200 chars)");
    }

    // Hot words and the device id are the owner's only, also in a file that
    // an older version left readable to all.
    void fileIsTheOwnersOnly_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("file readable to all") << true;
    }

    void fileIsTheOwnersOnly()
    {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.conf"));
        if (existing) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nhotWords=a\n");
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::Permissions(0x6644)));
        }
        {
            Settings s(path);
            s.setValue(SettingsKeys::authDeviceId, QStringLiteral("device"));
            s.sync();
        }
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
        QCOMPARE(QFileInfo(path).permissions(), owner);
    }

    void changesAreLogged()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        Settings s(dir.filePath(QStringLiteral("s.conf")));
        QFile::remove(DebugLog::filePath());
        s.setValue(key, value);
        s.remove(key);
        const QString log = debugLogText();
        QVERIFY2(log.contains(logged + QLatin1Char('\n')), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("[Settings] removed ") + key + QLatin1Char('\n')));
        if (SettingsKeys::isSensitive(key))
            QVERIFY(!log.contains(value.toString()));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
