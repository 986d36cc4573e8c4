#pragma once

#include "app/overlay/OverlayState.h"
#include "shared/Required.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// What the pill draws. Main thread only; every setter notifies, also when the
// value does not change. The pill views write back only pillWidth.
class OverlayViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The pill's window controller makes its view model.")
    Q_PROPERTY(QString kind READ kind NOTIFY stateChanged)
    Q_PROPERTY(bool showsPill READ showsPill NOTIFY stateChanged)
    Q_PROPERTY(int contentKey READ contentKey NOTIFY stateChanged)
    Q_PROPERTY(QString displayText READ displayText NOTIFY stateChanged)
    Q_PROPERTY(QString aiProcessingLabel READ aiProcessingLabel NOTIFY aiProcessingLabelChanged)
    Q_PROPERTY(bool isAskAIMode READ isAskAIMode NOTIFY isAskAIModeChanged)
    Q_PROPERTY(QList<qreal> audioLevels READ audioLevelsForView NOTIFY audioLevelsChanged)
    Q_PROPERTY(int recordingSeconds READ recordingSeconds NOTIFY recordingSecondsChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY recordingSecondsChanged)
    Q_PROPERTY(int maxDuration READ maxDuration CONSTANT)
    Q_PROPERTY(qreal pillBottomInset READ pillBottomInset NOTIFY pillBottomInsetChanged)
    Q_PROPERTY(qreal pillWidth READ pillWidth WRITE setPillWidth NOTIFY pillWidthChanged)
    Q_PROPERTY(bool compositing READ compositing NOTIFY compositingChanged)

public:
    static constexpr int levelCount = 8;
    static constexpr qreal minimumPillWidth = 44;

    // What the pill's buttons do.
    struct Buttons {
        Required<void()> noTargetCopy;
        Required<void()> hotWordAdd;
        Required<void()> hotWordCancel;
    };

    explicit OverlayViewModel(Buttons buttons, QObject *parent = nullptr);

    // The labels of the AI-processing state; show() picks one at random.
    static const QStringList &aiProcessingLabels();

    // text cut to its first limit characters (as the user counts them)
    // followed by "…" when it is longer than limit.
    static QString shortened(const QString &text, int limit);

    const OverlayState &state() const { return m_state; }
    void setState(const OverlayState &state);
    // The state's case by its name (OverlayState::kindName()).
    QString kind() const { return OverlayState::kindName(m_state.kind()); }
    bool showsPill() const { return m_state.showsPill(); }
    // The identity of the pill's content: it changes with the case and with
    // the payload, so a new suggestion or text gets a fresh content.
    int contentKey() const { return m_contentKey; }
    // The state's text as the pill shows it (shortened where the pill must).
    QString displayText() const;

    QString aiProcessingLabel() const { return m_aiProcessingLabel; }
    void setAiProcessingLabel(const QString &label);
    bool isAskAIMode() const { return m_isAskAIMode; }
    void setAskAIMode(bool on);

    const QList<float> &audioLevels() const { return m_audioLevels; }
    void setAudioLevels(const QList<float> &levels);
    QList<qreal> audioLevelsForView() const;
    void resetLevels();
    // Keeps the eight most recent levels, newest last.
    void pushAudioLevel(float level);

    int recordingSeconds() const { return m_recordingSeconds; }
    void setRecordingSeconds(int seconds);
    QString elapsedText() const;
    // The longest recording, in seconds.
    int maxDuration() const;

    qreal pillBottomInset() const { return m_pillBottomInset; }
    void setPillBottomInset(qreal inset);
    qreal pillWidth() const { return m_pillWidth; }
    void setPillWidth(qreal width);

    // False when nothing composites transparency: the pill then draws on an
    // opaque backdrop and the window is clipped to it.
    bool compositing() const { return m_compositing; }
    void setCompositing(bool on);

    // The pill's buttons, as the view presses them.
    Q_INVOKABLE void noTargetCopy() { m_buttons.noTargetCopy(); }
    Q_INVOKABLE void hotWordAdd() { m_buttons.hotWordAdd(); }
    Q_INVOKABLE void hotWordCancel() { m_buttons.hotWordCancel(); }

signals:
    void stateChanged();
    void aiProcessingLabelChanged();
    void isAskAIModeChanged();
    void audioLevelsChanged();
    void recordingSecondsChanged();
    void pillBottomInsetChanged();
    void pillWidthChanged();
    void compositingChanged();

private:
    const Buttons m_buttons;
    OverlayState m_state;
    int m_contentKey = 0;
    QString m_aiProcessingLabel;
    bool m_isAskAIMode = false;
    QList<float> m_audioLevels;
    int m_recordingSeconds = 0;
    qreal m_pillBottomInset = 0;
    qreal m_pillWidth = minimumPillWidth;
    bool m_compositing = true;
};
