/*
 * Loads one WAV cue at construction and keeps the player's stream open in that cue's format.
 * Without a cue no stream is opened and playing does nothing. Each cue that starts playing
 * restarts a one-shot timer, whose end lets the player rest; a change of the output opens the
 * stream again.
 */
#include "app/SoundEffectEngine.h"

#include "platform/AudioPlayer.h"
#include "shared/DebugLog.h"

#include <QFile>
#include <QFileInfo>

SoundEffectEngine::SoundEffectEngine(AudioPlayer &player, const QString &cuePath,
                                     std::chrono::milliseconds restAfter, QObject *parent)
    : QObject(parent), m_player(player)
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(restAfter);
    connect(&m_rest, &QTimer::timeout, this, [this] {
        debugLog(LogTags::soundFX, QStringLiteral("长时间未使用，音频输出休眠"));
        m_player.rest();
    });
    // The cue has to come first: connectAndStart() opens the player with the cue's format and
    // returns at once without one.
    loadToggleSound(cuePath);
    connectAndStart();
    connect(&m_player, &AudioPlayer::outputChanged, this, [this] {
        // An output change signalled from within open() would otherwise start a second open inside
        // the first.
        if (m_isStarting)
            return;
        debugLog(LogTags::soundFX, QStringLiteral("音频配置变化，重启引擎"));
        connectAndStart();
    });
}

SoundEffectEngine::~SoundEffectEngine()
{
    m_player.stop();
}

void SoundEffectEngine::loadToggleSound(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.exists()) {
        debugWarning(LogTags::soundFX, QStringLiteral("%1 未找到").arg(name));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        debugWarning(LogTags::soundFX, QStringLiteral("加载音效失败: ") + file.errorString());
        return;
    }
    QString error;
    m_cue = PcmSound::fromWav(file.readAll(), &error);
    if (!m_cue) {
        debugWarning(LogTags::soundFX, QStringLiteral("加载音效失败: ") + error);
        return;
    }
    debugLog(LogTags::soundFX, QStringLiteral("音效已加载: %1Hz, %2ch, %3 frames")
                 .arg(QString::number(m_cue->format.sampleRate, 'f', 1))
                 .arg(m_cue->format.channels)
                 .arg(m_cue->frameCount()));
}

void SoundEffectEngine::connectAndStart()
{
    if (!m_cue)
        return;
    m_isStarting = true;
    QString error;
    if (m_player.open(m_cue->format, &error))
        debugLog(LogTags::soundFX, QStringLiteral("引擎已启动（保持 USB 音频硬件唤醒）"));
    else
        debugWarning(LogTags::soundFX, QStringLiteral("引擎启动失败: ") + error);
    m_isStarting = false;
}

bool SoundEffectEngine::isRunning() const
{
    return m_player.isOpen();
}

void SoundEffectEngine::playToggleSound(float volume)
{
    if (!m_cue)
        return;
    // A stream that is not open gets one more try here; if that fails too, this cue is skipped and
    // the timer keeps its course.
    if (!isRunning())
        connectAndStart();
    // Starting a running timer begins its interval anew: with five minutes, cues at 0:00 and 4:00
    // bring the rest at 9:00.
    if (isRunning() && m_player.play(*m_cue, volume, nullptr))
        m_rest.start();
}
