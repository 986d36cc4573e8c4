#pragma once

#include <memory>

// Keystrokes sent to the front window as if typed. Main thread only.
class KeySynthesizer
{
public:
    virtual ~KeySynthesizer() = default;

    // Whether the user still holds a modifier key (Shift, Ctrl, Alt, Super…):
    // a paste sent now would arrive as another shortcut.
    virtual bool modifiersHeld() = 0;
    // Whether the front window pastes the primary selection rather than the
    // clipboard (xterm and the rxvt family).
    virtual bool pastesPrimarySelection() = 0;
    // The paste shortcut of the front window: Ctrl+V; Ctrl+Shift+V for a
    // terminal; Shift+Insert for one that pastes the primary selection.
    // False when the keys could not be sent.
    virtual bool sendPaste() = 0;
    // Ctrl+N: "new" in the front window (a new conversation in a chat
    // application). False when the keys could not be sent.
    virtual bool sendNew() = 0;
    // The Return key. False when it could not be sent.
    virtual bool sendReturn() = 0;

    // The synthesizer of this session (X11 XTest).
    static std::shared_ptr<KeySynthesizer> create();
};
