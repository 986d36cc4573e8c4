#pragma once

#include "platform/ScreenChangeMonitor.h"

// The screens as the Qt GUI application sees them (X11 RandR outputs, by
// name). Without a GUI application there are none and nothing changes.
class QtScreenChangeMonitor : public ScreenChangeMonitor
{
    Q_OBJECT
public:
    QtScreenChangeMonitor();

    QSet<QString> screenIDs() const override;
};
