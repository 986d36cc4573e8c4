#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Settings;

// The stored dictation hot key in the words the guide shows it: side
// ("左侧"/"右侧") and key ("Super") for a left or right modifier key, or
// the name of the key or of the combination alone (no side).
struct HotKeyDisplay {
    Q_GADGET
    QML_VALUE_TYPE(hotKeyDisplay)
    Q_PROPERTY(QString side MEMBER side)
    Q_PROPERTY(QString name MEMBER name)
public:
    QString side;
    QString name;

    // Read anew from the settings, out-of-range values as the hot key reads them.
    static HotKeyDisplay current(const Settings &settings);
    bool operator==(const HotKeyDisplay &) const = default;
};
