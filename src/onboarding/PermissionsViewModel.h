#pragma once

#include "platform/Permissions.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

class Timer;
class TimerSource;

// The permissions page: the three permissions, re-read once a second while
// the page is shown, what each missing one needs, and the continue rule.
// Main thread only.
class PermissionsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding view model makes it")
    Q_PROPERTY(bool micGranted READ micGranted NOTIFY statesChanged)
    Q_PROPERTY(bool axGranted READ axGranted NOTIFY statesChanged)
    Q_PROPERTY(bool scrGranted READ scrGranted NOTIFY statesChanged)
    Q_PROPERTY(bool keyEventsAvailable READ keyEventsAvailable NOTIFY statesChanged)
    // A Wayland session: the page says the session is not served, and its
    // button ends the guide instead of waiting for what never comes.
    Q_PROPERTY(bool sessionUnserved READ sessionUnserved NOTIFY statesChanged)
    Q_PROPERTY(bool allGranted READ allGranted NOTIFY statesChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY statesChanged)
    Q_PROPERTY(QString expandedPermission READ expandedPermission NOTIFY statesChanged)
    Q_PROPERTY(QString micHint READ micHint NOTIFY hintsChanged)
    Q_PROPERTY(QString axHint READ axHint NOTIFY hintsChanged)
    // False until the first check has answered: the page shows no verdict yet.
    Q_PROPERTY(bool answered READ answered NOTIFY statesChanged)
    Q_PROPERTY(bool consentRequested READ consentRequested NOTIFY consentRequestedChanged)
    // The accessibility switch: being turned on, or refused by the session.
    Q_PROPERTY(bool enablingBus READ enablingBus NOTIFY busRequestChanged)
    Q_PROPERTY(bool busRefused READ busRefused NOTIFY busRequestChanged)
public:
    static constexpr std::chrono::milliseconds pollInterval{1000};

    PermissionsViewModel(Permissions &permissions, TimerSource &timers, QObject *parent = nullptr);
    ~PermissionsViewModel() override;

    bool micGranted() const { return m_states.microphone; }
    bool axGranted() const { return m_states.accessibility(); }
    bool scrGranted() const { return m_states.screenCapture; }
    // Without them (not an X11 session) no switch helps: the user must log in again.
    bool keyEventsAvailable() const { return m_states.keyEvents; }
    bool sessionUnserved() const { return m_states.waylandSession; }
    bool allGranted() const { return micGranted() && axGranted() && scrGranted(); }
    // The two required ones; the screen is optional.
    bool canContinue() const { return micGranted() && axGranted(); }
    // "ax", "screen" or empty: the permission whose guide card replaces its row.
    QString expandedPermission() const;
    bool answered() const { return m_answered; }
    // What to do about a missing permission, in words; empty when granted
    // or not yet known.
    QString micHint() const;
    QString axHint() const;
    // Whether our screen-capture consent dialog is open.
    bool consentRequested() const { return m_consentRequested; }
    bool enablingBus() const { return m_enablingBus; }
    bool busRefused() const { return m_busRefused; }

    // Page shown: read the states now and every second; page gone: stop.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

    Q_INVOKABLE void requestMic();
    Q_INVOKABLE void requestAX();
    Q_INVOKABLE void requestScreen();
    // The consent dialog's answer.
    Q_INVOKABLE void answerScreenConsent(bool granted);
    // The continue button: advances only with both required permissions; in
    // a session that is not served, ends the guide.
    Q_INVOKABLE void continueIfAllowed();

    // The states as last read (tests).
    PermissionStates states() const { return m_states; }
    // Reads the states once; resolves when they are in.
    QCoro::Task<void> refresh();

signals:
    void statesChanged();
    void hintsChanged();
    void consentRequestedChanged();
    void busRequestChanged();
    void advanceRequested();
    void finishRequested();

private:
    QCoro::Task<void> enableBus();
    void setStates(const PermissionStates &states);

    Permissions &m_permissions;
    TimerSource &m_timers;
    std::unique_ptr<Timer> m_pollTimer;
    PermissionStates m_states;
    bool m_checking = false;
    // The settings tool was asked for and this desktop has none.
    bool m_micToolMissing = false;
    // The accessibility bus said no when asked to switch on.
    bool m_busRefused = false;
    bool m_enablingBus = false;
    bool m_answered = false;
    bool m_consentRequested = false;
};
