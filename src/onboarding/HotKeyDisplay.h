#pragma once

#include <QString>

class Settings;

// The stored dictation hot key in the words the guide shows it: side
// ("左侧"/"右侧") and key ("Super") for a left or right modifier key, or
// the name of the key or of the combination alone (no side).
struct HotKeyDisplay {
    QString side;
    QString name;

    // Read anew from the settings, out-of-range values as the hot key reads them.
    static HotKeyDisplay current(const Settings &settings);
    bool operator==(const HotKeyDisplay &) const = default;
};
