#pragma once

#include "platform/OverlayWindowPlatform.h"

#include <xcb/xcb.h>

// The overlay panel on an X11 session: override-redirect, input and bounding
// regions through the SHAPE extension, compositor found by the owner of the
// _NET_WM_CM_S<n> selection.
class X11OverlayWindowPlatform : public OverlayWindowPlatform
{
public:
    X11OverlayWindowPlatform();

    void preparePanel(QWindow *window) override;
    bool setInputRegion(QWindow *window, const QRect &region) override;
    bool setVisibleCapsule(QWindow *window, const QRect &pill) override;
    bool setVisibleNothing(QWindow *window) override;
    bool hasCompositor() const override;
    std::optional<ScreenArea> cursorScreen() const override;

private:
    bool setShape(QWindow *window, uint8_t kind, const QList<QRect> &rects);

    xcb_connection_t *m_connection = nullptr;
    int m_screenNumber = 0;
    bool m_hasShape = false;
};
