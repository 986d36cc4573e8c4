#include "platform/fake/FakeKeySynthesizer.h"

bool FakeKeySynthesizer::modifiersHeld()
{
    ++modifierChecks;
    if (modifierChecksHeld > 0) {
        --modifierChecksHeld;
        return true;
    }
    return false;
}

bool FakeKeySynthesizer::sendPaste()
{
    if (failPaste)
        return false;
    ++pastes;
    if (onPaste)
        onPaste();
    return true;
}
