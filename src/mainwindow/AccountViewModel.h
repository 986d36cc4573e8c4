#pragma once

#include "account/AccountRecords.h"
#include "account/SmsCodeCountdown.h"
#include "mainwindow/AccountDevice.h"
#include "shared/TimerSource.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AuthManager;

// The account page: the profile's phone number, the signed-in devices with
// their removal after a confirmation, logout, and account deletion confirmed
// with the phone number and an SMS code (with a 60 s resend countdown).
// Logout and deletion end in the account client posting "AuthStateChanged";
// the page itself never navigates.
class AccountViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window model makes it")
    Q_PROPERTY(QString phoneText READ phoneText NOTIFY accountChanged)
    // [{deviceId, deviceName, isCurrent, lastSeen}]; lastSeen is "" when unknown.
    Q_PROPERTY(QList<AccountDevice> devices READ devices NOTIFY accountChanged)
    Q_PROPERTY(bool isLoggingOut READ isLoggingOut NOTIFY stateChanged)
    Q_PROPERTY(bool showRemoveConfirm READ showRemoveConfirm NOTIFY stateChanged)
    Q_PROPERTY(bool showDeleteAccount READ showDeleteAccount NOTIFY stateChanged)
    Q_PROPERTY(QString deletePhone READ deletePhone WRITE setDeletePhone NOTIFY stateChanged)
    Q_PROPERTY(QString deleteCode READ deleteCode WRITE setDeleteCode NOTIFY stateChanged)
    Q_PROPERTY(int deleteCountdown READ deleteCountdown NOTIFY stateChanged)
    Q_PROPERTY(bool isDeleting READ isDeleting NOTIFY stateChanged)
    // The last failed deletion step; empty when there is none.
    Q_PROPERTY(QString deleteError READ deleteError NOTIFY stateChanged)
    Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY stateChanged)
    Q_PROPERTY(bool canConfirmDelete READ canConfirmDelete NOTIFY stateChanged)
    Q_PROPERTY(QString sendCodeLabel READ sendCodeLabel NOTIFY stateChanged)

public:
    // Longest phone number and code the fields take.
    static constexpr int maxInputLength = 32;

    AccountViewModel(AuthManager &auth, TimerSource &timers, QObject *parent = nullptr);

    // The page came on screen: reload the profile and the device list.
    Q_INVOKABLE void appear();

    Q_INVOKABLE void askToRemove(const QString &deviceId);
    Q_INVOKABLE void cancelRemove();
    Q_INVOKABLE void confirmRemove();
    Q_INVOKABLE void logout();

    Q_INVOKABLE void openDeletePanel();
    Q_INVOKABLE void closeDeletePanel();
    Q_INVOKABLE void sendDeleteCode();
    Q_INVOKABLE void confirmDeleteAccount();

    // "yyyy-MM-dd" in local time for an internet date-time; otherwise its first 10 characters.
    static QString formatDate(const QString &text);

    QString phoneText() const;
    QList<AccountDevice> devices() const;
    bool isLoggingOut() const { return m_isLoggingOut; }
    bool showRemoveConfirm() const { return m_deviceToRemove.has_value(); }
    bool showDeleteAccount() const { return m_showDeleteAccount; }
    QString deletePhone() const { return m_deletePhone; }
    void setDeletePhone(const QString &phone);
    QString deleteCode() const { return m_deleteCode; }
    void setDeleteCode(const QString &code);
    int deleteCountdown() const { return m_deleteCountdown.remaining(); }
    bool isDeleting() const { return m_isDeleting; }
    QString deleteError() const { return m_deleteError; }
    bool canSendCode() const;
    bool canConfirmDelete() const;
    QString sendCodeLabel() const;

signals:
    void accountChanged();
    void stateChanged();

private:
    QCoro::Task<> removeDevice(QString deviceId);
    QCoro::Task<> runLogout();
    QCoro::Task<> requestDeleteCode(QString phone);
    QCoro::Task<> deleteAccount(QString phone, QString code);

    AuthManager &m_auth;
    bool m_isLoggingOut = false;
    std::optional<QString> m_deviceToRemove;
    bool m_showDeleteAccount = false;
    QString m_deletePhone;
    QString m_deleteCode;
    SmsCodeCountdown m_deleteCountdown;
    bool m_isDeleting = false;
    QString m_deleteError;
};
