/*
 * Appends each call, with its rectangle as text, to one list that shows their order, and keeps the
 * latest values in fields.
 */
#include "platform/fake/FakeOverlayWindowPlatform.h"

namespace {
// QRect(0, 0, 1920, 1080) becomes "(0,0 1920x1080)".
QString text(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

void FakeOverlayWindowPlatform::preparePanel(QWindow *)
{
    calls << QStringLiteral("preparePanel");
}

bool FakeOverlayWindowPlatform::setInputRegion(QWindow *, const QRect &region)
{
    calls << QStringLiteral("setInputRegion") + text(region);
    inputRegion = region;
    // A refused call is still recorded and still changes the field; only the answer differs.
    return !failRegions;
}

bool FakeOverlayWindowPlatform::setVisibleCapsule(QWindow *, const QRect &pill)
{
    calls << QStringLiteral("setVisibleCapsule") + text(pill);
    visibleCapsule = pill;
    showsNothing = false;
    return !failRegions;
}

bool FakeOverlayWindowPlatform::setVisibleNothing(QWindow *)
{
    calls << QStringLiteral("setVisibleNothing");
    visibleCapsule = QRect();
    showsNothing = true;
    return !failRegions;
}
