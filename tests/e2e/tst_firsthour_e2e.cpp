// A newcomer's first hour with the program itself, on a private X server with
// a window manager and no tray host: what a screen reader finds in the main
// window and the login window (names of the controls, not only their
// values), then 退出登录 from the account page and a closed login window,
// which ends the application: there is no tray menu to quit from, and
// starting it again would only bring the login window back.
#include "ServiceProcess.h"
#include "TestEnvironment.h"
#include "account/KeychainHelper.h"
#include "platform/AccessibilityBus.h"
#include "shared/AppPaths.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "speech/HistoryStore.h"
#include "speech/HotWordStore.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QtEndian>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "AppUser.h"
#include "X11Windows.h"

namespace {

void printLog()
{
    const QStringList lines = debugLogText().split(QLatin1Char('\n'));
    for (const QString &line : lines.mid(std::max<qsizetype>(0, lines.size() - 60)))
        qWarning().noquote() << line;
}

// A second of silence as the recorder writes it: 16 kHz mono 16-bit PCM.
bool writeSilence(const QString &path)
{
    const QByteArray pcm(32000, '\0');
    QByteArray header("RIFF....WAVEfmt ....\x01\x00\x01\x00........\x02\x00\x10\x00data....", 44);
    qToLittleEndian<quint32>(quint32(36 + pcm.size()), header.data() + 4);
    qToLittleEndian<quint32>(16, header.data() + 16);
    qToLittleEndian<quint32>(16000, header.data() + 24);
    qToLittleEndian<quint32>(32000, header.data() + 28);
    qToLittleEndian<quint32>(quint32(pcm.size()), header.data() + 40);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header + pcm) == header.size() + pcm.size();
}

} // namespace

class TestFirstHourEndToEnd : public QObject
{
    Q_OBJECT

    DictationInput m_input;
    ServiceProcess m_service;
    QProcess m_app;
    AppUser m_user{m_input, m_app};

    bool shown(AtspiRole role, const QString &name)
    {
        const qint64 pid = m_app.processId();
        const bool found =
            QTest::qWaitFor([&] { return AccessibleControls::find(pid, role, name).has_value(); }, 20000);
        if (!found)
            qWarning().noquote() << "not on the accessibility bus:" << name;
        return found;
    }

    // Turns the wheel over the page at over until the control shows.
    bool scrollTo(QPoint over, AtspiRole role, const QString &name)
    {
        const qint64 pid = m_app.processId();
        for (int turn = 0; turn < 40; ++turn) {
            if (AccessibleControls::find(pid, role, name))
                return true;
            m_input.wheelAt(over, 2);
            QTest::qWait(150);
        }
        return shown(role, name);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PARLINO_VIRTUAL_MIC_FIFO") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/test-session");
        const QString error = m_input.prepare();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QVERIFY(QCoro::waitFor(AccessibilityBus::enableForApplications()));
        KeychainHelper::remove(QStringLiteral("jwt_token"));
        // The guide was finished earlier; a hot word and a dictation with its recording are kept.
        Settings settings;
        settings.setValue(SettingsKeys::onboardingCompleted, true);
        HotWordStore words(settings);
        words.addWord(QStringLiteral("Parlino"));
        HistoryStore history(settings, AppPaths::applicationSupportDir());
        const QString recording = history.recordingsDir() + QStringLiteral("/first.wav");
        QVERIFY(QDir().mkpath(history.recordingsDir()));
        QVERIFY(writeSilence(recording));
        history.addSuccess(QStringLiteral("下午三点开会。"), 1.0, recording);
        QCOMPARE(history.saveNow(), QString());
    }

    void cleanupTestCase()
    {
        KeychainHelper::remove(QStringLiteral("jwt_token"));
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
    }

    void namesForAScreenReaderThenLogoutAndClose()
    {
        QVERIFY(m_user.start(QStringLiteral(PARLINOONLINE), m_service.httpBase()));
        m_user.logIn(m_service, QStringLiteral("13700009058"));
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(
            !AccessibleControls::find(m_app.processId(), ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("开始探索"))
                && X11Windows::isActive("塔维"),
            30000);

        // The history card's play button.
        QVERIFY(m_user.click(ATSPI_ROLE_PAGE_TAB, QStringLiteral("历史记录")));
        QVERIFY(shown(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("播放录音")));
        // The hot word's tile, and once it is selected, its remove button.
        QVERIFY(m_user.click(ATSPI_ROLE_PAGE_TAB, QStringLiteral("热词库")));
        QVERIFY(m_user.click(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("Parlino")));
        QVERIFY(shown(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("删除热词 Parlino")));
        // The settings page: the volume slider, and each picker by what it chooses.
        QVERIFY(m_user.click(ATSPI_ROLE_PAGE_TAB, QStringLiteral("设置")));
        const auto top = m_user.waitForControl(ATSPI_ROLE_CHECK_BOX, QStringLiteral("启用问 AI"));
        QVERIFY(top);
        const QPoint page = top->place.center() - QPoint(200, 0);
        QVERIFY(scrollTo(page, ATSPI_ROLE_COMBO_BOX, QStringLiteral("AI 应用")));
        QVERIFY(scrollTo(page, ATSPI_ROLE_COMBO_BOX, QStringLiteral("自动开新对话")));
        QVERIFY(scrollTo(page, ATSPI_ROLE_SLIDER, QStringLiteral("音效音量")));
        QVERIFY(scrollTo(page, ATSPI_ROLE_COMBO_BOX, QStringLiteral("输入设备")));
        QVERIFY(scrollTo(page, ATSPI_ROLE_COMBO_BOX, QStringLiteral("自动清理记录")));

        // 退出登录: the main window gives way to the login window.
        QVERIFY(m_user.click(ATSPI_ROLE_PAGE_TAB, QStringLiteral("我的账户")));
        QVERIFY(m_user.click(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("退出登录")));
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().contains(QStringLiteral("[Auth] 已登出")), 20000);
        QVERIFY(m_user.click(ATSPI_ROLE_TEXT, QStringLiteral("手机号")));
        m_input.typeDigits(QStringLiteral("13700009058"));
        QVERIFY(m_user.press(QStringLiteral("获取")));
        // The countdown in words, and a wrong code's error.
        const qint64 pid = m_app.processId();
        const bool counting = QTest::qWaitFor(
            [pid] {
                for (int second = 60; second >= 40; --second)
                    if (AccessibleControls::find(pid, ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("%1 秒后可重新获取").arg(second)))
                        return true;
                return false;
            },
            20000);
        QVERIFY2(counting, "the countdown has no name in words");
        QTRY_VERIFY_WITH_TIMEOUT(AccessibleControls::find(pid, ATSPI_ROLE_TEXT, QStringLiteral("验证码"))
                                     .value_or(AccessibleControls::Control {})
                                     .focused,
                                 20000);
        m_input.typeDigits(QStringLiteral("000000"));
        // The service answers at once: the button is back before a press could see it busy.
        QVERIFY(m_user.click(ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("开始探索")));
        QVERIFY(shown(ATSPI_ROLE_ALERT, QStringLiteral("验证码错误")));

        // No tray, no main window: closing the login window ends the application.
        QVERIFY(X11Windows::close("塔维"));
        const bool ended = m_app.waitForFinished(30000);
        if (!ended)
            printLog();
        QVERIFY2(ended, "closing the login window after a logout left the application running");
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        QVERIFY(debugLogText().contains(QStringLiteral("[App] ParlinoOnline 已退出")));
    }
};

PARLINO_TEST_MAIN_IMPL(TestFirstHourEndToEnd, QGuiApplication)
#include "tst_firsthour_e2e.moc"
