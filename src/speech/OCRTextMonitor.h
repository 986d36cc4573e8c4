#pragma once

#include "speech/HotWordSuggestions.h"

#include <QCoroTask>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class APIProxy;
class FocusedTextField;
class HotWordStore;
class ScreenCapturer;
class Settings;
class TextRecognizer;

// What the worker needs for one capture and recognition: copies, so that a
// job never reaches into the monitor.
struct SnapshotJob {
    std::shared_ptr<ScreenCapturer> capturer;
    std::shared_ptr<TextRecognizer> recognizer;
    std::chrono::milliseconds limit {0};
    int padding = 0;
};

struct OCRTextMonitorConfig {
    std::chrono::milliseconds startDelay {300};
    std::chrono::milliseconds pollInterval {500};
    int maxPollCount = 240;
    int hugeDiffConfirmCount = 3;
    double hugeDiffThreshold = 0.7;
    int regionPadding = 60;
    std::chrono::milliseconds recognitionLimit {8000};
    std::chrono::milliseconds ocrRequestTimeout {30000};
    std::chrono::milliseconds suggestRequestTimeout {15000};
};

// Learns hot words from the user's corrections: after a dictation's text was
// injected, and while "autoHotWordEnabled" is on, finds that text on the
// screen, watches the region around it and, once the user has finished with
// it, compares its final text with what was injected. A plausible correction
// goes to the service's hot-word judgement; the pairs it confirms wait in a
// queue and are presented one at a time through the suggestion callback. The
// user's answers come back as the pill's "AddHotWordSuggestion" and
// "CancelHotWordSuggestion" notices: an accepted pair is learned into the
// hot-word store, and either answer moves the queue on.
//
// State lives on the main thread. Screen capture, text recognition and the
// analysis run on one worker thread of the monitor's own; each watch carries a
// generation, so a result of an earlier watch never touches a later one.
class OCRTextMonitor : public QObject
{
    Q_OBJECT

public:
    using Config = OCRTextMonitorConfig;
    using TokenSource = std::function<std::optional<QString>()>;
    using LogSink = std::function<void(const QString &)>;
    // True when the keyboard focus is in a password field.
    using PasswordCheck = std::function<QCoro::Task<bool>()>;
    using SuggestionCallback = std::function<void(const QString &right, const std::optional<QString> &wrong)>;

    struct Dependencies {
        Settings &settings;
        HotWordStore &hotWords;
        std::shared_ptr<ScreenCapturer> capturer;
        std::shared_ptr<TextRecognizer> recognizer;
        TokenSource token;
        const APIProxy &proxy; // the service address, read at each request
        LogSink log; // empty: the hot-word log file in the private folder
        PasswordCheck focusIsPassword;
    };

    explicit OCRTextMonitor(Dependencies dependencies, Config config = {}, QObject *parent = nullptr);
    ~OCRTextMonitor() override;

    // The monitor's own log, beside the debug log.
    static QString logFilePath();
    // The password check of this desktop: whether the focused element of the
    // front application is a password field.
    static QCoro::Task<bool> focusIsPassword(std::shared_ptr<FocusedTextField> focus);

    void setOnWordSuggestion(SuggestionCallback callback) { m_onWordSuggestion = std::move(callback); }

    void startMonitoring(const QString &injectedText);
    // Ends a running watch and empties the suggestion queue; does nothing
    // when no watch runs.
    void stopMonitoring();

    bool isMonitoring() const { return m_isMonitoring; }
    QRect monitorRect() const { return m_monitorRect; }
    const QList<SuggestionPair> &suggestionQueue() const { return m_suggestionQueue; }
    std::optional<QString> currentWrongForm() const;
    // Drops the suggestion on show when it is still `right`, then presents the next.
    void acknowledgeCurrentWord(const QString &right);
    void fireNextSuggestion();

signals:
    // A watch ended and its final text is being analysed (for tests and logs).
    void watchFinished();
    // The analysis and, where it asked, the service's judgement are done.
    void finalStageDone();

private:

    // The user's answer to the suggestion the pill showed: the pair travels
    // with it ("word", "wrong"), since by now the queue may hold another one
    // or none at all.
    void answered(const QVariantMap &answer, bool accepted);
    QCoro::Task<> runWatch(quint64 generation, QString text);
    QCoro::Task<> poll(quint64 generation);
    QCoro::Task<> finalStage(QString injected, QImage image, QString fallbackText);
    QCoro::Task<std::optional<QString>> recogniseOnService(QImage image);
    QCoro::Task<> sendToHotwordSuggest(QString original, QString corrected);
    QCoro::Task<std::optional<QByteArray>> post(QString path, QByteArray body,
                                                std::chrono::milliseconds timeout);
    SnapshotJob snapshotJob(int padding) const;
    void finishMonitoring();
    // Writes message, under the monitor's tag, to the hot-word log.
    void hotwordLog(const QString &message) const;
    bool isCurrent(quint64 generation) const { return m_isMonitoring && generation == m_generation; }

    Dependencies m_deps;
    Config m_config;
    SuggestionCallback m_onWordSuggestion;
    QThreadPool m_worker;
    QNetworkAccessManager m_network;
    QTimer m_pollTimer;

    quint64 m_generation = 0;
    bool m_isMonitoring = false;
    QString m_injectedText;
    QRect m_monitorRect;
    QString m_previousOCRText;
    int m_pollCount = 0;
    std::optional<quint64> m_pollInFlight; // the watch whose poll is between capture and decision
    int m_consecutiveHugeDiffCount = 0;
    QImage m_lastCleanImage;
    QString m_lastCleanText;
    QList<SuggestionPair> m_suggestionQueue;
};
