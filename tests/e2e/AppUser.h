#pragma once

#include "DebugLogText.h"
#include "ServiceProcess.h"
#include "account/KeychainHelper.h"
#include "shared/PhoneMask.h"

#include <QProcess>
#include <QTest>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "AccessibleControls.h"
#include "DictationInput.h"

// A user at the running parlinoonline: finds its controls on the
// accessibility bus and works them with real pointer and key events.
class AppUser
{
public:
    AppUser(DictationInput &input, QProcess &app) : m_input(input), m_app(app) {}

    // Starts program on the test's display, using the service at serviceBase.
    bool start(const QString &program, const QString &serviceBase,
               QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), serviceBase);
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(program, {});
        return m_app.waitForStarted(20000);
    }

    // The application's control role/name, once it shows and takes clicks
    // (a button is enabled only once its form is complete, which on a loaded
    // machine comes a while after the keys).
    std::optional<AccessibleControls::Control> waitForControl(AtspiRole role, const QString &name, int timeoutMs = 30000)
    {
        std::optional<AccessibleControls::Control> found;
        if (!QTest::qWaitFor(
                [&] {
                    found = AccessibleControls::find(m_app.processId(), role, name);
                    return found && found->enabled;
                },
                timeoutMs)) {
            qWarning().noquote() << "no control" << name;
            return std::nullopt;
        }
        return found;
    }

    // Clicks the control; false when it never shows.
    bool click(AtspiRole role, const QString &name)
    {
        const auto found = waitForControl(role, name);
        if (found)
            m_input.clickAt(found->place.center());
        return found.has_value();
    }

    // Clicks the button until it acts: it is then disabled while its request
    // runs, or goes. A user clicks again when a click did nothing; on a loaded
    // machine a click can land where the window was a moment before.
    bool press(const QString &name)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto found = waitForControl(ATSPI_ROLE_PUSH_BUTTON, name);
            if (!found)
                return false;
            m_input.clickAt(found->place.center());
            if (QTest::qWaitFor(
                    [&] {
                        const auto now = AccessibleControls::find(m_app.processId(), ATSPI_ROLE_PUSH_BUTTON, name);
                        return !now || !now->enabled;
                    },
                    5000))
                return true;
            qWarning().noquote() << name << "did not act on the click";
        }
        return false;
    }

    // Through the login window, as the user does: the phone number, "获取",
    // the code that the service's SMS stand-in prints, "开始探索".
    void logIn(ServiceProcess &service, const QString &phone)
    {
        // This desktop has no tray host: the notice that says so stands in
        // front of the login window until the user answers it.
        QVERIFY(press(QStringLiteral("好")));
        QVERIFY(click(ATSPI_ROLE_TEXT, QStringLiteral("手机号")));
        m_input.typeDigits(phone);
        QVERIFY(press(QStringLiteral("获取")));
        const QString code = service.waitForLine(
            QStringLiteral("parlino-service SMS code for ") + maskedPhone(phone) + QStringLiteral(": "), 20000);
        QVERIFY2(!code.isEmpty(), "the service sent no code");
        // The code field has the keyboard focus once the code is out.
        QTRY_VERIFY_WITH_TIMEOUT(AccessibleControls::find(m_app.processId(), ATSPI_ROLE_TEXT, QStringLiteral("验证码"))
                                     .value_or(AccessibleControls::Control {})
                                     .focused,
                                 20000);
        m_input.typeDigits(code);
        QVERIFY(press(QStringLiteral("开始探索")));
        QTRY_VERIFY_WITH_TIMEOUT(debugLogText().contains(QStringLiteral("[Auth] 登录成功: ")), 20000);
        const KeychainHelper::ReadResult stored = KeychainHelper::read(QStringLiteral("jwt_token"));
        QVERIFY(stored && stored.value().has_value()); // the token is in the keyring for the next launch
    }

private:
    DictationInput &m_input;
    QProcess &m_app;
};
