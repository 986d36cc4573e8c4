#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT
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
};

PARLINO_TEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
