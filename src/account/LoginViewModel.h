#pragma once

#include "account/SmsCodeCountdown.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AuthManager;
class TimerSource;

// The login form: phone number and SMS code as typed, the code request with
// its 60 s resend countdown, the login, and the last failure's text. One
// request runs at a time. A successful login is not handled here: the
// account client posts "AuthStateChanged" and the start-up routing closes
// the window. Main thread only.
class LoginViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The login window controller makes it")
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // The last failed request's description; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY changed)
    Q_PROPERTY(bool canLogin READ canLogin NOTIFY changed)
    // "获取", or the seconds left while counting down ("59s").
    Q_PROPERTY(QString sendCodeLabel READ sendCodeLabel NOTIFY changed)

public:
    // Longest text either field keeps (UTF-16 code units).
    static constexpr int maxInputLength = 64;

    LoginViewModel(AuthManager &auth, TimerSource &timers, QObject *parent = nullptr);

    QString phone() const { return m_phone; }
    void setPhone(const QString &phone);
    QString code() const { return m_code; }
    void setCode(const QString &code);
    int countdown() const { return m_countdown.remaining(); }
    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }
    bool canSendCode() const;
    bool canLogin() const;
    QString sendCodeLabel() const;

    // The send button: asks the service to text a code to the number.
    Q_INVOKABLE void sendCode();
    // The login button.
    Q_INVOKABLE void login();

signals:
    void changed();
    // A code was sent: the code field should take the keyboard focus.
    void codeFieldFocusRequested();

private:
    QCoro::Task<> requestCode(QString phone);
    QCoro::Task<> runLogin(QString phone, QString code);

    AuthManager &m_auth;
    QString m_phone;
    QString m_code;
    SmsCodeCountdown m_countdown;
    bool m_isLoading = false;
    QString m_errorMessage;
};
