#pragma once

#include "onboarding/MicTestDevice.h"
#include "platform/AudioInputDevice.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class AudioBackend;
class AudioCaptureStream;
class Timer;
class TimerSource;

// The microphone test page: while the page is shown, a capture stream of
// its own feeds a waveform of 24 bars with the level of every captured
// buffer; the user may try another input device, which becomes the
// system's input (the sound server records from its default source). When
// nothing can be captured, the bars idle at a low flicker. Main thread only.
class MicTestViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding view model makes it")
    Q_PROPERTY(QList<qreal> barHeights READ barHeights NOTIFY barsChanged)
    Q_PROPERTY(QList<MicTestDevice> devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)
public:
    static constexpr int barCount = 24;
    static constexpr double restingHeight = 4;
    static constexpr std::chrono::milliseconds idleStep{120};
    // A sound server that does not answer in this time counts as absent.
    static constexpr std::chrono::milliseconds serverLimit{3000};
    // Uniform in [0, 1].
    using Random = std::function<double()>;

    MicTestViewModel(AudioBackend &audio, TimerSource &timers, Random random = {}, QObject *parent = nullptr);
    ~MicTestViewModel() override;

    QList<qreal> barHeights() const { return m_heights; }
    // The input devices, the one listened to selected.
    QList<MicTestDevice> devices() const;
    bool listening() const { return m_stream != nullptr; }
    QList<double> heights() const { return m_heights; }

    // Page shown: lists the devices and starts listening; page gone: stops.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // Listens to that device (again, when it is the one already chosen).
    Q_INVOKABLE void selectDevice(const QString &uid);

    // The bars for one level (0 to 1).
    void applyLevel(float level);
    // Nothing can be captured: the bars flicker low.
    bool isIdle() const { return m_idleTimer != nullptr; }

signals:
    void barsChanged();
    void devicesChanged();
    void listeningChanged();

private:
    QCoro::Task<void> listDevices();
    QCoro::Task<void> startStream(std::optional<QString> uid);
    void stopStream();
    void startIdle();
    double random(double low, double high) const;

    AudioBackend &m_audio;
    TimerSource &m_timers;
    Random m_random;
    QList<double> m_heights;
    QList<AudioInputDevice> m_devices;
    std::optional<QString> m_selectedUid;
    std::shared_ptr<AudioCaptureStream> m_stream;
    std::unique_ptr<Timer> m_idleTimer;
    // Bumped by every start and stop, so that a late start is dropped.
    quint64 m_generation = 0;
};
