#pragma once

#include "platform/KeySynthesizer.h"

#include <QString>
#include <QStringList>

#include <functional>

// Records the keys sent; can be told to hold modifiers for a while or to fail.
class FakeKeySynthesizer : public KeySynthesizer
{
public:
    bool modifiersHeld() override;
    bool pastesPrimarySelection() override { return pastesPrimary; }
    bool sendPaste() override;
    bool sendNew() override;
    bool sendReturn() override;

    int modifierChecksHeld = 0; // the next this many checks see a modifier held
    int modifierChecks = 0;
    bool failPaste = false;
    bool pastesPrimary = false; // the front window pastes the primary selection, with Shift+Insert
    int pastes = 0;
    std::function<void()> onPaste; // what the front window does with the paste
    // Every key sent, in order: "Ctrl+N", "Ctrl+V", "Return".
    QStringList keys;
    std::function<void(const QString &key)> onKey; // called after a key is recorded
};
