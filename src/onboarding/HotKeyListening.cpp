/*
 * Couples a page's keyboard listening to the pause of the dictation hot key. m_listening keeps the
 * two notifications paired however often start() and stop() are called, and m_startedSource
 * records whether the shared key source was started here.
 */
#include "onboarding/HotKeyListening.h"

#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "shared/NotificationCenter.h"

HotKeyListening::HotKeyListening(std::shared_ptr<KeyEventSource> source) : m_source(std::move(source)) {}

HotKeyListening::~HotKeyListening()
{
    // Without this, a page destroyed while listening would leave the hot key paused.
    stop();
}

void HotKeyListening::start(const QObject *context, std::function<void(const KeyEvent &)> handler)
{
    MainThread::expect(LogTags::onboarding, "HotKeyListening::start");
    if (m_listening)
        return;
    m_listening = true;
    NotificationCenter::shared().post(Notifications::hotKeyPauseRequested);
    m_connection = QObject::connect(m_source.get(), &KeyEventSource::keyEvent, context, std::move(handler));
    if (!m_source->isRunning()) {
        m_startedSource = m_source->start();
        // Listening still counts as begun after a failed start, so stop() posts the matching
        // resume.
        if (!m_startedSource)
            debugWarning(LogTags::onboarding, QStringLiteral("无法监听按键"));
    }
}

void HotKeyListening::stop()
{
    MainThread::expect(LogTags::onboarding, "HotKeyListening::stop");
    if (!m_listening)
        return;
    m_listening = false;
    QObject::disconnect(m_connection);
    // A source that was already running may serve others, so it is left running.
    if (m_startedSource) {
        m_source->stop();
        m_startedSource = false;
    }
    NotificationCenter::shared().post(Notifications::hotKeyResumeRequested);
}
