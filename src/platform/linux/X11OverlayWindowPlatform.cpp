/*
 * Makes a Qt window an overlay panel whose visible and clickable areas are set separately through
 * the SHAPE extension. The constructor borrows Qt's xcb connection and records the screen number
 * and whether SHAPE is present; without either of connection and SHAPE, the shaping methods return
 * false. Areas arrive in window coordinates, are scaled to device pixels and, for the capsule, cut
 * into rectangles before setShape() sends them.
 */
#include "platform/linux/X11OverlayWindowPlatform.h"

#include "shared/DebugLog.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/shape.h>

#include <cmath>
#include <cstdlib>

namespace {

// A capsule as one rectangle per run of rows with the same inset: the SHAPE
// extension takes rectangles only.
QList<QRect> capsuleRects(const QRect &pill)
{
    QList<QRect> rects;
    const int h = pill.height();
    const double r = h / 2.0;
    // Each row is measured at its centre. With a height of 8, r is 4: row 0 has dy 3.5 and inset
    // 2, rows 1 to 6 have inset 0, row 7 has inset 2 again, so three rectangles cover the capsule.
    for (int row = 0; row < h;) {
        const double dy = std::abs(row + 0.5 - r);
        const int inset = int(std::floor(r - std::sqrt(std::max(0.0, r * r - dy * dy))));
        int rows = 1;
        while (row + rows < h) {
            const double next = std::abs(row + rows + 0.5 - r);
            if (int(std::floor(r - std::sqrt(std::max(0.0, r * r - next * next)))) != inset)
                break;
            ++rows;
        }
        rects << QRect(pill.x() + inset, pill.y() + row, pill.width() - 2 * inset, rows);
        row += rows;
    }
    return rects;
}

// Window coordinates to the window's device pixels, which is what the X
// server counts in (twice as many at 200 % scaling).
QRect toDevicePixels(const QWindow *window, const QRect &rect)
{
    const qreal ratio = window->devicePixelRatio();
    // Rounds outwards, so a partly covered pixel is included: at ratio 1.5, x 1 and width 3 span
    // 1.5 to 6 and become 1 to 6.
    return QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio).toAlignedRect();
}

} // namespace

std::unique_ptr<OverlayWindowPlatform> OverlayWindowPlatform::create()
{
    return std::make_unique<X11OverlayWindowPlatform>();
}

X11OverlayWindowPlatform::X11OverlayWindowPlatform()
{
    // The interface is null when Qt does not run on X11, which leaves the connection null. The
    // connection belongs to Qt and is not closed here.
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        m_connection = x11->connection();
    if (!m_connection) {
        debugWarning(LogTags::overlay, QStringLiteral("没有 X11 连接，浮窗无法穿透点击"));
        return;
    }
    char *host = nullptr;
    int display = 0;
    // A null name makes xcb read DISPLAY; ":0.1" gives screen 1. The host string is allocated by
    // the call and not needed.
    if (xcb_parse_display(nullptr, &host, &display, &m_screenNumber))
        std::free(host);
    // xcb caches this reply and owns it, so it must not be freed.
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(m_connection, &xcb_shape_id);
    m_hasShape = shape && shape->present;
}

void X11OverlayWindowPlatform::preparePanel(QWindow *window)
{
    // Override-redirect keeps window managers from decorating, placing or
    // focusing the panel; WindowDoesNotAcceptFocus keeps Qt from activating
    // it when it is clicked.
    window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                     | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint
                     | Qt::NoDropShadowWindowHint);
}

// Replaces the region that kind names: bounding for what is shown, input for what takes clicks. An
// empty list makes the region empty; it does not reset it to the whole window.
bool X11OverlayWindowPlatform::setShape(QWindow *window, uint8_t kind, const QList<QRect> &rects)
{
    if (!m_connection || !m_hasShape)
        return false;
    std::vector<xcb_rectangle_t> xrects;
    xrects.reserve(rects.size());
    for (const QRect &r : rects)
        xrects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    const auto id = xcb_window_t(window->winId());
    xcb_void_cookie_t cookie = xcb_shape_rectangles_checked(m_connection, XCB_SHAPE_SO_SET, kind,
                                                            XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                                                            uint32_t(xrects.size()), xrects.data());
    // Waits for the server's answer, so a refusal becomes false here instead of an error in Qt's
    // event stream.
    if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

bool X11OverlayWindowPlatform::setInputRegion(QWindow *window, const QRect &region)
{
    // An empty region leaves the window no input area, and clicks go to whatever lies beneath.
    return setShape(window, XCB_SHAPE_SK_INPUT,
                    region.isEmpty() ? QList<QRect>{} : QList<QRect>{toDevicePixels(window, region)});
}

bool X11OverlayWindowPlatform::setVisibleCapsule(QWindow *window, const QRect &pill)
{
    // An empty pill shows the whole window again, the opposite of setVisibleNothing().
    if (pill.isEmpty()) {
        if (!m_connection || !m_hasShape)
            return false;
        // Resetting the bounding region to the whole window.
        xcb_shape_mask(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, xcb_window_t(window->winId()),
                       0, 0, XCB_NONE);
        xcb_flush(m_connection);
        return true;
    }
    // Scaling comes before cutting, so the round ends are stepped per device pixel row, not per
    // enlarged window row.
    return setShape(window, XCB_SHAPE_SK_BOUNDING, capsuleRects(toDevicePixels(window, pill)));
}

bool X11OverlayWindowPlatform::setVisibleNothing(QWindow *window)
{
    // The window stays mapped but no pixel of it is shown.
    return setShape(window, XCB_SHAPE_SK_BOUNDING, {});
}

bool X11OverlayWindowPlatform::hasCompositor() const
{
    if (!m_connection)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(m_screenNumber);
    // The 1 asks for an existing atom only; a name nobody has registered comes back as
    // XCB_ATOM_NONE, which means no compositor.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    // owner is null after a failed request, which free() accepts.
    std::free(owner);
    return owned;
}

std::optional<OverlayWindowPlatform::ScreenArea> X11OverlayWindowPlatform::cursorScreen() const
{
    // No screen contains the cursor when it is in a gap of the screen layout; the primary screen
    // stands in.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return ScreenArea{screen->geometry(), screen->availableGeometry()};
}
