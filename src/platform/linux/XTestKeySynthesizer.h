#pragma once

#include "platform/KeySynthesizer.h"

typedef struct _XDisplay Display;

// XTest key events on a display connection of its own.
class XTestKeySynthesizer : public KeySynthesizer
{
public:
    XTestKeySynthesizer();
    ~XTestKeySynthesizer() override;

    bool modifiersHeld() override;
    bool sendPaste() override;

private:
    Display *m_display = nullptr;
};
