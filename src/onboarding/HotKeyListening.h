#pragma once

#include "platform/KeyEventSource.h"

#include <QObject>

#include <functional>
#include <memory>

// Listening to the keyboard on an onboarding page: the desktop's key events
// (our own window included) go to the handler, and the dictation hot key is
// paused for exactly as long ("HotKeyPauseRequested" when listening starts,
// "HotKeyResumeRequested" when it stops, once each). Main thread only.
class HotKeyListening
{
public:
    explicit HotKeyListening(std::shared_ptr<KeyEventSource> source);
    ~HotKeyListening();

    // Does nothing while listening already.
    void start(const QObject *context, std::function<void(const KeyEvent &)> handler);
    void stop();
    bool isListening() const { return m_listening; }

private:
    std::shared_ptr<KeyEventSource> m_source;
    QMetaObject::Connection m_connection;
    bool m_listening = false;
    bool m_startedSource = false;
};
