#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class AuthManager;
class Timer;
class TimerSource;

// The login form: phone number and SMS code as typed, the code request with
// its 60 s resend countdown, the login, and the last failure's text. One
// request runs at a time. A successful login is not handled here: the
// account client posts "AuthStateChanged" and the start-up routing closes
// the window. Main thread only.
class LoginViewModel : public QObject
{
    Q_OBJECT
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
    static constexpr int countdownSeconds = 60;
    static constexpr int phoneLength = 11;
    // Longest text either field keeps (UTF-16 code units).
    static constexpr int maxInputLength = 64;

    LoginViewModel(AuthManager &auth, TimerSource &timers, QObject *parent = nullptr);
    ~LoginViewModel() override;

    QString phone() const { return m_phone; }
    void setPhone(const QString &phone);
    QString code() const { return m_code; }
    void setCode(const QString &code);
    int countdown() const { return m_countdown; }
    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }
    bool canSendCode() const;
    bool canLogin() const;
    QString sendCodeLabel() const;

    // The send button: asks the service to text a code to the number.
    Q_INVOKABLE void sendCode();
    // The login button.
    Q_INVOKABLE void login();

    // Characters as the user sees them (an emoji or a letter with its accent is one).
    static int perceivedLength(const QString &text);

signals:
    void changed();
    // A code was sent: the code field should take the keyboard focus.
    void codeFieldFocusRequested();

private:
    QCoro::Task<> requestCode(QString phone);
    QCoro::Task<> runLogin(QString phone, QString code);
    void startCountdown(int seconds);
    void countdownTick();

    AuthManager &m_auth;
    TimerSource &m_timers;
    QString m_phone;
    QString m_code;
    int m_countdown = 0;
    bool m_isLoading = false;
    QString m_errorMessage;
    std::unique_ptr<Timer> m_countdownTimer;
};
