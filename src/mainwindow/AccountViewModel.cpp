/*
 * Backs the account page: it shapes the account manager's user and devices for display, and runs
 * device removal, logout and account deletion as detached coroutines on that manager. The
 * manager's signals are passed on as accountChanged, while the page's own state is announced
 * through stateChanged. Coroutines that touch members after a co_await hold a QPointer to the
 * model and stop if it was destroyed meanwhile.
 */
#include "mainwindow/AccountViewModel.h"

#include "account/AuthManager.h"
#include "shared/Detach.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>

AccountViewModel::AccountViewModel(AuthManager &auth, TimerSource &timers, QObject *parent)
    : QObject(parent), m_auth(auth), m_deleteCountdown(timers)
{
    connect(&m_auth, &AuthManager::currentUserChanged, this, &AccountViewModel::accountChanged);
    connect(&m_auth, &AuthManager::devicesChanged, this, &AccountViewModel::accountChanged);
    // The countdown feeds canSendCode and sendCodeLabel too, so each change it reports has to make
    // the page read them again.
    connect(&m_deleteCountdown, &SmsCodeCountdown::changed, this, &AccountViewModel::stateChanged);
}

void AccountViewModel::appear()
{
    detach(m_auth.refreshProfile());
}

QString AccountViewModel::phoneText() const
{
    const auto &user = m_auth.currentUser();
    return user && user->phone ? *user->phone : QStringLiteral("---");
}

QList<AccountDevice> AccountViewModel::devices() const
{
    QList<AccountDevice> rows;
    for (const DeviceInfo &device : m_auth.devices())
        rows.append({device.deviceId, device.deviceName, device.isCurrent,
                     device.lastSeen ? formatDate(*device.lastSeen) : QString()});
    return rows;
}

QString AccountViewModel::formatDate(const QString &text)
{
    // Only a full date-time with seconds and a zone is converted to local time: at UTC+8,
    // "2024-05-01T23:30:00Z" gives "2024-05-02". Without a zone, "2024-05-01T23:30:00" is just cut
    // to "2024-05-01". Text that matches but names no real date, such as month 13, is cut the same
    // way.
    static const QRegularExpression internetDateTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?([Zz]|[+-]\\d{2}:\\d{2})$"));
    if (internetDateTime.match(text).hasMatch()) {
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    }
    return text.left(10);
}

void AccountViewModel::askToRemove(const QString &deviceId)
{
    m_deviceToRemove = deviceId;
    emit stateChanged();
}

void AccountViewModel::cancelRemove()
{
    m_deviceToRemove.reset();
    emit stateChanged();
}

void AccountViewModel::confirmRemove()
{
    // Copied first, because the reset that closes the confirmation also clears the id. A second
    // confirmation then finds no id and removes nothing.
    const std::optional<QString> device = m_deviceToRemove;
    m_deviceToRemove.reset();
    emit stateChanged();
    if (device)
        detach(removeDevice(*device));
}

// Takes the id by value: the coroutine can outlive confirmRemove(), whose local copy it is given.
QCoro::Task<> AccountViewModel::removeDevice(QString deviceId)
{
    // A failed removal is not shown: the list stays until the next reload.
    AuthManager *auth = &m_auth;
    co_await auth->removeDevice(deviceId);
}

void AccountViewModel::logout()
{
    detach(runLogout());
}

QCoro::Task<> AccountViewModel::runLogout()
{
    QPointer<AccountViewModel> self(this);
    AuthManager *auth = &m_auth;
    m_isLoggingOut = true;
    emit stateChanged();
    co_await auth->logout();
    if (!self)
        co_return;
    // Cleared whatever the outcome of the logout, which is not looked at here.
    m_isLoggingOut = false;
    emit stateChanged();
}

void AccountViewModel::openDeletePanel()
{
    // Each opening starts with empty fields and no error, but a running countdown or deletion
    // carries over, as neither is reset here.
    m_showDeleteAccount = true;
    m_deletePhone.clear();
    m_deleteCode.clear();
    m_deleteError.clear();
    emit stateChanged();
}

void AccountViewModel::closeDeletePanel()
{
    // The countdown keeps running, so that a panel opened again offers a new
    // code once the minute is over.
    m_showDeleteAccount = false;
    emit stateChanged();
}

void AccountViewModel::setDeletePhone(const QString &phone)
{
    if (assignBounded(m_deletePhone, phone, maxInputLength))
        emit stateChanged();
}

void AccountViewModel::setDeleteCode(const QString &code)
{
    if (assignBounded(m_deleteCode, code, maxInputLength))
        emit stateChanged();
}

bool AccountViewModel::canSendCode() const
{
    return isCompletePhoneNumber(m_deletePhone) && m_deleteCountdown.remaining() <= 0 && !m_isDeleting;
}

bool AccountViewModel::canConfirmDelete() const
{
    return isCompletePhoneNumber(m_deletePhone) && !m_deleteCode.isEmpty() && !m_isDeleting;
}

QString AccountViewModel::sendCodeLabel() const
{
    return m_deleteCountdown.label(QStringLiteral("发送验证码"));
}

void AccountViewModel::sendDeleteCode()
{
    if (!canSendCode())
        return;
    m_deleteError.clear();
    emit stateChanged();
    detach(requestDeleteCode(m_deletePhone));
}

QCoro::Task<> AccountViewModel::requestDeleteCode(QString phone)
{
    QPointer<AccountViewModel> self(this);
    AuthManager *auth = &m_auth;
    const auto sent = co_await auth->sendCode(phone);
    if (!self)
        co_return;
    if (sent) {
        // Started only after a successful send, so a failed request adds no wait before the next
        // try.
        m_deleteCountdown.start();
    } else {
        m_deleteError = sent.error().localizedDescription();
        emit stateChanged();
    }
}

void AccountViewModel::confirmDeleteAccount()
{
    if (!canConfirmDelete())
        return;
    m_deleteError.clear();
    // Set before the request starts: it makes canSendCode() and canConfirmDelete() false, so a
    // second click does nothing while the deletion runs.
    m_isDeleting = true;
    emit stateChanged();
    detach(deleteAccount(m_deletePhone, m_deleteCode));
}

QCoro::Task<> AccountViewModel::deleteAccount(QString phone, QString code)
{
    QPointer<AccountViewModel> self(this);
    AuthManager *auth = &m_auth;
    const std::optional<AccountError> failure = co_await auth->deleteAccount(phone, code);
    // After a success isDeleting stays true, which keeps both deletion buttons disabled; only a
    // failure clears it and allows another try.
    if (!self || !failure)
        co_return; // the account is gone; the window closes with the login
    m_deleteError = failure->localizedDescription();
    m_isDeleting = false;
    emit stateChanged();
}
