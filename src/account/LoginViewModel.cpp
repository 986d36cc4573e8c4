#include "account/LoginViewModel.h"

#include "account/AuthManager.h"
#include "shared/TimerSource.h"

#include <QPointer>
#include <QTextBoundaryFinder>

LoginViewModel::LoginViewModel(AuthManager &auth, TimerSource &timers, QObject *parent)
    : QObject(parent), m_auth(auth), m_timers(timers)
{
}

LoginViewModel::~LoginViewModel() = default;

int LoginViewModel::perceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

void LoginViewModel::setPhone(const QString &phone)
{
    const QString bounded = phone.left(maxInputLength);
    if (bounded == m_phone)
        return;
    m_phone = bounded;
    emit changed();
}

void LoginViewModel::setCode(const QString &code)
{
    const QString bounded = code.left(maxInputLength);
    if (bounded == m_code)
        return;
    m_code = bounded;
    emit changed();
}

bool LoginViewModel::canSendCode() const
{
    return perceivedLength(m_phone) == phoneLength && m_countdown == 0 && !m_isLoading;
}

bool LoginViewModel::canLogin() const
{
    return perceivedLength(m_phone) == phoneLength && !m_code.isEmpty();
}

QString LoginViewModel::sendCodeLabel() const
{
    return m_countdown < 1 ? QStringLiteral("获取") : QString::number(m_countdown) + QLatin1Char('s');
}

void LoginViewModel::sendCode()
{
    if (!canSendCode())
        return;
    m_errorMessage.clear();
    m_isLoading = true;
    emit changed();
    requestCode(m_phone);
}

QCoro::Task<> LoginViewModel::requestCode(QString phone)
{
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
    startCountdown(countdownSeconds);
    emit codeFieldFocusRequested();
}

void LoginViewModel::login()
{
    if (!canLogin() || m_isLoading)
        return;
    m_errorMessage.clear();
    m_isLoading = true;
    emit changed();
    runLogin(m_phone, m_code);
}

QCoro::Task<> LoginViewModel::runLogin(QString phone, QString code)
{
    QPointer<LoginViewModel> self(this);
    const auto loggedIn = co_await m_auth.login(phone, code);
    if (!self)
        co_return;
    m_isLoading = false;
    if (!loggedIn)
        m_errorMessage = loggedIn.error().localizedDescription();
    emit changed();
}

void LoginViewModel::startCountdown(int seconds)
{
    m_countdown = seconds;
    m_countdownTimer = m_timers.schedule(std::chrono::seconds(1), true, [this] { countdownTick(); });
    emit changed();
}

void LoginViewModel::countdownTick()
{
    if (m_countdown < 1) {
        m_countdownTimer.reset();
        return;
    }
    --m_countdown;
    emit changed();
}
