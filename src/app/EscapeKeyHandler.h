#pragma once

#include "platform/KeyEventSource.h"

#include <QObject>

#include <functional>
#include <memory>

class EscapeKeyGrab;

// Escape for the dictation controller: every Escape press of the desktop is
// reported to it, and while it would act on the key the grab takes Escape
// away from the other applications. When the desktop refuses the grab,
// Escape still reaches the controller, and the front application too.
// Escape with a modifier (Shift+Escape, Ctrl+Escape…) is not taken and not
// reported: it belongs to the front application.
// Main thread only.
class EscapeKeyHandler : public QObject
{
    Q_OBJECT
public:
    EscapeKeyHandler(std::shared_ptr<KeyEventSource> keys, EscapeKeyGrab &grab, std::function<bool()> wantsEscape,
                     std::function<void()> onEscape, QObject *parent = nullptr);
    // Lets Escape through again.
    ~EscapeKeyHandler() override;

    // Starts listening and says in the log whether Escape can be taken
    // from other applications. Again later: only the log line.
    void install();
    bool isInstalled() const { return m_installed; }
    // Arms or releases the grab to match wantsEscape(); call at every change
    // of what it depends on.
    void update();

private:
    void onKeyEvent(const KeyEvent &event);

    std::shared_ptr<KeyEventSource> m_keys;
    EscapeKeyGrab &m_grab;
    std::function<bool()> m_wantsEscape;
    std::function<void()> m_onEscape;
    bool m_installed = false;
    bool m_refused = false; // the grab was refused while Escape was wanted
};
