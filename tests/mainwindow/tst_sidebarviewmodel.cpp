// The sidebar's data without its view: version, update capsule and alert,
// mascot picture, hot-key tip.
#include "FakeUpdateReadiness.h"
#include "TestEnvironment.h"
#include "mainwindow/SidebarViewModel.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Checks what the sidebar's view model hands to its view, building for each run a fresh model over
// a fake update source and its own settings store. The table-driven tests come in pairs: a _data
// slot fills rows, and the slot it is named after runs once per row, fetching columns by name.
// Changes go in through the fake or the store and are read back from the model, with QSignalSpy
// counting the notifications. Both are declared before a named model, so they outlive it.
class TestSidebarViewModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    std::unique_ptr<Settings> settings()
    {
        // A random file name in the shared directory keeps one run from reading values another has
        // saved.
        return std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings-%1.ini").arg(QRandomGenerator::global()->generate())));
    }

private slots:
    void versionLabel_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("label");
        QTest::newRow("a version") << "1.4.2" << "v 1.4.2";
        QTest::newRow("no version") << "" << "v ?";
    }
    void versionLabel()
    {
        QFETCH(QString, version);
        QFETCH(QString, label);
        FakeUpdateReadiness update;
        auto store = settings();
        QCOMPARE(SidebarViewModel(update, *store, version).versionLabel(), label);
    }

    void updateCapsuleAndAlert_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("installs"); // after the user confirms the alert
        QTest::newRow("ready with a version") << true << "1.5.0" << "v1.5.0 已就绪，立即安装以体验。" << 1;
        QTest::newRow("ready without a known version") << true << "" << "新版本已就绪，立即安装以体验。" << 1;
        // The message follows from the version alone, so it stays the same here; readiness decides
        // whether installUpdate() reaches the source, hence 0 installs.
        QTest::newRow("any other state: no capsule, nothing to install") << false << "1.5.0"
                                                                         << "v1.5.0 已就绪，立即安装以体验。" << 0;
    }
    void updateCapsuleAndAlert()
    {
        QFETCH(bool, ready);
        QFETCH(QString, latest);
        QFETCH(QString, message);
        QFETCH(int, installs);
        FakeUpdateReadiness update;
        auto store = settings();
        SidebarViewModel model(update, *store, QStringLiteral("1.0"));
        QSignalSpy changed(&model, &SidebarViewModel::updateChanged);
        update.set(ready, latest);
        // One set() gives exactly one signal though it passes both readiness and version, and also
        // in the row that is not ready.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.updateReady(), ready);
        QCOMPARE(model.updateAlertMessage(), message);
        model.installUpdate();
        QCOMPARE(update.installs, installs);
    }

    void mascotPicture_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the mascot") << QStringList {QStringLiteral("DoduZodiCat.svg"),
                                                    QStringLiteral("TAVI-Logo.png")} << "DoduZodiCat.svg";
        QTest::newRow("without it, the logo") << QStringList {QStringLiteral("TAVI-Logo.png")} << "TAVI-Logo.png";
        QTest::newRow("without both, nothing (a black square)") << QStringList {} << "";
    }
    void mascotPicture()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, shown);
        QTemporaryDir resources;
        for (const QString &name : files) {
            // Opening for writing creates an empty file, which is enough because the choice rests
            // on existence, not content.
            QFile file(resources.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        FakeUpdateReadiness update;
        auto store = settings();
        SidebarViewModel model(update, *store, QString(), resources.path());
        QCOMPARE(model.mascotSource().isEmpty() ? QString() : model.mascotSource().fileName(), shown);
    }

    void builtInPicturesArePresent()
    {
        FakeUpdateReadiness update;
        auto store = settings();
        QCOMPARE(SidebarViewModel(update, *store, QString()).mascotSource(), QUrl(QStringLiteral("qrc:/DoduZodiCat.svg")));
        // The mascot hides the logo from mascotSource(), so the fallback is looked up directly.
        QVERIFY(QFile::exists(QStringLiteral(":/TAVI-Logo.png")));
    }

    void hotKeyTipFollowsTheSettings()
    {
        FakeUpdateReadiness update;
        auto store = settings();
        store->registerDefaults({{SettingsKeys::hotKeyType, QStringLiteral("modifier")}, {SettingsKeys::hotKeyCode, 54},
                                 {SettingsKeys::hotKeyModifiers, 0}});
        SidebarViewModel model(update, *store, QString());
        QCOMPARE(model.hotKeyName(), QStringLiteral("右 Super"));

        QSignalSpy changed(&model, &SidebarViewModel::hotKeyNameChanged);
        store->setValue(SettingsKeys::hotKeyType, QStringLiteral("combo"));
        store->setValue(SettingsKeys::hotKeyCode, 49);
        store->setValue(SettingsKeys::hotKeyModifiers, 0x100000);
        // The keys are written one by one, passing through mixed states such as combo with code
        // 54, so only a minimum signal count is fixed.
        QVERIFY(changed.count() >= 1);
        QCOMPARE(model.hotKeyName(), QStringLiteral("Super+Space"));

        // Drops the signals counted so far, so that an unrelated key can be shown to cause none.
        changed.clear();
        store->setValue(SettingsKeys::toggleSoundVolume, 0.3);
        QCOMPARE(changed.count(), 0);

        // Values written by other means read as the hot-key loader reads them.
        store->setValue(SettingsKeys::hotKeyType, QStringLiteral("modifier"));
        // A negative code yields the name of the default, 54. The modifiers still hold 0x100000
        // from the combo, yet a modifier key's name ignores them.
        store->setValue(SettingsKeys::hotKeyCode, -3);
        QCOMPARE(model.hotKeyName(), QStringLiteral("右 Super"));
        // Too large a code is clamped to 65535; wrapping at 16 bits would give 4464 instead.
        store->setValue(SettingsKeys::hotKeyCode, 70000);
        QCOMPARE(model.hotKeyName(), QStringLiteral("Key 65535"));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestSidebarViewModel)
#include "tst_sidebarviewmodel.moc"
