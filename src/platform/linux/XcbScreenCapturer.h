#pragma once

#include "platform/ScreenCapturer.h"

class Settings;

// xcb GetImage of the root window on a connection of its own per capture, so
// any thread may call it, scaled down by devicePixelRatio. Reads nothing
// without the user's consent.
class XcbScreenCapturer : public ScreenCapturer
{
public:
    XcbScreenCapturer(const Settings &settings, qreal devicePixelRatio);
    QImage captureDesktop() override;

private:
    const Settings &m_settings;
    const qreal m_devicePixelRatio;
};
