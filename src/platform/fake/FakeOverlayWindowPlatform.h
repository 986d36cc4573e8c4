#pragma once

#include "platform/OverlayWindowPlatform.h"

#include <QStringList>

// Records what the overlay asks of the windowing system and answers from
// fields that a test sets.
class FakeOverlayWindowPlatform : public OverlayWindowPlatform
{
public:
    void preparePanel(QWindow *window) override;
    bool setInputRegion(QWindow *window, const QRect &region) override;
    bool setVisibleCapsule(QWindow *window, const QRect &pill) override;
    bool setVisibleNothing(QWindow *window) override;
    bool hasCompositor() const override { return compositor; }
    std::optional<ScreenArea> cursorScreen() const override { return screen; }

    bool compositor = true;
    bool failRegions = false; // the region calls report refusal
    std::optional<ScreenArea> screen = ScreenArea{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};

    QStringList calls;
    QRect inputRegion;   // the last region asked for
    QRect visibleCapsule; // the last capsule asked for
    bool showsNothing = false; // everything clipped away since the last capsule
};
