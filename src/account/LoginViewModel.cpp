/*
 * Holds the login form's state and runs its two requests as coroutines on the account client. Both
 * buttons follow one path: check, clear the old error, set m_isLoading, announce the change, then
 * start the coroutine, which resets the flag when the answer arrives. That shared flag is what
 * keeps a code request and a login from overlapping.
 */
#include "account/LoginViewModel.h"

#include "account/AuthManager.h"
#include "shared/Detach.h"
#include "shared/MainThread.h"
#include <QPointer>

LoginViewModel::LoginViewModel(AuthManager &auth, TimerSource &timers, QObject *parent)
    : QObject(parent), m_auth(auth), m_countdown(timers)
{
    // Each tick alters the countdown, the button's label and canSendCode, which all notify through
    // changed.
    connect(&m_countdown, &SmsCodeCountdown::changed, this, &LoginViewModel::changed);
}

void LoginViewModel::setPhone(const QString &phone)
{
    MainThread::expect(LogTags::login, "LoginViewModel::setPhone");
    // An unchanged text emits nothing, so a field bound both ways does not echo its own update.
    if (assignBounded(m_phone, phone, maxInputLength))
        emit changed();
}

void LoginViewModel::setCode(const QString &code)
{
    MainThread::expect(LogTags::login, "LoginViewModel::setCode");
    if (assignBounded(m_code, code, maxInputLength))
        emit changed();
}

bool LoginViewModel::canSendCode() const
{
    return isCompletePhoneNumber(m_phone) && m_countdown.remaining() == 0 && !m_isLoading;
}

// Ignores m_isLoading, unlike canSendCode(); login() tests that flag itself.
bool LoginViewModel::canLogin() const
{
    return isCompletePhoneNumber(m_phone) && !m_code.isEmpty();
}

QString LoginViewModel::sendCodeLabel() const
{
    return m_countdown.label(QStringLiteral("获取"));
}

void LoginViewModel::sendCode()
{
    MainThread::expect(LogTags::login, "LoginViewModel::sendCode");
    if (!canSendCode())
        return;
    m_errorMessage.clear();
    m_isLoading = true;
    emit changed();
    // The number is passed by value, so the coroutine owns a copy and edits made during the
    // request do not affect it.
    detach(requestCode(m_phone));
}

QCoro::Task<> LoginViewModel::requestCode(QString phone)
{
    // The form can be destroyed while the request is suspended; after the wait no member may be
    // touched until self is tested.
    QPointer<LoginViewModel> self(this);
    const auto sent = co_await m_auth.sendCode(phone);
    if (!self)
        co_return;
    m_isLoading = false;
    if (!sent) {
        m_errorMessage = sent.error().localizedDescription();
        emit changed();
        co_return;
    }
    m_errorMessage = m_auth.keyringProblem(); // the code went out, but the login will not outlast the run
    m_countdown.start(); // tells the view about isLoading too
    emit codeFieldFocusRequested();
}

void LoginViewModel::login()
{
    MainThread::expect(LogTags::login, "LoginViewModel::login");
    if (!canLogin() || m_isLoading)
        return;
    m_errorMessage.clear();
    m_isLoading = true;
    emit changed();
    detach(runLogin(m_phone, m_code));
}

QCoro::Task<> LoginViewModel::runLogin(QString phone, QString code)
{
    QPointer<LoginViewModel> self(this);
    const auto loggedIn = co_await m_auth.login(phone, code);
    if (!self)
        co_return;
    m_isLoading = false;
    // On success the message stays empty, as login() cleared it.
    if (!loggedIn)
        m_errorMessage = loggedIn.error().localizedDescription();
    emit changed();
}
