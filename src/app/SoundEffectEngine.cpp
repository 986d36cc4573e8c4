#include "app/SoundEffectEngine.h"

#include "shared/DebugLog.h"

#include <QAudioSink>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr qint64 cueLatencyUs = 40000;
}

SoundEffectEngine::SoundEffectEngine(const QString &cuePath, QObject *parent) : QObject(parent)
{
    loadToggleSound(cuePath);
    connectAndStart();
    connect(&m_devices, &QMediaDevices::audioOutputsChanged, this, [this] {
        if (m_isStarting)
            return;
        debugLog(QStringLiteral("[SoundFX] 音频配置变化，重启引擎"));
        connectAndStart();
    });
}

SoundEffectEngine::~SoundEffectEngine()
{
    if (m_sink)
        m_sink->stop();
}

void SoundEffectEngine::loadToggleSound(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.exists()) {
        debugLog(QStringLiteral("[SoundFX] %1 未找到").arg(name));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        debugLog(QStringLiteral("[SoundFX] 加载音效失败: ") + file.errorString());
        return;
    }
    QString error;
    if (!m_source.loadWav(file.readAll(), &error)) {
        debugLog(QStringLiteral("[SoundFX] 加载音效失败: ") + error);
        return;
    }
    const QAudioFormat format = m_source.format();
    debugLog(QStringLiteral("[SoundFX] 音效已加载: %1Hz, %2ch, %3 frames")
                 .arg(QString::number(double(format.sampleRate()), 'f', 1))
                 .arg(format.channelCount())
                 .arg(m_source.frameCount()));
}

void SoundEffectEngine::connectAndStart()
{
    if (!m_source.hasCue())
        return;
    m_isStarting = true;
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        debugLog(QStringLiteral("[SoundFX] 引擎启动失败: 没有音频输出设备"));
    } else {
        m_sink = std::make_unique<QAudioSink>(device, m_source.format());
        // Little silence queued ahead, so that the cue starts at once.
        m_sink->setBufferSize(m_source.format().bytesForDuration(cueLatencyUs));
        m_sink->start(&m_source);
        if (m_sink->error() == QAudio::NoError) {
            debugLog(QStringLiteral("[SoundFX] 引擎已启动（保持 USB 音频硬件唤醒）"));
        } else {
            debugLog(QStringLiteral("[SoundFX] 引擎启动失败: 音频输出错误 %1").arg(int(m_sink->error())));
            m_sink.reset();
        }
    }
    m_isStarting = false;
}

bool SoundEffectEngine::isRunning() const
{
    return m_sink && m_sink->error() == QAudio::NoError && m_sink->state() != QAudio::StoppedState;
}

void SoundEffectEngine::playToggleSound(float volume)
{
    if (!m_source.hasCue())
        return;
    if (!isRunning())
        connectAndStart();
    if (isRunning())
        m_source.play(volume);
}
