/*
 * Records shortcuts by name instead of pressing keys, and runs the test's callbacks once each is
 * recorded.
 */
#include "platform/fake/FakeKeySynthesizer.h"

bool FakeKeySynthesizer::modifiersHeld()
{
    ++modifierChecks;
    // Set to 2, the next two calls return true and the third false.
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
    keys << (pastesPrimary ? QStringLiteral("Shift+Insert") : QStringLiteral("Ctrl+V"));
    // Runs before onKey; with failPaste set neither runs and nothing is recorded.
    if (onPaste)
        onPaste();
    if (onKey)
        onKey(keys.last());
    return true;
}

bool FakeKeySynthesizer::sendNew()
{
    keys << QStringLiteral("Ctrl+N");
    if (onKey)
        onKey(keys.last());
    return true;
}

bool FakeKeySynthesizer::sendReturn()
{
    keys << QStringLiteral("Return");
    if (onKey)
        onKey(keys.last());
    return true;
}
