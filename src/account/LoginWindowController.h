#pragma once

#include <QObject>
#include <QString>

#include <memory>

class AuthManager;
class LoginViewModel;
class QQuickView;
class TimerSource;

// The login window: one fixed-size window of 480 × 640 holding the login
// form. The first showWindow() builds it, centred; later calls only bring it
// to the front with the form as it was (the close button hides the window
// and keeps the form). close() is the owner's: it ends the window after a
// login, and the next showWindow() builds a new one with an empty form. The
// window never closes itself: a login makes the account client post
// "AuthStateChanged", on which the owner closes it. Main thread only.
class LoginWindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr int width = 480;
    static constexpr int height = 640;

    // resourceDir holds the product logo "TAVI-Logo.png"; without it the
    // application's icon stands in. timers drive the resend countdown.
    LoginWindowController(AuthManager &auth, TimerSource &timers, QString resourceDir = QStringLiteral(":/"),
                          QObject *parent = nullptr);
    ~LoginWindowController() override;

    void showWindow();
    void close();

    // The window and its form while one is built; null otherwise.
    QQuickView *window() const { return m_window.get(); }
    LoginViewModel *viewModel() const { return m_viewModel; }

private:
    void build();

    AuthManager &m_auth;
    TimerSource &m_timers;
    const QString m_resourceDir;
    std::unique_ptr<QQuickView> m_window;
    LoginViewModel *m_viewModel = nullptr; // a child of the window
};
