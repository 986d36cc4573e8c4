#pragma once

#include "mainwindow/HotKeyCapture.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Settings;

// One hot-key row of the settings page: the saved key's name, its capture,
// and the save that stores the key under the row's three settings and posts
// the row's notification, on which the hot key reloads at once. A key the
// other row has is refused, as every key that cannot be a hot key. The
// dictation row warns when the key is a common system shortcut; the key is
// saved all the same. Main thread only.
class HotKeyRowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings view model makes it")
    Q_PROPERTY(QString currentName READ currentName NOTIFY currentNameChanged)
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    // Why the key last pressed during the capture cannot be a hot key; empty
    // when none was refused since the capture started.
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)
    // Said while the saved key could not be kept from the other applications
    // (another program holds it); empty otherwise.
    Q_PROPERTY(QString grabWarning READ grabWarning NOTIFY currentNameChanged)
    Q_PROPERTY(bool showDangerWarning READ showDangerWarning NOTIFY dangerWarningChanged)
    Q_PROPERTY(QString dangerComboName READ dangerComboName NOTIFY dangerWarningChanged)

public:
    struct Row {
        QString prefix; // "hotKey" or "askAIHotKey", as the hot-key manager loads it
        QString typeKey;
        QString codeKey;
        QString modifiersKey;
        QString notification; // posted after every save
        bool warnsOfDanger = false;
    };
    static Row dictationRow();
    static Row askAIRow();

    // Whether the running hot key of a prefix could not be grabbed.
    using GrabCheck = std::function<bool(const QString &prefix)>;

    HotKeyRowModel(Settings &settings, KeyEventSource &keys, HotKeyCapture::FocusCheck ourWindowFocused, Row row,
                   GrabCheck grabRefused = {}, QObject *parent = nullptr);

    QString currentName() const;
    QString grabWarning() const;
    bool isCapturing() const { return m_capture.isCapturing(); }
    QString refusal() const { return m_refusal; }
    bool showDangerWarning() const { return m_showDangerWarning; }
    QString dangerComboName() const { return m_dangerComboName; }

    Q_INVOKABLE void startCapture();
    Q_INVOKABLE void stopCapture();
    // The chip: ends a running capture, else starts one.
    Q_INVOKABLE void toggleCapture();
    void saveHotKey(HotKeys::HotKeyKind type, quint16 code, quint64 modifiers);
    // The conflict alert's answers: keep the saved key, or capture another.
    Q_INVOKABLE void keepDangerousKey();
    Q_INVOKABLE void chooseAgain();

signals:
    void currentNameChanged();
    void isCapturingChanged();
    void refusalChanged();
    void dangerWarningChanged();

private:
    void closeWarning();
    void setRefusal(const QString &reason);

    Settings &m_settings;
    Row m_row;
    GrabCheck m_grabRefused;
    HotKeyCapture m_capture;
    bool m_showDangerWarning = false;
    QString m_dangerComboName;
    QString m_refusal;
};
