#include "CommandProcess.h"
#include "DebugLogText.h"
#include "DictationRig.h"
#include "PillSettle.h"
#include "TestEnvironment.h"
#include "app/HotKeyManager.h"
#include "platform/EscapeKeyGrab.h"
#include "platform/KeyEventSource.h"
#include "platform/OverlayWindowPlatform.h"
#include "XTestInput.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// The dictation controller on a private X server: keys come from XTest
// through the real key source, the pill is a real window.
class TestDictationDesktop : public QObject
{
    Q_OBJECT

    XTestInput m_input;

    void press(KeySym sym, bool down) { m_input.press(sym, down); }
    void tap(KeySym sym, int holdMs = 40) { m_input.tap(sym, holdMs); }

    static DictationRig::Desktop realDesktop()
    {
        DictationRig::Desktop desk;
        desk.keys = KeyEventSource::create();
        desk.overlay = OverlayWindowPlatform::create();
        desk.timers = &TimerSource::system();
        return desk;
    }

    // The pill and the desktop around it, once its change of look has played.
    static void savePill(DictationRig &rig, const QString &name)
    {
        const QString dir = QStringLiteral(PARLINO_ARTIFACT_DIR);
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(settlePill(rig.overlay));
        const QRect pill = rig.overlay.pillRect().translated(rig.overlay.frame().topLeft()).adjusted(-60, -40, 60, 40);
        const QImage image = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, pill.x(), pill.y(), pill.width(), pill.height())
                                 .toImage();
        QVERIFY(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
    }

    void aRightSuperTapTogglesADictation()
    {
        DictationRig rig(realDesktop());
        HotKeyManager hotKey(rig.settings, rig.desk.keys, [&rig] { rig.controller->toggleRecording(); });
        hotKey.loadFromDefaults();
        hotKey.start();
        QVERIFY(hotKey.isListening());

        tap(XK_Super_R);
        QTRY_VERIFY_WITH_TIMEOUT(rig.controller->isRecording(), 15000);
        QCOMPARE(rig.pill(), OverlayState::Kind::recording);
        QTRY_VERIFY_WITH_TIMEOUT(rig.overlay.window()->isExposed(), 10000);
        rig.session().acknowledge();
        rig.speak();
        QTest::qWait(500); // a take shorter than 0.3 s would count as cancelled
        savePill(rig, QStringLiteral("recording"));

        tap(XK_Super_R);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.controller->isRecording(), 15000);
        QCOMPARE(rig.pill(), OverlayState::Kind::processing);
        QCOMPARE(rig.session().finishes, 1);
        savePill(rig, QStringLiteral("processing"));
        rig.session().answer(QStringLiteral("桌面上的听写"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.focus->element.value, QStringLiteral("桌面上的听写"), 10000);
    }

    // While a dictation would act on Escape, the front application does not
    // get it; otherwise it does. Each press reaches the controller once.
    void escapeIsTakenOnlyWhileTheControllerActsOnIt()
    {
        QFile::remove(DebugLog::filePath());
        CommandProcess target;
        QVERIFY(target.start(QStringLiteral(ESCAPE_TARGET), {}, QProcessEnvironment::systemEnvironment()));
        DictationDesktop desk = realDesktop();
        desk.escapeGrab = EscapeKeyGrab::create();
        DictationRig rig(std::move(desk));
        int escapes = 0;
        connect(rig.desk.keys.get(), &KeyEventSource::keyEvent, this, [&escapes](const KeyEvent &event) {
            if (event.kind == KeyEvent::Kind::keyDown && event.keyCode == 53)
                ++escapes;
        });

        tap(XK_Escape); // nothing to act on: the application gets it
        QTRY_COMPARE(target.command("keys"), QByteArray("keys Esc"));
        QCOMPARE(target.command("clear"), QByteArray("ok"));

        rig.controller->toggleRecording();
        rig.settle();
        QVERIFY(rig.desk.escapeGrab->isArmed());
        tap(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.controller->isRecording(), 10000);
        QCOMPARE(rig.pill(), OverlayState::Kind::cancelled);
        QVERIFY(!rig.desk.escapeGrab->isArmed());
        tap(XK_a); // once A has arrived, an Escape sent before it would have too
        QTRY_COMPARE(target.command("keys"), QByteArray("keys A"));
        QCOMPARE(escapes, 2);
        QCOMPARE(debugLogText().count(QStringLiteral("[App] 用户取消录音")), 1);

        QCOMPARE(target.command("clear"), QByteArray("ok"));
        tap(XK_Escape); // the cancelled notice does not take Escape
        QTRY_COMPARE(target.command("keys"), QByteArray("keys Esc"));
        QCOMPARE(escapes, 3);
    }
};

PARLINO_TEST_MAIN_IMPL(TestDictationDesktop, QGuiApplication)
#include "tst_dictationdesktop.moc"
