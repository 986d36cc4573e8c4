#pragma once

#include "app/TargetWindowDriver.h"
#include "platform/Clipboard.h"
#include "ui/AskAIApps.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class AppCatalog;
class FocusedTextField;
class KeySynthesizer;
class Settings;
class WindowActivator;
template<typename T>
class Waiter;

// Sends a dictated question to the AI chat application the user chose: a
// native application, brought to the front and driven with synthesised keys
// (Ctrl+N for a new conversation, Ctrl+V to paste, Return to send), or the
// chat page of an AI service in the default browser, driven the same way.
// The text travels through the clipboard; the user's clipboard comes back
// afterwards. Keys go out only while the target window is the active one.
// Also lists the applications the settings page offers. Main thread only.
class AskAIManager : public QObject, public AskAIApps
{
    Q_OBJECT
public:
    struct Timing
    {
        std::chrono::milliseconds afterReady {300};        // then Ctrl+N or not
        std::chrono::milliseconds afterReadyNewPage {1000}; // a freshly opened page
        std::chrono::milliseconds afterPaste {300};        // then Return
        std::chrono::milliseconds afterReturn {500};       // then the clipboard comes back
        TargetWindowDriver::Timing window;
    };

    // The desktop as the sender drives it.
    struct Desktop
    {
        std::shared_ptr<AppCatalog> apps;
        std::shared_ptr<WindowActivator> windows;
        std::shared_ptr<KeySynthesizer> keys;
        std::shared_ptr<Clipboard> clipboard;
        std::shared_ptr<FocusedTextField> focus;
    };

    using Clock = std::function<QDateTime()>;
    // Gets true when the text was pasted, Return was pressed and the
    // clipboard given back; false on every failure. Called on the main thread.
    using Completion = std::function<void(bool sent)>;

    // Sends that wait for the one in progress; more are refused.
    static constexpr qsizetype maxWaitingSends = 4;

    AskAIManager(Settings &settings, Desktop desktop, Clock now = {}, QObject *parent = nullptr);
    ~AskAIManager() override;

    // Sends text to appId, or to selectedAppId() when none is given. Sends
    // run one after another, in the order they were asked for.
    void sendToAI(const QString &text, const std::optional<QString> &appId, Completion completion);

    // The setting "askAISelectedApp"; when absent, bestDefaultAppId(), which is then stored.
    QString selectedAppId();
    void setSelectedAppId(const QString &id) override;
    // Whether the next send starts a new conversation ("askAINewConversation").
    bool shouldCreateNewConversation() const;
    // When the last send completed; none before the first.
    std::optional<QDateTime> lastSendTime() const { return m_lastSendTime; }

    QList<AIApp> detectApps() override;
    QList<AIApp> webApps() const override;
    QList<AIApp> runningApps() override;
    QString bestDefaultAppId() override;

    void setTiming(const Timing &timing);

private:
    struct Target
    {
        QString bundleId;
        QString name;
        std::optional<QString> webURL;
    };

    std::optional<Target> resolveApp(const QString &id);
    bool presetInstalled(const QString &desktopId);

    QCoro::Task<> run(QString text, std::optional<QString> appId, Completion completion);
    QCoro::Task<bool> deliver(QString text, std::optional<QString> appId);
    QCoro::Task<bool> sendToAINative(QString text, QString bundleId, QString name);
    QCoro::Task<bool> sendToAIWeb(QString text, QString name, QString urlString);
    QCoro::Task<QString> launch(QString bundleId);
    // Ctrl+V, then Return, then the clipboard back; label names the field in the log.
    QCoro::Task<bool> pasteAndSend(quint64 window, std::optional<ClipboardSnapshot> saved, QString label);
    void restorePasteboard(const std::optional<ClipboardSnapshot> &saved);
    // Gives the user's clipboard back; false, for the send's outcome.
    bool fail(const std::optional<ClipboardSnapshot> &saved);

    Settings &m_settings;
    Desktop m_desktop;
    TargetWindowDriver *m_driver;
    Clock m_now;
    Timing m_timing;
    std::optional<QDateTime> m_lastSendTime;

    // Whether a send owns the turn, and the sends waiting for it, oldest first.
    bool m_sending = false;
    std::deque<std::shared_ptr<Waiter<bool>>> m_waiting;
};
