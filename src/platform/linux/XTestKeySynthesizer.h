#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/linux/X11ActiveWindow.h"

#include <initializer_list>

typedef struct _XDisplay Display;

// XTest key events on a display connection of its own.
class XTestKeySynthesizer : public KeySynthesizer
{
public:
    XTestKeySynthesizer();
    ~XTestKeySynthesizer() override;

    bool modifiersHeld() override;
    bool pastesPrimarySelection() override;
    bool sendPaste() override;
    bool sendNew() override;
    bool sendReturn() override;

private:
    X11ActiveWindow::PasteKeys frontPasteKeys() const;
    // Presses the modifiers, taps key, releases the modifiers (keysyms).
    bool sendChord(std::initializer_list<unsigned long> modifiers, unsigned long key);

    Display *m_display = nullptr;
};
