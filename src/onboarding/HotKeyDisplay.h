#pragma once

#include <QString>

class Settings;

// The stored dictation hot key in the words the guide shows it:
// side ("左侧"/"右侧") and symbol for a left or right modifier key, and the
// name of the key or of the combination.
struct HotKeyDisplay {
    QString side;
    QString symbol;
    QString name;

    // Read anew from the settings, out-of-range values as the hot key reads them.
    static HotKeyDisplay current(const Settings &settings);
    bool operator==(const HotKeyDisplay &) const = default;
};
